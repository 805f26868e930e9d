// The breakpoints window: one row per breakpoint, set on the board or disabled (kept here and in the
// workspace, not on the board), and an empty row to add one; editing a row moves, clears or adds a
// breakpoint, and the context menu sets, clears or disables the selected one.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <vector>

class QAction;
class QMenu;

namespace nimbrel {

class CNimbrelApp;
class debug_session;
class emulator_breakpoints;
class emulatormodel;

class breakpointmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int address_column = 0;
    static constexpr int state_column = 1;
    static constexpr int symbol_column = 2;

    breakpointmodel(emulatormodel& model, debug_session& session, message_boxes& boxes);
    ~breakpointmodel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // A row's new address moves its breakpoint (a disabled one stays disabled), an empty text clears it;
    // an address typed into the last (empty) row adds one.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    // The rows' addresses, ascending (the empty last row is not among them).
    const std::vector<std::uint32_t>& addresses() const { return addresses_; }
    bool row_disabled(int row) const;

    // The context menu's commands on a row: Set enables a disabled breakpoint, Clear removes it from the
    // board and the list, Disable takes it off the board and keeps it listed.
    void set_row(int row);
    void clear_row(int row);
    void disable_row(int row);

    // The breakpoint set or the disabled list changed: the rows are rebuilt.
    void update(cldb::simple_subject* subject) override;

protected:
    QVariant extra_data(int row, int column, int role) const override;

private:
    void rebuild();
    bool is_set(std::uint32_t address) const;

    emulatormodel& model_;
    debug_session& session_;
    emulator_breakpoints& breakpoints_;
    std::vector<std::uint32_t> addresses_;
    // The model sends its own change notice while a row is being written; the rebuild waits for the end.
    bool writing_ = false;
    // While the window is open the breakpoint area is read whenever it may have changed.
    read_claim claim_;
};

class BREAKPOINTDoc : public model_document<breakpointmodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class BREAKPOINTView : public target_table_view {
public:
    BREAKPOINTView(const std::shared_ptr<BREAKPOINTDoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);

    // "Set Breakpoint", "Clear Breakpoint" and "Disable Breakpoint" on the row under the pointer (or the
    // selected one); each is enabled only where it changes something. Set on the empty row starts
    // typing a new address there.
    QMenu* context_menu() const { return menu_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void update_menu(int row);

    breakpointmodel& model_;
    QMenu* menu_;
    QAction* set_;
    QAction* clear_;
    QAction* disable_;
    int menu_row_ = -1;
};

} // namespace nimbrel
