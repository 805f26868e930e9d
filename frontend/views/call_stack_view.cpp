#include "frontend/views/call_stack_view.h"

#include "base/protocol.h"
#include "config/errorclass.h"
#include "engine/memory_map.h"
#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"
#include "frontend/views/disassembly_view.h"
#include "isa/chip_snapshot.h"

#include <QHeaderView>

namespace nimbrel {

callstackmodel::callstackmodel(emulatormodel& model, message_boxes& boxes)
    : grid_model(boxes), model_(model) {
    model_.registers().attach(this);
    claim_ = read_claim(model_, {&model_.registers()});
    QObject::connect(&model_, &emulatormodel::debug_state_changed, this, [this](int code) {
        if (code == cldb::notify_call_stack || code == cldb::notify_symbols) {
            reload();
        }
    });
    reload();
}

void callstackmodel::reload() {
    beginResetModel();
    frames_ = model_.record().debug().call_stack();
    endResetModel();
}

void callstackmodel::update(cldb::simple_subject*) {
    // Only a stopped target has a stack worth reading; a failed read leaves the rows as they were.
    if (!model_.is_connected() || model_.target_running()) {
        return;
    }
    const std::pair<std::uint16_t, std::uint16_t> registers{model_.registers().value("PC"),
                                                            model_.registers().value("PSP")};
    if (read_at_ == registers) {
        return;
    }
    read_at_ = registers;
    try {
        model_.read_call_stack();
    } catch (const Errorclass&) {
    }
}

int callstackmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(frames_.size());
}

int callstackmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : stack_column + 1;
}

QVariant callstackmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case return_column:
            return QStringLiteral("return to");
        case symbol_column:
            return QStringLiteral("symbol");
        case source_column:
            return QStringLiteral("source");
        case stack_column:
            return QStringLiteral("stack");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string callstackmodel::cell_text(int row, int column) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const cldb::call_frame& frame = frames_[static_cast<std::size_t>(row)];
    switch (column) {
    case return_column:
        return format_text("%04X", static_cast<unsigned>(frame.return_address));
    case symbol_column:
        return describe_address(model_, frame.return_address);
    case source_column:
        if (auto line = model_.record().debug().symbols()->line_of(frame.return_address)) {
            return line->file + ":" + std::to_string(line->line);
        }
        return {};
    case stack_column:
        // An interrupt's entry, as the simulated board names it, is no CALL's frame.
        return format_text("RAM %02Xh", static_cast<unsigned>(frame.stack_address)) +
               (frame.interrupt_source >= 0
                    ? " (interrupt: " + std::string(q8isa::interrupt_source_name(frame.interrupt_source)) +
                          ")"
                    : std::string());
    default:
        return {};
    }
}

std::shared_ptr<document> callstackdoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    auto opened = std::make_shared<callstackdoc>("callstack_template", path,
                                                 std::make_unique<callstackmodel>(app.model(), app.boxes()));
    // Opened while stopped: the stack is read now rather than at the next stop.
    opened->model().update(nullptr);
    return opened;
}

callstackview::callstackview(CNimbrelApp& app, const std::shared_ptr<callstackdoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent), app_(app), model_(shown->model()) {
    setObjectName("CallStackView");
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFontMetrics metrics(font());
    setColumnWidth(callstackmodel::return_column,
                   metrics.horizontalAdvance(QStringLiteral("return to")) + 24);
    setColumnWidth(callstackmodel::symbol_column,
                   metrics.horizontalAdvance(QStringLiteral("subroutine+12")) + 16);
    setColumnWidth(callstackmodel::source_column,
                   metrics.horizontalAdvance(QStringLiteral("counter.asm:123")) + 16);
    horizontalHeader()->setStretchLastSection(true);
    setToolTip("Double click a row to show its return address in the listing or the disassembly");
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { show_row(index.row()); });
}

bool callstackview::show_row(int row) {
    if (row < 0 || row >= model_.rowCount()) {
        return false;
    }
    return show_code_address(app_, model_.frames()[static_cast<std::size_t>(row)].return_address);
}

QWidget* callstackview::create(CNimbrelApp& app, const std::shared_ptr<document>& shown) {
    auto stack = std::dynamic_pointer_cast<callstackdoc>(shown);
    return stack ? new callstackview(app, stack) : nullptr;
}

} // namespace nimbrel
