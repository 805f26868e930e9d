/*
 * Turns bound fields into text and back. Each persistent_*_type is bound to a tree by name and to
 * a field (or, for CString, to a getter). It writes "name=value" as a line through to_text or as
 * an entry node through to_text_node, and takes values back through set_from_text or read_group.
 * Lists and maps become indexed groups written as "Name(item)=value", with vectors joined by
 * commas. Window placements and rectangles are laid out as little-endian 32-bit words and stored
 * as letter pairs. Numbers are written by hex4 and read by read_hexint.
 */
#include "config/persistent_nodes.h"

#include <cctype>
#include <cstdio>

namespace {

// This gives at least four hex digits and more when needed: 5 becomes "0x0005" and 0x12345 becomes
// "0x12345". A negative value prints as its unsigned 32-bit form, so -1 becomes "0xffffffff".
std::string hex4(int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(value));
    return buffer;
}

// Little-endian: 0x12345678 is written as the bytes 78 56 34 12, and get32 reads them back in the
// same order.
void put32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Returns -1 for anything that is not a hex digit; scan_number also stops at a digit at or above
// its base, such as 'a' in decimal.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads like a scanf conversion of the given width: leading white space is skipped, then an optional
// sign and digits, sign and digits together at most width characters.
bool scan_number(const std::string& text, size_t position, int base, size_t width, int32_t& value) {
    // Leading white space is skipped and does not count toward the width.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    bool negative = false;
    size_t used = 0;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
        ++used;
    }
    int64_t number = 0;
    bool any = false;
    // The sign counts toward the width, so with width 4 the text "-1234" gives -123 and "12345"
    // gives 1234, with the rest left unread.
    while (used < width && position < text.size()) {
        const int digit = hex_digit(text[position]);
        if (digit < 0 || digit >= base)
            break;
        // At most width digits are taken, so with width 4 the number stays below 0x10000 and
        // cannot overflow int64_t.
        number = number * base + digit;
        any = true;
        ++position;
        ++used;
    }
    // A sign alone, or no digits at all, fails and leaves value untouched, so the caller's field
    // keeps its old value.
    if (!any)
        return false;
    value = static_cast<int32_t>(negative ? -number : number);
    return true;
}

ptree_text_node* add_entry(ptree_text_document& document, ptree_text_node* parent, const std::string& name,
                           const std::string& value) {
    // Without a parent the entry is created but left for the caller to attach.
    ptree_text_node* entry = document.create_node(name, node_entry, value);
    if (parent)
        parent->add_child(entry);
    return entry;
}

// A group node built from (item name, value) pairs; the caller attaches it.
ptree_text_node* make_group(ptree_text_document& document, const std::string& name) {
    return document.create_node(name, node_indexed_group);
}

void add_item(ptree_text_document& document, ptree_text_node* group, const std::string& item_name,
              const std::string& value, int32_t index = -1) {
    ptree_text_node* item = document.create_node(item_name, node_entry, value);
    // An index of -1 marks an item with no position; string lists pass their position here.
    item->index = index;
    group->add_child(item);
}

ptree_text_node* attach(ptree_text_node* parent, ptree_text_node* group) {
    if (parent)
        parent->add_child(group);
    return group;
}

// "%s(%s)=%s\n" per pair, the last line without its line feed.
template <class Pairs, class Item>
std::string group_text(const std::string& name, const Pairs& pairs, Item item) {
    std::string text;
    for (const auto& pair : pairs) {
        if (!text.empty())
            text += "\n";
        const auto [item_name, value] = item(pair);
        text += name + "(" + item_name + ")=" + value;
    }
    return text;
}

} // namespace

std::array<uint8_t, window_placement::size> window_placement::to_bytes() const {
    std::array<uint8_t, size> bytes{};
    // The eleven words fill the first 44 bytes in this order. Signed coordinates are stored as
    // their two's-complement bit patterns.
    const uint32_t values[11] = {length,          flags,           show_command,    uint32_t(min_x),
                                 uint32_t(min_y), uint32_t(max_x), uint32_t(max_y), uint32_t(left),
                                 uint32_t(top),   uint32_t(right), uint32_t(bottom)};
    for (int i = 0; i < 11; ++i)
        put32(bytes.data() + 4 * i, values[i]);
    return bytes;
}

window_placement window_placement::from_bytes(const std::array<uint8_t, size>& bytes) {
    window_placement record;
    record.length = get32(&bytes[0]);
    record.flags = get32(&bytes[4]);
    record.show_command = get32(&bytes[8]);
    // Converting back to int32_t restores negative coordinates: the bytes FF FF FF FF give -1.
    record.min_x = int32_t(get32(&bytes[12]));
    record.min_y = int32_t(get32(&bytes[16]));
    record.max_x = int32_t(get32(&bytes[20]));
    record.max_y = int32_t(get32(&bytes[24]));
    record.left = int32_t(get32(&bytes[28]));
    record.top = int32_t(get32(&bytes[32]));
    record.right = int32_t(get32(&bytes[36]));
    record.bottom = int32_t(get32(&bytes[40]));
    return record;
}

