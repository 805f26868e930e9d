#include "frontend/views/io_view.h"

#include "config/workspace_model.h"
#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"
#include "isa/io_bit_fields.h"

#include <QHeaderView>

#include <algorithm>

namespace nimbrel {

IOmodel::IOmodel(emulatormodel& model, workspacemodel& workspace, message_boxes& boxes, unavailability why)
    : grid_model(boxes), model_(model), workspace_(workspace), io_(model.io()), rows_(build_rows()),
      why_(unavailability_of(model, std::move(why))) {
    io_.attach(this);
    workspace_.attach(this);
    model_.attach(this);
    unavailable_ = why_();
    claim_ = read_claim(model_, {&io_});
}

std::vector<io_register> IOmodel::build_rows() const {
    if (const target_model* chip = workspace_.current_target()) {
        std::vector<io_register> rows = chip->io.registers();
        if (!rows.empty()) {
            return rows;
        }
    }
    std::vector<io_register> rows(io_.size());
    for (std::size_t port = 0; port < rows.size(); ++port) {
        rows[port].name = format_text("port %02X", static_cast<unsigned>(port));
        rows[port].address = static_cast<std::int32_t>(port);
    }
    return rows;
}

int IOmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int IOmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : type_column + 1;
}

QVariant IOmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(alignment(section) | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case name_column:
        return QStringLiteral("Port   ");
    case address_column:
        return QStringLiteral(" address ");
    case value_column:
        return QStringLiteral(" value");
    default:
        return QStringLiteral(" type ");
    }
}

bool IOmodel::in_area(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return false;
    }
    std::int32_t address = rows_[static_cast<std::size_t>(row)].address;
    return address >= 0 && static_cast<std::size_t>(address) < io_.size();
}

std::string IOmodel::cell_text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return {};
    }
    const io_register& port = rows_[static_cast<std::size_t>(row)];
    switch (column) {
    case name_column:
        return port.name.empty() ? format_text("port %02X", static_cast<unsigned>(row)) : port.name;
    case address_column:
        return format_text("%02X", static_cast<unsigned>(port.address));
    case value_column:
        if (!unavailable_.empty()) {
            return {};
        }
        return in_area(row) ? format_text("%02X", io_.byte(static_cast<std::size_t>(port.address)))
                            : std::string();
    case type_column:
        return port.type;
    default:
        return {};
    }
}

bool IOmodel::editable(int row, int column) const {
    return column == value_column && in_area(row);
}

void IOmodel::set_cell(int row, int column, const std::string& text) {
    if (!editable(row, column)) {
        return;
    }
    auto address = static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].address);
    guarded([&] { model_.write_memory(io_, address, parse_hex(text), 1); });
    // Several rows may name the same port.
    all_changed();
}

void IOmodel::update(cldb::simple_subject* subject) {
    if (subject == &model_) {
        // The connection or the firmware came or went: the values are shown again or hidden.
        if (std::string why = why_(); why != unavailable_) {
            beginResetModel();
            unavailable_ = why;
            endResetModel();
        }
        return;
    }
    if (subject == &io_) {
        all_changed();
        return;
    }
    beginResetModel();
    rows_ = build_rows();
    endResetModel();
}

Qt::Alignment IOmodel::alignment(int column) const {
    return column == name_column ? Qt::AlignLeft : Qt::AlignRight;
}

QVariant IOmodel::extra_data(int row, int, int role) const {
    if (role != Qt::ToolTipRole || row < 0 || row >= static_cast<int>(rows_.size())) {
        return {};
    }
    // The register's own text, then its bit fields by name with the values read last.
    const io_register& port = rows_[static_cast<std::size_t>(row)];
    const std::string fields =
        in_area(row) ? q8isa::io_bit_fields_text(port.name, io_.byte(static_cast<std::size_t>(port.address)))
                     : std::string();
    std::string tip = port.fourth;
    if (!fields.empty()) {
        tip += (tip.empty() ? "" : "\n") + fields;
    }
    return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
}

std::shared_ptr<document> IODoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<IODoc>("io_template", path,
                                   std::make_unique<IOmodel>(app.model(), app.workspace(), app.boxes()));
}

IOView::IOView(const std::shared_ptr<IODoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent) {
    setColumnWidth(IOmodel::name_column, 150);
    // 50 pixels each, widened where the heading would be cut off in the interface font.
    for (int column : {IOmodel::address_column, IOmodel::value_column, IOmodel::type_column}) {
        QString heading = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        setColumnWidth(column, std::max(50, fontMetrics().horizontalAdvance(heading) + 12));
    }
    // Type texts are often wider than their column; the last column takes the rest of the window.
    horizontalHeader()->setStretchLastSection(true);
}

QWidget* IOView::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto io = std::dynamic_pointer_cast<IODoc>(shown);
    return io ? new IOView(io) : nullptr;
}

} // namespace nimbrel
