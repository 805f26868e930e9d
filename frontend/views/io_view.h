// The IO registers window: the current chip's ports with address, value and type; the rows follow the
// workspace's target chip, a typed value is written to the port's byte of the IO area.
#pragma once

#include "base/simple_subject.h"
#include "config/target_model.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <vector>

class workspacemodel;

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;
class io_memory;

class IOmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int name_column = 0;
    static constexpr int address_column = 1;
    static constexpr int value_column = 2;
    static constexpr int type_column = 3;

    IOmodel(emulatormodel& model, workspacemodel& workspace, message_boxes& boxes, unavailability why = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // The value column, as hexadecimal, written when the row's address lies in the IO area.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    const std::vector<io_register>& rows() const { return rows_; }

    // The IO area changed (new values) or the workspace did (perhaps another chip: new rows), or the
    // connection (the emulator model): no values are shown without the board's firmware.
    void update(cldb::simple_subject* subject) override;
    std::string unavailable_text() const override { return unavailable_; }

protected:
    Qt::Alignment alignment(int column) const override;
    QVariant extra_data(int row, int column, int role) const override;

private:
    // The chip's IO database in key order, or one row per byte of the IO area when it has none.
    std::vector<io_register> build_rows() const;
    bool in_area(int row) const;

    emulatormodel& model_;
    workspacemodel& workspace_;
    io_memory& io_;
    std::vector<io_register> rows_;
    unavailability why_;
    std::string unavailable_;
    // While the window is open the IO area is read after each stop.
    read_claim claim_;
};

class IODoc : public model_document<IOmodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class IOView : public target_table_view {
public:
    IOView(const std::shared_ptr<IODoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);
};

} // namespace nimbrel
