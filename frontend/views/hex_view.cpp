#include "frontend/views/hex_view.h"

#include "frontend/emulatormodel.h"
#include "frontend/nimbrel_app.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>

#include <algorithm>

namespace nimbrel {

Hexmodel::Hexmodel(emulatormodel& model, emulator_memory& memory, message_boxes& boxes, unavailability why)
    : grid_model(boxes), model_(model), memory_(memory), shown_(contents()), baseline_(shown_),
      why_(unavailability_of(model, std::move(why))) {
    memory_.attach(this);
    model_.attach(this);
    unavailable_ = why_();
    generation_ = model_.demand().generation();
    claim_ = read_claim(model_, {&memory_});
}

std::vector<std::uint8_t> Hexmodel::contents() const {
    std::vector<std::uint8_t> bytes(memory_.size());
    for (std::size_t address = 0; address < bytes.size(); ++address) {
        bytes[address] = memory_.byte(address);
    }
    return bytes;
}

int Hexmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>((memory_.size() + bytes_per_row - 1) / bytes_per_row);
}

int Hexmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : characters_column + 1;
}

QVariant Hexmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section == address_column) {
        return QStringLiteral("address");
    }
    if (section == characters_column) {
        return QStringLiteral("text");
    }
    return QString::fromStdString(format_text(" %X ", section - first_byte_column));
}

std::size_t Hexmodel::address_of(int row, int column) const {
    if (row < 0 || column < first_byte_column || column >= characters_column) {
        return memory_.size();
    }
    return static_cast<std::size_t>(row) * bytes_per_row +
           static_cast<std::size_t>(column - first_byte_column);
}

std::string Hexmodel::cell_text(int row, int column) const {
    if (row < 0) {
        return {};
    }
    if (column == address_column) {
        // As wide as the area's highest address: 2 digits for data RAM, 4 for program memory.
        return format_text(memory_.size() > 0x100 ? "%04X" : "%02X",
                           static_cast<unsigned>(row * bytes_per_row));
    }
    if (!unavailable_.empty()) {
        return {}; // the record's bytes are not the board's now
    }
    if (column == characters_column) {
        std::string text;
        for (int offset = 0; offset < bytes_per_row; ++offset) {
            std::size_t address = address_of(row, first_byte_column + offset);
            if (address >= memory_.size()) {
                break;
            }
            std::uint8_t value = memory_.byte(address);
            text += value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.';
        }
        return text;
    }
    std::size_t address = address_of(row, column);
    return address < memory_.size() ? format_text("%02X", memory_.byte(address)) : std::string();
}

bool Hexmodel::editable(int row, int column) const {
    return address_of(row, column) < memory_.size();
}

void Hexmodel::set_cell(int row, int column, const std::string& text) {
    std::size_t address = address_of(row, column);
    if (address >= memory_.size()) {
        return;
    }
    guarded([&] { model_.write_memory(memory_, address, parse_hex(text), 1); });
    emit dataChanged(index(row, column), index(row, column));
    emit dataChanged(index(row, characters_column), index(row, characters_column));
}

bool Hexmodel::changed_since_last_stop(std::size_t address) const {
    return unavailable_.empty() && address < baseline_.size() && memory_.byte(address) != baseline_[address];
}

void Hexmodel::update(cldb::simple_subject* subject) {
    if (subject == &model_) {
        // The connection or the firmware came or went: the bytes are shown again or hidden.
        if (std::string why = why_(); why != unavailable_) {
            beginResetModel();
            unavailable_ = why;
            endResetModel();
        }
        return;
    }
    if (memory_.size() != shown_.size()) {
        // The area followed another chip: the rows are new, and nothing counts as changed.
        beginResetModel();
        shown_ = contents();
        baseline_ = shown_;
        endResetModel();
        return;
    }
    // A read after a stop marks what the stop changed; a read after an edit (no stop since) adds the
    // edited bytes and keeps the marks of the stop.
    if (std::uint64_t now = model_.demand().generation(); now != generation_) {
        generation_ = now;
        baseline_ = shown_;
    }
    shown_ = contents();
    baseline_.resize(shown_.size());
    all_changed();
}

Qt::Alignment Hexmodel::alignment(int column) const {
    return column >= first_byte_column && column < characters_column ? Qt::AlignHCenter : Qt::AlignLeft;
}

QVariant Hexmodel::extra_data(int row, int column, int role) const {
    if (role == changed_role && changed_since_last_stop(address_of(row, column))) {
        return true;
    }
    return {};
}

std::shared_ptr<document> HexDoc::open(CNimbrelApp& app, const std::string& path) {
    std::string title = document("hex_template", path).title();
    auto* memory = dynamic_cast<emulator_memory*>(app.model().find(title));
    if (!memory) {
        return nullptr;
    }
    return std::make_shared<HexDoc>("hex_template", path,
                                    std::make_unique<Hexmodel>(app.model(), *memory, app.boxes()));
}

HexView::HexView(const std::shared_ptr<HexDoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent) {
    QFontMetrics metrics(font());
    setColumnWidth(Hexmodel::address_column, metrics.horizontalAdvance(QStringLiteral(" address ")) + 12);
    int byte_width = std::max(metrics.horizontalAdvance(QStringLiteral("0x00")), 25);
    for (int column = Hexmodel::first_byte_column; column < Hexmodel::characters_column; ++column) {
        setColumnWidth(column, byte_width);
    }
    setColumnWidth(Hexmodel::characters_column,
                   metrics.horizontalAdvance(QString(Hexmodel::bytes_per_row, QLatin1Char('W'))) + 12);
}

QWidget* HexView::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto hex = std::dynamic_pointer_cast<HexDoc>(shown);
    return hex ? new HexView(hex) : nullptr;
}

} // namespace nimbrel
