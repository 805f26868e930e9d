// The emulator window: a read-only summary of the connection, the board's status word, the program and
// the board's version, kept current from the emulator model's status notifications.
#pragma once

#include "base/simple_subject.h"
#include "frontend/views/view_support.h"

class workspacemodel;

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;

class emulator_summary_model : public grid_model, public cldb::simple_observer {
public:
    enum row { connection_row, port_row, chip_row, board_status_row, program_row, version_row, row_count };

    emulator_summary_model(emulatormodel& model, workspacemodel& workspace, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // Nothing of the summary is editable.
    void set_cell(int, int, const std::string&) override {}
    bool editable(int, int) const override { return false; }

    void update(cldb::simple_subject* subject) override;

private:
    std::string value_text(int row) const;

    emulatormodel& model_;
    workspacemodel& workspace_;
};

// Its document always takes the path name "emulator_model_document".
class CNimbrelemulatordoc : public model_document<emulator_summary_model> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class CNimbrelemulatorview : public target_table_view {
public:
    CNimbrelemulatorview(const std::shared_ptr<CNimbrelemulatordoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);
};

} // namespace nimbrel
