#include "frontend/views/watch_view.h"

#include "frontend/emulatormodel.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/views/debug_actions.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace nimbrel {

namespace {

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

int byte_count(watch_width width) {
    return width == watch_width::word ? 2 : 1;
}

std::string shown_value(std::uint32_t value, const watch_entry& entry) {
    switch (entry.format) {
    case watch_format::decimal:
        return format_text("%u", static_cast<unsigned>(value));
    case watch_format::character: {
        // Each byte as its character, low byte first; bytes that do not print are shown by number.
        std::string text = "'";
        for (int count = 0; count < byte_count(entry.width); ++count) {
            auto byte = static_cast<unsigned char>(value >> (8 * count));
            text +=
                std::isprint(byte) ? std::string(1, static_cast<char>(byte)) : format_text("\\x%02X", byte);
        }
        return text + "'";
    }
    case watch_format::hex:
        break;
    }
    return entry.width == watch_width::word ? format_text("0x%04X", static_cast<unsigned>(value))
                                            : format_text("0x%02X", static_cast<unsigned>(value));
}

// A typed value in the watch's format; nullopt when it is not one.
std::optional<std::uint32_t> typed_value(const std::string& typed, const watch_entry& entry) {
    std::string text = trimmed(typed);
    if (text.empty()) {
        return std::nullopt;
    }
    if (entry.format == watch_format::character) {
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
            text = text.substr(1, text.size() - 2);
        }
        if (text.empty() || text.size() > static_cast<std::size_t>(byte_count(entry.width))) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t count = 0; count < text.size(); ++count) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[count])) << (8 * count);
        }
        return value;
    }
    int base = entry.format == watch_format::decimal ? 10 : 16;
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (!end || *end != '\0' || text[0] == '-') {
        return std::nullopt;
    }
    if (value > (entry.width == watch_width::word ? 0xFFFFUL : 0xFFUL)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

watchmodel::watchmodel(emulatormodel& model, debug_session& session, message_boxes& boxes)
    : grid_model(boxes), model_(model), session_(session), data_(model.data()), boxes_(boxes) {
    data_.attach(this);
    session_.attach(this);
    claim_ = read_claim(model_, {&data_});
    take_values();
    changed_.assign(last_.size(), false);
}

int watchmodel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : watch_count() + 1;
}

int watchmodel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : value_column + 1;
}

QVariant watchmodel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case expression_column:
            return QStringLiteral("watch");
        case address_column:
            return QStringLiteral("address");
        case type_column:
            return QStringLiteral("type");
        case value_column:
            return QStringLiteral("value");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<std::uint32_t> watchmodel::address_of(int row) const {
    if (row < 0 || row >= watch_count()) {
        return std::nullopt;
    }
    const watch_entry& entry = session_.watches()[static_cast<std::size_t>(row)];
    auto address = resolve_address(model_, entry.expression);
    if (!address || *address + static_cast<std::uint32_t>(byte_count(entry.width)) > data_.size()) {
        return std::nullopt;
    }
    return address;
}

std::optional<std::uint32_t> watchmodel::value_of(int row) const {
    auto address = address_of(row);
    if (!address) {
        return std::nullopt;
    }
    const watch_entry& entry = session_.watches()[static_cast<std::size_t>(row)];
    std::uint32_t value = 0;
    for (int count = 0; count < byte_count(entry.width); ++count) {
        value |= static_cast<std::uint32_t>(data_.byte(*address + static_cast<std::uint32_t>(count)))
                 << (8 * count);
    }
    return value;
}

bool watchmodel::changed(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < changed_.size() &&
           changed_[static_cast<std::size_t>(row)];
}

