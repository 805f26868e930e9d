#include "frontend/views/breakpoint_view.h"

#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"
#include "frontend/views/debug_session.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>
#include <set>

namespace nimbrel {

namespace {

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// The grid's hexadecimal as before ("20", "0x20"); anything else is a name of the program's symbols with
// an optional offset ("loop", "bump+1"), or the command language's other forms ("20h").
std::uint32_t typed_address(const emulatormodel& model, const std::string& text) {
    std::string word = text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
    word = word.substr(0, word.find_last_not_of(" \t") + 1);
    std::string digits = word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? word.substr(2) : word;
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        if (auto named = resolve_address(model, word)) {
            return *named;
        }
    }
    return parse_hex(text);
}

} // namespace

breakpointmodel::breakpointmodel(emulatormodel& model, debug_session& session, message_boxes& boxes)
    : grid_model(boxes), model_(model), session_(session), breakpoints_(model.breakpoints()) {
    breakpoints_.attach(this);
    session_.attach(this);
    rebuild();
    claim_ = read_claim(model_, {&model_.breakpoint_memory()});
}

breakpointmodel::~breakpointmodel() {
    session_.detach(this);
}

void breakpointmodel::rebuild() {
    beginResetModel();
    std::set<std::uint32_t> rows(breakpoints_.addresses().begin(), breakpoints_.addresses().end());
    rows.insert(session_.disabled_breakpoints().begin(), session_.disabled_breakpoints().end());
    addresses_.assign(rows.begin(), rows.end());
    endResetModel();
}

bool breakpointmodel::is_set(std::uint32_t address) const {
    return address < model_.breakpoint_memory().size() && model_.breakpoint_memory().byte(address) != 0;
}

bool breakpointmodel::row_disabled(int row) const {
    return row >= 0 && row < static_cast<int>(addresses_.size()) &&
           session_.is_disabled(addresses_[static_cast<std::size_t>(row)]) &&
           !is_set(addresses_[static_cast<std::size_t>(row)]);
}

int breakpointmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(addresses_.size()) + 1;
}

int breakpointmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant breakpointmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case address_column:
            return QStringLiteral("address");
        case state_column:
            return QStringLiteral("state");
        case symbol_column:
            return QStringLiteral("symbol");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string breakpointmodel::cell_text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(addresses_.size())) {
        return {};
    }
    const std::uint32_t address = addresses_[static_cast<std::size_t>(row)];
    switch (column) {
    case address_column:
        return format_text("%04X", static_cast<unsigned>(address));
    case state_column:
        return row_disabled(row) ? "disabled" : "enabled";
    case symbol_column:
        return describe_address(model_, address);
    default:
        return {};
    }
}

QVariant breakpointmodel::extra_data(int row, int column, int role) const {
    // A disabled breakpoint is drawn greyed, as menus draw what does not act now.
    if (role == Qt::ForegroundRole && row_disabled(row) && column >= 0) {
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    }
    return {};
}

bool breakpointmodel::editable(int row, int column) const {
    return column == address_column && row >= 0 && row <= static_cast<int>(addresses_.size());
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
            std::uint32_t address = typed_address(model_, text);
            if (!blank(text) && address < size && !is_set(address)) {
                set_breakpoint(model_, session_, address);
                if (std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end()) {
                    beginInsertRows({}, row, row);
                    addresses_.push_back(address);
                    endInsertRows();
                }
            }
        } else if (blank(text)) {
            clear_breakpoint(model_, session_, addresses_[position]);
        } else {
            std::uint32_t old_address = addresses_[position];
            std::uint32_t address = typed_address(model_, text);
            // Committing an unchanged row must not clear the breakpoint it shows.
            if (address != old_address) {
                const bool disabled = row_disabled(row);
                clear_breakpoint(model_, session_, old_address);
                addresses_[position] = address;
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                if (address < size && disabled) {
                    session_.add_disabled(address);
                } else if (address < size && !is_set(address)) {
                    set_breakpoint(model_, session_, address);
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

void breakpointmodel::set_row(int row) {
    if (row >= 0 && row < static_cast<int>(addresses_.size())) {
        guarded([&] { set_breakpoint(model_, session_, addresses_[static_cast<std::size_t>(row)]); });
    }
}

void breakpointmodel::clear_row(int row) {
    if (row >= 0 && row < static_cast<int>(addresses_.size())) {
        guarded([&] { clear_breakpoint(model_, session_, addresses_[static_cast<std::size_t>(row)]); });
    }
}

void breakpointmodel::disable_row(int row) {
    if (row >= 0 && row < static_cast<int>(addresses_.size())) {
        guarded([&] { disable_breakpoint(model_, session_, addresses_[static_cast<std::size_t>(row)]); });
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
    return std::make_shared<BREAKPOINTDoc>(
        "breakpoint_template", path,
        std::make_unique<breakpointmodel>(app.model(), app.session(), app.boxes()));
}

BREAKPOINTView::BREAKPOINTView(const std::shared_ptr<BREAKPOINTDoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent), model_(shown->model()), menu_(new QMenu(this)) {
    QFontMetrics metrics(font());
    setColumnWidth(breakpointmodel::address_column,
                   metrics.horizontalAdvance(QStringLiteral(" 0x000000 ")) + 10);
    setColumnWidth(breakpointmodel::state_column,
                   metrics.horizontalAdvance(QStringLiteral(" disabled ")) + 10);
    // The stretched symbol column starts narrow, so the window opens no wider than its contents.
    setColumnWidth(breakpointmodel::symbol_column,
                   metrics.horizontalAdvance(QStringLiteral(" symbol ")) + 10);
    horizontalHeader()->setStretchLastSection(true);
    menu_->setObjectName("BreakpointMenu");
    set_ = menu_->addAction("Set Breakpoint");
    clear_ = menu_->addAction("Clear Breakpoint");
    disable_ = menu_->addAction("Disable Breakpoint");
    connect(set_, &QAction::triggered, this, [this] {
        if (menu_row_ >= static_cast<int>(model_.addresses().size())) {
            // The empty row: the user types the new address there.
            QModelIndex cell = model_.index(menu_row_, breakpointmodel::address_column);
            setCurrentIndex(cell);
            edit(cell);
        } else {
            model_.set_row(menu_row_);
        }
    });
    connect(clear_, &QAction::triggered, this, [this] { model_.clear_row(menu_row_); });
    connect(disable_, &QAction::triggered, this, [this] { model_.disable_row(menu_row_); });
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void BREAKPOINTView::update_menu(int row) {
    menu_row_ = row;
    const int listed = static_cast<int>(model_.addresses().size());
    const bool on_breakpoint = row >= 0 && row < listed;
    const bool disabled = model_.row_disabled(row);
    set_->setEnabled(row == listed || disabled);
    clear_->setEnabled(on_breakpoint);
    disable_->setEnabled(on_breakpoint && !disabled);
}

void BREAKPOINTView::contextMenuEvent(QContextMenuEvent* event) {
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (event->reason() == QContextMenuEvent::Mouse) {
        QModelIndex under = indexAt(viewport()->mapFromGlobal(event->globalPos()));
        row = under.isValid() ? under.row() : -1;
        if (under.isValid()) {
            selectRow(row);
        }
    }
    update_menu(row);
    menu_->popup(event->globalPos());
    event->accept();
}

QWidget* BREAKPOINTView::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto breakpoints = std::dynamic_pointer_cast<BREAKPOINTDoc>(shown);
    return breakpoints ? new BREAKPOINTView(breakpoints) : nullptr;
}

} // namespace nimbrel
