// The Watch window: symbols or data addresses the user follows, each shown as a byte or a word (low
// byte first, as the program stack holds addresses) in hex, decimal or as a character; values the last
// stop changed are drawn in the changed colour, and a value typed in place is written to the board.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/debug_session.h"
#include "frontend/views/view_support.h"

#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace nimbrel {

class CNimbrelApp;
class emulator_memory;
class emulatormodel;

class watchmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int expression_column = 0;
    static constexpr int address_column = 1;
    static constexpr int type_column = 2;
    static constexpr int value_column = 3;

    watchmodel(emulatormodel& model, debug_session& session, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // The expression column renames a watch (empty removes it) and, in the empty last row, adds one;
    // the type column takes "byte", "word", "hex", "decimal" or "char" (one or two of them); the value
    // column writes the value to data memory in the watch's format.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    // The data address a watch names now, when it names one inside data memory.
    std::optional<std::uint32_t> address_of(int row) const;
    // The watch's value as the data memory image holds it.
    std::optional<std::uint32_t> value_of(int row) const;
    // The value changed at the last read of data memory.
    bool changed(int row) const;

    void set_width(int row, watch_width width);
    void set_format(int row, watch_format format);
    void remove(int row);

    // Data memory was read again (values compared with the last ones), or the watch list changed.
    void update(cldb::simple_subject* subject) override;

protected:
    Qt::Alignment alignment(int column) const override;
    QVariant extra_data(int row, int column, int role) const override;

private:
    int watch_count() const { return static_cast<int>(session_.watches().size()); }
    void take_values();

    emulatormodel& model_;
    debug_session& session_;
    emulator_memory& data_;
    message_boxes& boxes_;
    // Per watch: the value at the last read and whether that read changed it.
    std::vector<std::optional<std::uint32_t>> last_;
    std::vector<bool> changed_;
    // While the window is open, data memory is read after every stop.
    read_claim claim_;
};

class watchdoc : public model_document<watchmodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class watchview : public target_table_view {
public:
    watchview(const std::shared_ptr<watchdoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);

    // Byte, Word, Hex, Decimal, Char and Remove Watch for the row under the pointer.
    QMenu* context_menu() const { return menu_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    watchmodel& model_;
    QMenu* menu_;
    int menu_row_ = -1;
};

} // namespace nimbrel