std::string watchmodel::cell_text(int row, int column) const {
    if (row < 0 || row >= watch_count()) {
        return {};
    }
    const watch_entry& entry = session_.watches()[static_cast<std::size_t>(row)];
    switch (column) {
    case expression_column:
        return entry.expression;
    case address_column:
        if (auto address = address_of(row)) {
            return format_text("0x%04X", static_cast<unsigned>(*address));
        }
        return "?";
    case type_column:
        return std::string(debug_session::width_name(entry.width)) + " " +
               debug_session::format_name(entry.format);
    case value_column:
        if (auto value = value_of(row)) {
            return shown_value(*value, entry);
        }
        return resolve_address(model_, entry.expression) ? "outside data memory" : "unknown symbol";
    default:
        return {};
    }
}

bool watchmodel::editable(int row, int column) const {
    if (column == expression_column) {
        return row >= 0 && row <= watch_count();
    }
    if (column == type_column) {
        return row >= 0 && row < watch_count();
    }
    return column == value_column && address_of(row).has_value();
}

void watchmodel::set_cell(int row, int column, const std::string& text) {
    if (!editable(row, column)) {
        return;
    }
    const auto position = static_cast<std::size_t>(row);
    if (column == expression_column) {
        if (row == watch_count()) {
            if (!blank(text)) {
                session_.add_watch(watch_entry{trimmed(text)});
            }
        } else if (blank(text)) {
            session_.remove_watch(position);
        } else {
            watch_entry entry = session_.watches()[position];
            entry.expression = trimmed(text);
            session_.replace_watch(position, entry);
        }
        return;
    }
    watch_entry entry = session_.watches()[position];
    if (column == type_column) {
        std::istringstream words(lower(text));
        std::string word;
        while (words >> word) {
            if (std::string("byte").rfind(word, 0) == 0) {
                entry.width = watch_width::byte;
            } else if (std::string("word").rfind(word, 0) == 0) {
                entry.width = watch_width::word;
            } else if (std::string("hex").rfind(word, 0) == 0) {
                entry.format = watch_format::hex;
            } else if (std::string("decimal").rfind(word, 0) == 0) {
                entry.format = watch_format::decimal;
            } else if (std::string("char").rfind(word, 0) == 0) {
                entry.format = watch_format::character;
            } else {
                boxes_.show(message_icon::exclamation, "nimbrel",
                            "'" + word + "' is no watch type: byte, word, hex, decimal or char.");
                return;
            }
        }
        session_.replace_watch(position, entry);
        return;
    }
    auto value = typed_value(text, entry);
    if (!value) {
        boxes_.show(message_icon::exclamation, "nimbrel",
                    "'" + trimmed(text) + "' is no " + debug_session::width_name(entry.width) + " in " +
                        debug_session::format_name(entry.format) + ": nothing was written.");
        all_changed();
        return;
    }
    std::uint32_t address = *address_of(row);
    guarded([&] {
        // Low byte first, as the program stack keeps addresses.
        for (int count = 0; count < byte_count(entry.width); ++count) {
            model_.write_memory(data_, address + static_cast<std::uint32_t>(count),
                                (*value >> (8 * count)) & 0xFFU, 1);
        }
    });
    data_.changed();
}

void watchmodel::set_width(int row, watch_width width) {
    if (row >= 0 && row < watch_count()) {
        watch_entry entry = session_.watches()[static_cast<std::size_t>(row)];
        entry.width = width;
        session_.replace_watch(static_cast<std::size_t>(row), entry);
    }
}

void watchmodel::set_format(int row, watch_format format) {
    if (row >= 0 && row < watch_count()) {
        watch_entry entry = session_.watches()[static_cast<std::size_t>(row)];
        entry.format = format;
        session_.replace_watch(static_cast<std::size_t>(row), entry);
    }
}

void watchmodel::remove(int row) {
    if (row >= 0 && row < watch_count()) {
        session_.remove_watch(static_cast<std::size_t>(row));
    }
}

void watchmodel::take_values() {
    last_.clear();
    for (int row = 0; row < watch_count(); ++row) {
        last_.push_back(value_of(row));
    }
}

