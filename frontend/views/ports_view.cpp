#include "frontend/views/ports_view.h"

#include "config/errorclass.h"
#include "core/operations.h"
#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace nimbrel {

namespace {

constexpr const char* not_connected_note = "Not connected: the Ports window shows the pins of the simulated "
                                           "board (connect to port SIM).";
constexpr const char* real_board_note = "The Ports window needs the simulated board (port SIM): a real board "
                                        "does not report its pins to the debugger.";

} // namespace

std::vector<pin_row> pin_rows(const q8isa::ChipSnapshot& snapshot) {
    std::vector<pin_row> rows;
    for (int port = 0; port < q8isa::chip_port_count; ++port) {
        const q8isa::ChipPort& p = snapshot.ports[static_cast<std::size_t>(port)];
        if (!p.present) {
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            auto at = [bit](std::uint8_t bits) { return ((bits >> bit) & 1) != 0; };
            rows.push_back({port, bit, at(p.levels), (at(p.mode1) ? 2 : 0) | (at(p.mode0) ? 1 : 0),
                            at(p.outputs), at(p.driven), at(p.outside)});
        }
    }
    return rows;
}

std::string pin_mode_name(int mode) {
    static const char* const names[] = {"quasi-bidirectional", "push-pull output", "input, pull-up",
                                        "input, pull-down"};
    return mode >= 0 && mode < 4 ? names[mode] : std::string();
}

portsmodel::portsmodel(emulatormodel& model, message_boxes& boxes) : grid_model(boxes), model_(model) {
    model_.registers().attach(this);
    claim_ = read_claim(model_, {&model_.registers()});
    note_ = not_connected_note;
}

void portsmodel::update(cldb::simple_subject*) {
    read();
}

void portsmodel::read() {
    if (!model_.is_connected()) {
        show(std::nullopt, not_connected_note);
        return;
    }
    if (!model_.on_simulated_board()) {
        show(std::nullopt, real_board_note);
        return;
    }
    if (model_.target_running()) {
        return; // the pins of the last stop stay until the next one
    }
    QPointer<portsmodel> alive(this);
    try {
        model_.post(q8core::ops::chip_state(), [alive](const cldb::command_result& result) {
            if (!alive) {
                return;
            }
            if (!result.ok()) {
                alive->show(std::nullopt, "The pins could not be read: " + result.message);
                return;
            }
            auto snapshot = q8isa::decode_chip_snapshot(result.bytes);
            alive->show(snapshot, snapshot ? std::string() : "The board's chip snapshot is malformed.");
        });
    } catch (const Errorclass&) {
        show(std::nullopt, not_connected_note);
    }
}

void portsmodel::show(const std::optional<q8isa::ChipSnapshot>& snapshot, const std::string& why_not) {
    if (snapshot && !pins_.empty()) {
        std::vector<pin_row> pins = pin_rows(*snapshot);
        if (pins.size() == pins_.size()) {
            // The same pins with new values: the user's current row and scroll position stay.
            before_ = std::move(pins_);
            pins_ = std::move(pins);
            all_changed();
            return;
        }
    }
    beginResetModel();
    if (snapshot) {
        if (!pins_.empty()) {
            before_ = pins_;
        }
        pins_ = pin_rows(*snapshot);
        note_ = pins_.empty() ? "The chip of this board has no ports." : "";
    } else {
        pins_.clear();
        before_.clear();
        note_ = why_not;
    }
    endResetModel();
}

void portsmodel::drive(int row, std::uint8_t drive) {
    if (row < 0 || static_cast<std::size_t>(row) >= pins_.size()) {
        return;
    }
    const pin_row& pin = pins_[static_cast<std::size_t>(row)];
    QPointer<portsmodel> alive(this);
    guarded([&] {
        model_.post(q8core::ops::drive_pin(static_cast<std::uint8_t>(pin.port),
                                           static_cast<std::uint8_t>(pin.bit), drive),
                    [alive](const cldb::command_result& result) {
                        if (!alive) {
                            return;
                        }
                        if (!result.ok()) {
                            alive->show(std::nullopt, "The pin could not be driven: " + result.message);
                            return;
                        }
                        alive->read();
                    });
    });
}

bool portsmodel::toggle(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= pins_.size() ||
        pins_[static_cast<std::size_t>(row)].output) {
        return false;
    }
    drive(row, pins_[static_cast<std::size_t>(row)].level ? 0 : 1);
    return true;
}