// Left, top, right and bottom are stored as four little-endian words, 16 bytes in all.
std::array<uint8_t, rectangle::size> rectangle::to_bytes() const {
    std::array<uint8_t, size> bytes{};
    put32(&bytes[0], uint32_t(left));
    put32(&bytes[4], uint32_t(top));
    put32(&bytes[8], uint32_t(right));
    put32(&bytes[12], uint32_t(bottom));
    return bytes;
}

rectangle rectangle::from_bytes(const std::array<uint8_t, size>& bytes) {
    return {int32_t(get32(&bytes[0])), int32_t(get32(&bytes[4])), int32_t(get32(&bytes[8])),
            int32_t(get32(&bytes[12]))};
}

// Each byte becomes two letters, low nibble first, each written as 'A' plus the nibble. The byte
// 0x3A gives "KD" (A+10, then A+3), so the output uses only the letters A to P and its length is
// twice the byte count.
std::string letter_pair_encode(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text += char('A' + (bytes[i] & 0x0F));
        text += char('A' + (bytes[i] >> 4));
    }
    return text;
}

void letter_pair_decode(const std::string& text, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // When the text is too short for this pair, the byte becomes zero, so a truncated text
        // decodes its leading bytes and zeroes the rest.
        if (2 * i + 1 >= text.size()) {
            bytes[i] = 0;
            continue;
        }
        // This is the inverse of the encoding: "KD" gives 10 + 16 * 3 = 58, which is 0x3A.
        const int low = static_cast<unsigned char>(text[2 * i]) - 'A';
        const int high = static_cast<unsigned char>(text[2 * i + 1]) - 'A';
        bytes[i] = static_cast<uint8_t>(low + 16 * high);
    }
}

bool read_hexint(const std::string& text, int32_t& value) {
    // A "0x" prefix selects hex read from position 2; otherwise the text is read as decimal.
    // Either way at most four characters are read: "0x0005" gives 5, and "123456" gives 1234.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return scan_number(text, 2, 16, 4, value);
    return scan_number(text, 0, 10, 4, value);
}

std::vector<std::string> split_at_commas(const std::string& text) {
    std::vector<std::string> parts;
    // Empty text gives no parts. "a,,b" gives three parts with an empty middle one, and "a," gives
    // "a" followed by an empty string.
    if (text.empty())
        return parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::string join_with_commas(const std::vector<std::string>& parts) {
    std::string text;
    // For any other list, split_at_commas gives back the same parts, but a list holding one empty
    // string joins to "" and reads back as no parts.
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "," : "") + parts[i];
    return text;
}

// hex-int