void watchmodel::update(cldb::simple_subject* subject) {
    if (subject == &session_) {
        // Another list: the values start unmarked.
        beginResetModel();
        take_values();
        changed_.assign(last_.size(), false);
        endResetModel();
        return;
    }
    // Data memory was read: a value that differs from the last read is marked; when nothing differs
    // (the same read told twice) the marks stay.
    std::vector<std::optional<std::uint32_t>> before = last_;
    take_values();
    if (before != last_) {
        changed_.assign(last_.size(), false);
        for (std::size_t row = 0; row < last_.size(); ++row) {
            changed_[row] = row < before.size() && before[row] != last_[row];
        }
    }
    all_changed();
}

QVariant watchmodel::extra_data(int row, int column, int role) const {
    if (role == Qt::ForegroundRole && column == value_column && changed(row)) {
        return changed_brush();
    }
    if (role == Qt::ToolTipRole && column == type_column) {
        return QStringLiteral("byte or word, then hex, decimal or char (the context menu sets them too)");
    }
    return {};
}

Qt::Alignment watchmodel::alignment(int column) const {
    return column == value_column || column == address_column ? Qt::AlignRight : Qt::AlignLeft;
}

std::shared_ptr<document> watchdoc::open(CNimbrelApp& app, const std::string& path) {
    if (!app.model().initialised()) {
        return nullptr;
    }
    return std::make_shared<watchdoc>("watch_template", path,
                                      std::make_unique<watchmodel>(app.model(), app.session(), app.boxes()));
}

watchview::watchview(const std::shared_ptr<watchdoc>& shown, QWidget* parent)
    : target_table_view(shown, &shown->model(), parent), model_(shown->model()), menu_(new QMenu(this)) {
    setObjectName("WatchView");
    menu_->setObjectName("WatchMenu");
    QFontMetrics metrics(font());
    setColumnWidth(watchmodel::expression_column,
                   metrics.horizontalAdvance(QStringLiteral("counter_high+2")) + 16);
    setColumnWidth(watchmodel::address_column, metrics.horizontalAdvance(QStringLiteral("address")) + 16);
    setColumnWidth(watchmodel::type_column, metrics.horizontalAdvance(QStringLiteral("word decimal")) + 16);
    horizontalHeader()->setStretchLastSection(true);
    auto add = [this](const char* text, auto act) {
        QAction* action = menu_->addAction(QString::fromLatin1(text));
        connect(action, &QAction::triggered, this, [this, act] { act(menu_row_); });
        return action;
    };
    add("Byte", [this](int row) { model_.set_width(row, watch_width::byte); });
    add("Word", [this](int row) { model_.set_width(row, watch_width::word); });
    menu_->addSeparator();
    add("Hex", [this](int row) { model_.set_format(row, watch_format::hex); });
    add("Decimal", [this](int row) { model_.set_format(row, watch_format::decimal); });
    add("Char", [this](int row) { model_.set_format(row, watch_format::character); });
    menu_->addSeparator();
    add("Remove Watch", [this](int row) { model_.remove(row); });
}

void watchview::contextMenuEvent(QContextMenuEvent* event) {
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (event->reason() == QContextMenuEvent::Mouse) {
        QModelIndex under = indexAt(viewport()->mapFromGlobal(event->globalPos()));
        row = under.isValid() ? under.row() : -1;
        if (under.isValid()) {
            selectRow(row);
        }
    }
    menu_row_ = row;
    const bool on_watch = row >= 0 && row < model_.rowCount() - 1;
    for (QAction* action : menu_->actions()) {
        action->setEnabled(on_watch);
    }
    menu_->popup(event->globalPos());
    event->accept();
}

QWidget* watchview::create(CNimbrelApp&, const std::shared_ptr<document>& shown) {
    auto watches = std::dynamic_pointer_cast<watchdoc>(shown);
    return watches ? new watchview(watches) : nullptr;
}

} // namespace nimbrel
