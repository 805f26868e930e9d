#include "frontend/views/emulator_view.h"

#include "base/protocol.h"
#include "config/target_model.h"
#include "config/workspace_model.h"
#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"

#include <QHeaderView>

namespace nimbrel {

namespace {

const char* const row_names[] = {"connection", "port", "chip", "board status", "program", "version"};

} // namespace

emulator_summary_model::emulator_summary_model(emulatormodel& model, workspacemodel& workspace,
                                               message_boxes& boxes)
    : grid_model(boxes), model_(model), workspace_(workspace) {
    model_.attach(this);
    model_.status().attach(this);
    workspace_.attach(this);
}

int emulator_summary_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : row_count;
}

int emulator_summary_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant emulator_summary_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return section == 0 ? QStringLiteral("emulator") : QStringLiteral("state");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string emulator_summary_model::cell_text(int row, int column) const {
    if (row < 0 || row >= row_count) {
        return {};
    }
    return column == 0 ? row_names[row] : value_text(row);
}

std::string emulator_summary_model::value_text(int row) const {
    switch (row) {
    case connection_row:
        if (model_.in_monitor()) {
            return "connected, flash monitor";
        }
        return model_.is_connected() ? (model_.is_idle() ? "connected, idle" : "connected, busy")
                                     : "not connected";
    case port_row:
        return workspace_.communication().comm_port + " at " + workspace_.communication().baud_rate + " baud";
    case chip_row:
        return workspace_.current_target() ? workspace_.current_target()->chip_name : std::string("none");
    case board_status_row: {
        if (!model_.is_connected()) {
            return "unknown";
        }
        if (model_.in_monitor()) {
            // The monitor has no status word: the last one is the firmware's, from before.
            return "flash monitor (no target status)";
        }
        std::uint32_t status = model_.board_status();
        return format_text("%08X ", static_cast<unsigned>(status)) +
               ((status & cldb::board_status_bit::running) != 0 ? "running" : "stopped");
    }
    case program_row: {
        std::string file = workspace_.project().executable_file_name;
        std::string name = file.empty() ? std::string("none") : file;
        return name + (model_.downloaded() ? " (downloaded)" : "");
    }
    case version_row:
        return model_.is_connected() ? model_.status().version_text() : std::string();
    default:
        return {};
    }
}

void emulator_summary_model::update(cldb::simple_subject*) {
    all_changed();
}

std::shared_ptr<document> CNimbrelemulatordoc::open(CNimbrelApp& app, const std::string&) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<CNimbrelemulatordoc>(
        "emulator_template", "emulator_model_document",
        std::make_unique<emulator_summary_model>(app.model(), app.workspace(), app.boxes()));
}

CNimbrelemulatorview::CNimbrelemulatorview(const std::shared_ptr<CNimbrelemulatordoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setColumnWidth(0, fontMetrics().horizontalAdvance(QStringLiteral("board status")) + 20);
    horizontalHeader()->setStretchLastSection(true);
}

QWidget* CNimbrelemulatorview::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto emulator = std::dynamic_pointer_cast<CNimbrelemulatordoc>(shown);
    return emulator ? new CNimbrelemulatorview(emulator) : nullptr;
}

} // namespace nimbrel