void persistent_hexint_type::bind(persistent_registry* registry, const std::string& name,
                                  persistent_tree* parent, int32_t* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_hexint_type::to_text() const {
    // hex4 is used for both forms, so a value written here is read back by read_hexint as long as
    // it has at most four hex digits.
    return name_ + "=" + hex4(*field_);
}
ptree_text_node* persistent_hexint_type::to_text_node(ptree_text_document& document,
                                                      ptree_text_node* parent) {
    return add_entry(document, parent, name_, hex4(*field_));
}
void persistent_hexint_type::set_from_text(const std::string& text) {
    // Text that does not parse leaves the field unchanged, because scan_number writes only on
    // success.
    read_hexint(text, *field_);
}

// string

void persistent_string_type::bind(persistent_registry* registry, const std::string& name,
                                  persistent_tree* parent, std::string* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_string_type::to_text() const {
    return name_ + "=" + *field_;
}
ptree_text_node* persistent_string_type::to_text_node(ptree_text_document& document,
                                                      ptree_text_node* parent) {
    return add_entry(document, parent, name_, *field_);
}

// CString

void persistent_CString_type::bind(persistent_registry* registry, const std::string& name,
                                   persistent_tree* parent, std::string* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
void persistent_CString_type::bind(persistent_registry* registry, const std::string& name,
                                   persistent_tree* parent, std::function<std::string()> getter) {
    bind_to_tree(registry, name, parent);
    getter_ = std::move(getter);
}
std::string persistent_CString_type::value() const {
    // The getter takes precedence when both are bound; with neither bound, the value is empty.
    if (getter_)
        return getter_();
    return field_ ? *field_ : std::string();
}
std::string persistent_CString_type::to_text() const {
    return name_ + "=" + value();
}
ptree_text_node* persistent_CString_type::to_text_node(ptree_text_document& document,
                                                       ptree_text_node* parent) {
    return add_entry(document, parent, name_, value());
}
void persistent_CString_type::set_from_text(const std::string& text) {
    // With no field bound (the getter form), text that is read is dropped.
    if (field_)
        *field_ = text;
}

// bool

void persistent_bool_type::bind(persistent_registry* registry, const std::string& name,
                                persistent_tree* parent, bool* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_bool_type::to_text() const {
    // The value is written as the words "true" or "false".
    return name_ + "=" + (*field_ ? "true" : "false");
}
ptree_text_node* persistent_bool_type::to_text_node(ptree_text_document& document, ptree_text_node* parent) {
    return add_entry(document, parent, name_, *field_ ? "true" : "false");
}

// string list

void persistent_string_list_type::bind(persistent_registry* registry, const std::string& name,
                                       persistent_tree* parent, std::vector<std::string>* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_string_list_type::to_text() const {
    // Items are named by their position in hex4 form, so the third string is written as
    // "Name(0x0002)=value".
    int32_t position = 0;
    return group_text(name_, *field_, [&](const std::string& value) {
        return std::pair<std::string, std::string>(hex4(position++), value);
    });
}
ptree_text_node* persistent_string_list_type::to_text_node(ptree_text_document& document,
                                                           ptree_text_node* parent) {
    ptree_text_node* group = make_group(document, name_);
    int32_t position = 0;
    for (const std::string& value : *field_) {
        // The position is also stored as the item's index.
        add_item(document, group, hex4(position), value, position);
        ++position;
    }
    return attach(parent, group);
}
void persistent_string_list_type::read_group(const std::vector<ptree_text_node*>& items) {
    // Items are appended in order to whatever the list already holds; the list is not cleared
    // first.
    for (const ptree_text_node* item : items)
        field_->push_back(item->value);
}

// string map

void persistent_string_map_type::bind(persistent_registry* registry, const std::string& name,
                                      persistent_tree* parent, std::map<std::string, std::string>* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_string_map_type::to_text() const {
    // A std::map iterates in key order, so the lines come out sorted by key.
    return group_text(name_, *field_, [](const auto& pair) { return pair; });
}
ptree_text_node* persistent_string_map_type::to_text_node(ptree_text_document& document,
                                                          ptree_text_node* parent) {
    ptree_text_node* group = make_group(document, name_);
    for (const auto& [key, value] : *field_)
        add_item(document, group, key, value);
    return attach(parent, group);
}
void persistent_string_map_type::read_group(const std::vector<ptree_text_node*>& items) {
    // A later item with the same name replaces an earlier one.
    for (const ptree_text_node* item : items)
        (*field_)[item->name] = item->value;
}

// string vector map

void persistent_string_vector_map_type::bind(persistent_registry* registry, const std::string& name,
                                             persistent_tree* parent, map_type* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_string_vector_map_type::to_text() const {
    return group_text(name_, *field_, [](const auto& pair) {
        // Each vector is joined with commas: key "k" with {"a", "b"} is written as "Name(k)=a,b".
        return std::pair<std::string, std::string>(pair.first, join_with_commas(pair.second));
    });
}
ptree_text_node* persistent_string_vector_map_type::to_text_node(ptree_text_document& document,
                                                                 ptree_text_node* parent) {
    ptree_text_node* group = make_group(document, name_);
    for (const auto& [key, values] : *field_)
        add_item(document, group, key, join_with_commas(values));
    return attach(parent, group);
}
void persistent_string_vector_map_type::read_group(const std::vector<ptree_text_node*>& items) {
    // Every comma splits the value, so an element that itself held a comma comes back as two
    // elements.
    for (const ptree_text_node* item : items)
        (*field_)[item->name] = split_at_commas(item->value);
}

// window placement and rectangle

void persistent_WINDOWPLACEMENT_type::bind(persistent_registry* registry, const std::string& name,
                                           persistent_tree* parent, window_placement* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_WINDOWPLACEMENT_type::to_text() const {
    // The placement is stored as its bytes in letter pairs, two letters per byte.
    const auto bytes = field_->to_bytes();
    return name_ + "=" + letter_pair_encode(bytes.data(), bytes.size());
}
ptree_text_node* persistent_WINDOWPLACEMENT_type::to_text_node(ptree_text_document& document,
                                                               ptree_text_node* parent) {
    const auto bytes = field_->to_bytes();
    return add_entry(document, parent, name_, letter_pair_encode(bytes.data(), bytes.size()));
}
void persistent_WINDOWPLACEMENT_type::set_from_text(const std::string& text) {
    // The bytes start as zeros, so a short or empty text gives a record whose missing fields are
    // zero.
    std::array<uint8_t, window_placement::size> bytes{};
    letter_pair_decode(text, bytes.data(), bytes.size());
    *field_ = window_placement::from_bytes(bytes);
}

void persistent_CRect_type::bind(persistent_registry* registry, const std::string& name,
                                 persistent_tree* parent, rectangle* field) {
    bind_to_tree(registry, name, parent);
    field_ = field;
}
std::string persistent_CRect_type::to_text() const {
    const auto bytes = field_->to_bytes();
    return name_ + "=" + letter_pair_encode(bytes.data(), bytes.size());
}
ptree_text_node* persistent_CRect_type::to_text_node(ptree_text_document& document, ptree_text_node* parent) {
    const auto bytes = field_->to_bytes();
    return add_entry(document, parent, name_, letter_pair_encode(bytes.data(), bytes.size()));
}
void persistent_CRect_type::set_from_text(const std::string& text) {
    // As with the placement, a short text leaves the trailing coordinates zero.
    std::array<uint8_t, rectangle::size> bytes{};
    letter_pair_decode(text, bytes.data(), bytes.size());
    *field_ = rectangle::from_bytes(bytes);
}
