// The typed keys of a persistent tree: each binds one field of a model object and renders it as one
// entry or one indexed group.
#pragma once

#include "config/persistent_tree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The 44-byte window placement record: length, flags, show command, minimised position, maximised
// position and normal rectangle, as 32-bit values in this order.
struct window_placement {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t show_command = 0;
    int32_t min_x = 0, min_y = 0;
    int32_t max_x = 0, max_y = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    static constexpr size_t size = 44;
    std::array<uint8_t, size> to_bytes() const;
    static window_placement from_bytes(const std::array<uint8_t, size>& bytes);
    bool operator==(const window_placement&) const = default;
};

// A rectangle of four signed 32-bit values (16 bytes).
struct rectangle {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    static constexpr size_t size = 16;
    std::array<uint8_t, size> to_bytes() const;
    static rectangle from_bytes(const std::array<uint8_t, size>& bytes);
    bool operator==(const rectangle&) const = default;
};

// Each byte becomes two letters: "A" plus its low four bits, then "A" plus its high four bits.
std::string letter_pair_encode(const uint8_t* bytes, size_t count);
// Fills at most count bytes from the pairs of the text; bytes the text does not reach become 0.
void letter_pair_decode(const std::string& text, uint8_t* bytes, size_t count);

// "0x"-prefixed hexadecimal of at most four digits, else decimal of at most four characters; false
// (and the value untouched) when neither finds a number.
bool read_hexint(const std::string& text, int32_t& value);

class persistent_hexint_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              int32_t* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override;
    void set(int32_t value) { *field_ = value; }

private:
    int32_t* field_ = nullptr;
};

class persistent_string_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::string* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override { *field_ = text; }
    void set(const std::string& value) { *field_ = value; }

private:
    std::string* field_ = nullptr;
};

// A string key whose written value may come from a getter (for values computed when writing).
class persistent_CString_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::string* field);
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::function<std::string()> getter);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override;
    void set(const std::string& value) { set_from_text(value); }

private:
    std::string value() const;
    std::string* field_ = nullptr;
    std::function<std::string()> getter_;
};

class persistent_bool_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent, bool* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override { *field_ = text == "true"; }
    void set(bool value) { *field_ = value; }

private:
    bool* field_ = nullptr;
};

// Reading appends each item to the list; the list is not emptied first.
class persistent_string_list_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::vector<std::string>* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void read_group(const std::vector<ptree_text_node*>& items) override;
    void set(const std::vector<std::string>& value) { *field_ = value; }

private:
    std::vector<std::string>* field_ = nullptr;
};

class persistent_string_map_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::map<std::string, std::string>* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void read_group(const std::vector<ptree_text_node*>& items) override;
    void set(const std::map<std::string, std::string>& value) { *field_ = value; }

private:
    std::map<std::string, std::string>* field_ = nullptr;
};

// Each mapped list is written joined with "," and read back split at ",".
class persistent_string_vector_map_type : public persistent_node_type {
public:
    using map_type = std::map<std::string, std::vector<std::string>>;
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              map_type* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void read_group(const std::vector<ptree_text_node*>& items) override;
    void set(const map_type& value) { *field_ = value; }

private:
    map_type* field_ = nullptr;
};

class persistent_WINDOWPLACEMENT_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              window_placement* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override;
    void set(const window_placement& value) { *field_ = value; }

private:
    window_placement* field_ = nullptr;
};

class persistent_CRect_type : public persistent_node_type {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              rectangle* field);
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void set_from_text(const std::string& text) override;
    void set(const rectangle& value) { *field_ = value; }

private:
    rectangle* field_ = nullptr;
};

// Splits at every "," (empty pieces kept); an empty text gives an empty list, as an empty list is written.
std::vector<std::string> split_at_commas(const std::string& text);
std::string join_with_commas(const std::vector<std::string>& parts);
