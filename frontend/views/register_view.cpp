#include "frontend/views/register_view.h"

#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"
#include "wire/register_record.h"

#include <QHeaderView>

#include <algorithm>

namespace nimbrel {

namespace {

constexpr std::uint16_t carry_bit = wire::pc_carry_flag;
constexpr std::uint16_t zero_bit = wire::pc_zero_flag;
constexpr std::uint16_t address_bits = wire::pc_address_mask;

bool is_pc(const char* name) {
    return std::string(name) == "PC";
}

bool is_register_row(int row) {
    return row >= 0 && row < static_cast<int>(registermodel::register_names.size());
}

} // namespace

registermodel::registermodel(emulatormodel& model, message_boxes& boxes, unavailability why)
    : grid_model(boxes), model_(model), registers_(model.registers()), shown_(current()), baseline_(shown_),
      why_(unavailability_of(model, std::move(why))) {
    registers_.attach(this);
    model_.attach(this);
    unavailable_ = why_();
    generation_ = model_.demand().generation();
    claim_ = read_claim(model_, {&registers_});
}

registermodel::values registermodel::current() const {
    values read{};
    for (std::size_t row = 0; row < register_names.size(); ++row) {
        read[row] = registers_.value(register_names[row]);
    }
    return read;
}

bool registermodel::changed(int row) const {
    return is_register_row(row) && unavailable_.empty() &&
           shown_[static_cast<std::size_t>(row)] != baseline_[static_cast<std::size_t>(row)];
}

int registermodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(register_names.size());
}

int registermodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : flags_column + 1;
}

QVariant registermodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case name_column:
        return QStringLiteral("register");
    case value_column:
        return QStringLiteral("value");
    default:
        return QStringLiteral("flags");
    }
}

std::string registermodel::cell_text(int row, int column) const {
    if (!is_register_row(row)) {
        return {};
    }
    const char* name = register_names[static_cast<std::size_t>(row)];
    std::uint16_t value = registers_.value(name);
    if (column != name_column && !unavailable_.empty()) {
        return {}; // the record's values are not the board's now
    }
    switch (column) {
    case name_column:
        return format_text("%s", name);
    case value_column:
        // PC carries the flags in its two top bits: the address is shown alone, the flags beside it.
        if (is_pc(name)) {
            return format_text("%04X", static_cast<unsigned>(value & address_bits));
        }
        return format_text("%02X", static_cast<unsigned>(value & 0xFF));
    case flags_column:
        if (is_pc(name)) {
            // The PC's place by name follows the flags once the program's symbols are loaded.
            std::string place = describe_address(model_, value & address_bits);
            return format_text("C=%d Z=%d", (value & carry_bit) != 0 ? 1 : 0,
                               (value & zero_bit) != 0 ? 1 : 0) +
                   (place.empty() ? std::string() : "  " + place);
        }
        return {};
    default:
        return {};
    }
}

bool registermodel::editable(int row, int column) const {
    return is_register_row(row) && column == value_column;
}

void registermodel::set_cell(int row, int column, const std::string& text) {
    if (!editable(row, column)) {
        return;
    }
    const char* name = register_names[static_cast<std::size_t>(row)];
    std::uint32_t value = parse_hex(text);
    // The flags are shown beside the address and stay as they are when an address is typed.
    if (is_pc(name) && value <= address_bits) {
        value |= registers_.value(name) & (carry_bit | zero_bit);
    }
    guarded([&] { model_.set_register(name, value); });
}

void registermodel::update(cldb::simple_subject* subject) {
    if (subject == &model_) {
        // The connection or the firmware came or went: the values are shown again or hidden.
        if (std::string why = why_(); why != unavailable_) {
            beginResetModel();
            unavailable_ = why;
            endResetModel();
        }
        return;
    }
    if (values read = current(); read != shown_) {
        // A read after a stop marks what the stop changed; a read after an edit (no stop since) adds
        // the edited register and keeps the marks of the stop.
        if (std::uint64_t now = model_.demand().generation(); now != generation_) {
            generation_ = now;
            baseline_ = shown_;
        }
        shown_ = read;
    }
    all_changed();
}

QVariant registermodel::extra_data(int row, int column, int role) const {
    if (role == changed_role && column != name_column && changed(row)) {
        return true;
    }
    return {};
}

Qt::Alignment registermodel::alignment(int column) const {
    return column == value_column ? Qt::AlignRight : Qt::AlignLeft;
}

std::shared_ptr<document> registerdoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<registerdoc>("register_template", path,
                                         std::make_unique<registermodel>(app.model(), app.boxes()));
}

registerview::registerview(const std::shared_ptr<registerdoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent) {
    QFontMetrics metrics(font());
    setColumnWidth(registermodel::name_column, metrics.horizontalAdvance(QStringLiteral("register")) + 10);
    int value_width = std::max(metrics.horizontalAdvance(QStringLiteral(" 0x0000 ")),
                               metrics.horizontalAdvance(QStringLiteral("value")));
    setColumnWidth(registermodel::value_column, value_width + 10);
    setColumnWidth(registermodel::flags_column, metrics.horizontalAdvance(QStringLiteral("C=0 Z=0")) + 16);
    horizontalHeader()->setStretchLastSection(true);
}

QWidget* registerview::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto registers = std::dynamic_pointer_cast<registerdoc>(shown);
    return registers ? new registerview(registers) : nullptr;
}

} // namespace nimbrel