int portsmodel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return pins_.empty() ? (note_.empty() ? 0 : 1) : static_cast<int>(pins_.size());
}

int portsmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : drive_column + 1;
}

QVariant portsmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        static const char* const titles[] = {"pin", "level", "direction", "mode", "driven from outside"};
        if (section >= 0 && section <= drive_column) {
            return QString::fromLatin1(titles[section]);
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string portsmodel::cell_text(int row, int column) const {
    if (pins_.empty()) {
        return row == 0 && column == 0 ? note_ : std::string();
    }
    if (row < 0 || static_cast<std::size_t>(row) >= pins_.size()) {
        return {};
    }
    const pin_row& pin = pins_[static_cast<std::size_t>(row)];
    switch (column) {
    case pin_column:
        return "P" + std::to_string(pin.port) + "." + std::to_string(pin.bit);
    case level_column:
        return pin.level ? "1" : "0";
    case direction_column:
        return pin.output ? "output" : "input";
    case mode_column:
        return pin_mode_name(pin.mode);
    case drive_column:
        return pin.driven ? (pin.outside ? "1 (high)" : "0 (low)") : "-";
    default:
        return {};
    }
}

Qt::Alignment portsmodel::alignment(int column) const {
    return column == level_column ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant portsmodel::extra_data(int row, int column, int role) const {
    if (pins_.empty() || row < 0 || static_cast<std::size_t>(row) >= pins_.size()) {
        return {};
    }
    const pin_row& pin = pins_[static_cast<std::size_t>(row)];
    if (role == Qt::ForegroundRole && column == level_column &&
        static_cast<std::size_t>(row) < before_.size() &&
        before_[static_cast<std::size_t>(row)].level != pin.level) {
        return changed_brush();
    }
    if (role == Qt::ToolTipRole) {
        return pin.output ? QStringLiteral("An output: the chip drives this pin")
                          : QStringLiteral("An input: double click or Space toggles its outside level; the "
                                           "context menu drives it high or low or releases it");
    }
    return {};
}

std::shared_ptr<document> portsdoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    auto opened = std::make_shared<portsdoc>("ports_template", path,
                                             std::make_unique<portsmodel>(app.model(), app.boxes()));
    // Opened while stopped: the pins are read now rather than at the next stop.
    opened->model().read();
    return opened;
}

portsview::portsview(CNimbrelApp&, const std::shared_ptr<portsdoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent), model_(shown->model()) {
    setObjectName("PortsView");
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFontMetrics metrics(font());
    setColumnWidth(portsmodel::pin_column, metrics.horizontalAdvance(QStringLiteral("P0.0")) + 24);
    setColumnWidth(portsmodel::level_column, metrics.horizontalAdvance(QStringLiteral("level")) + 24);
    setColumnWidth(portsmodel::direction_column, metrics.horizontalAdvance(QStringLiteral("direction")) + 24);
    setColumnWidth(portsmodel::mode_column,
                   metrics.horizontalAdvance(QStringLiteral("quasi-bidirectional")) + 16);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { model_.toggle(index.row()); });
    setWordWrap(true);
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { place_note(); });
    place_note();
}

void portsview::place_note() {
    clearSpans();
    if (model_.pins().empty() && model_.rowCount() == 1) {
        setSpan(0, 0, 1, model_.columnCount());
        // The note is a sentence or two: its row grows to show it whole.
        setRowHeight(0, fontMetrics().lineSpacing() * 3 + 6);
    } else if (model_.rowCount() > 0) {
        setRowHeight(0, verticalHeader()->defaultSectionSize());
    }
}

void portsview::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        model_.toggle(currentIndex().row());
        return;
    }
    target_table_view::keyPressEvent(event);
}

void portsview::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    if (row < 0 || static_cast<std::size_t>(row) >= model_.pins().size()) {
        return;
    }
    QMenu menu(this);
    QAction* high = menu.addAction("Drive High");
    QAction* low = menu.addAction("Drive Low");
    QAction* release = menu.addAction("Release");
    release->setEnabled(model_.pins()[static_cast<std::size_t>(row)].driven);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen) {
        model_.drive(row, chosen == high ? 1 : chosen == low ? 0 : 2);
    }
}

QWidget* portsview::create(CNimbrelApp& app, const std::shared_ptr<document>& shown) {
    auto ports = std::dynamic_pointer_cast<portsdoc>(shown);
    return ports ? new portsview(app, ports) : nullptr;
}

} // namespace nimbrel
