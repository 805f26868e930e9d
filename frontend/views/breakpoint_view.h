// The breakpoints window: one row per program address with a breakpoint and an empty row to add one;
// editing a row moves, clears or adds a breakpoint through the emulator model.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <vector>

class QMenu;

namespace nimbrel {

class CNimbrelApp;
class emulator_breakpoints;
class emulatormodel;

class breakpointmodel : public grid_model, public cldb::simple_observer {
public:
    breakpointmodel(emulatormodel& model, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // A row's new address moves its breakpoint, an empty text clears it; an address typed into the last
    // (empty) row adds one.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    const std::vector<std::uint32_t>& addresses() const { return addresses_; }

    // The breakpoint set changed: the rows are rebuilt.
    void update(cldb::simple_subject* subject) override;

private:
    void rebuild();
    bool is_set(std::uint32_t address) const;

    emulatormodel& model_;
    emulator_breakpoints& breakpoints_;
    std::vector<std::uint32_t> addresses_;
    // The model sends its own change notice while a row is being written; the rebuild waits for the end.
    bool writing_ = false;
    bool rebuild_pending_ = false;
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

    // "Set Breakpoint", "Clear Breakpoint" and "Disable Breakpoint", all disabled: breakpoints are changed
    // in the grid and the listing.
    QMenu* context_menu() const { return menu_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* menu_;
};

} // namespace nimbrel
