#include "frontend/views/breakpoint_view.h"

#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace nimbrel {

namespace {

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

breakpointmodel::breakpointmodel(emulatormodel& model, message_boxes& boxes)
    : grid_model(boxes), model_(model), breakpoints_(model.breakpoints()) {
    breakpoints_.attach(this);
    rebuild();
    claim_ = read_claim(model_, {&model_.breakpoint_memory()});
}

void breakpointmodel::rebuild() {
    beginResetModel();
    addresses_.assign(breakpoints_.addresses().begin(), breakpoints_.addresses().end());
    endResetModel();
}

bool breakpointmodel::is_set(std::uint32_t address) const {
    return address < model_.breakpoint_memory().size() && model_.breakpoint_memory().byte(address) != 0;
}

int breakpointmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(addresses_.size()) + 1;
}

int breakpointmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant breakpointmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0) {
        return QStringLiteral("address");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string breakpointmodel::cell_text(int row, int column) const {
    if (column != 0 || row < 0 || row >= static_cast<int>(addresses_.size())) {
        return {};
    }
    return format_text("0x%06x", static_cast<unsigned>(addresses_[static_cast<std::size_t>(row)]));
}

bool breakpointmodel::editable(int row, int column) const {
    return column == 0 && row >= 0 && row <= static_cast<int>(addresses_.size());
}

void breakpointmodel::set_cell(int row, int column, const std::string& text) {
    if (!editable(row, column)) {
        return;
    }
    auto position = static_cast<std::size_t>(row);
    bool failed = true;
    writing_ = true;
    guarded([&] {
        std::uint32_t size = static_cast<std::uint32_t>(model_.breakpoint_memory().size());
        if (position == addresses_.size()) {
            // The empty last row: an editor left without typing adds nothing (not a breakpoint at 0).
            std::uint32_t address = parse_hex(text);
            if (!blank(text) && address < size && !is_set(address)) {
                model_.set_breakpoint(address);
                beginInsertRows({}, row, row);
                addresses_.push_back(address);
                endInsertRows();
            }
        } else if (blank(text)) {
            model_.clear_breakpoint(addresses_[position]);
        } else {
            std::uint32_t old_address = addresses_[position];
            std::uint32_t address = parse_hex(text);
            // Committing an unchanged row must not clear the breakpoint it shows.
            if (address != old_address) {
                model_.clear_breakpoint(old_address);
                addresses_[position] = address;
                emit dataChanged(index(row, 0), index(row, 0));
                if (address < size && !is_set(address)) {
                    model_.set_breakpoint(address);
                }
            }
        }
        failed = false;
    });
    writing_ = false;
    if (failed) {
        rebuild();
    }
}

void breakpointmodel::update(cldb::simple_subject*) {
    // While a row is written the set still holds the old flags; the engine's read-back rebuilds it.
    if (!writing_) {
        rebuild();
    }
}

std::shared_ptr<document> BREAKPOINTDoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<BREAKPOINTDoc>("breakpoint_template", path,
                                           std::make_unique<breakpointmodel>(app.model(), app.boxes()));
}

BREAKPOINTView::BREAKPOINTView(const std::shared_ptr<BREAKPOINTDoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent), menu_(new QMenu(this)) {
    horizontalHeader()->setStretchLastSection(true);
    for (const char* entry : {"Set Breakpoint", "Clear Breakpoint", "Disable Breakpoint"}) {
        menu_->addAction(QString::fromLatin1(entry))->setEnabled(false);
    }
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void BREAKPOINTView::contextMenuEvent(QContextMenuEvent* event) {
    menu_->popup(event->globalPos());
    event->accept();
}

QWidget* BREAKPOINTView::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto breakpoints = std::dynamic_pointer_cast<BREAKPOINTDoc>(shown);
    return breakpoints ? new BREAKPOINTView(breakpoints) : nullptr;
}

} // namespace nimbrel
