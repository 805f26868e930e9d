// The text document of the configuration files: sections, entries and indexed groups parsed from text,
// addressed by dotted paths, merged with another document and written back.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ptree_text_document;

enum ptree_node_kind : int32_t {
    node_fresh = 0,
    node_entry = 1,
    node_indexed_group = 2,
    node_section = 3,
};

struct ptree_text_node {
    ptree_text_document* document = nullptr;
    std::string name;
    int32_t index = -1; // numeric value of an item's index when it was written as a number
    std::string value;
    int32_t kind = node_fresh;
    ptree_text_node* parent = nullptr;
    // A section's entries and groups, or a group's items: by name and in document order.
    std::map<std::string, ptree_text_node*> children_by_name;
    std::vector<ptree_text_node*> children;
    std::map<std::string, ptree_text_node*> subsections_by_name;
    std::vector<ptree_text_node*> subsections;

    std::string path() const;
    ptree_text_node* child(const std::string& child_name) const;
    ptree_text_node* subsection(const std::string& section_name) const;

    // New names go to the end; an entry of a known name replaces the older one and moves to the end;
    // a group of a known name is merged into the existing group.
    void add_child(ptree_text_node* node);
    // A subsection of a known name replaces the older one, and the new one goes to the end.
    void add_subsection(ptree_text_node* node);
};

// Section headers nesting deeper than this are ignored like other malformed lines.
inline constexpr long max_section_depth = 256;

// Owns every node made for it; nodes live exactly as long as their document.
class ptree_text_document {
public:
    ptree_text_document();
    ptree_text_document(const ptree_text_document&) = delete;
    ptree_text_document& operator=(const ptree_text_document&) = delete;

    ptree_text_node* root() const { return root_; }
    ptree_text_node* create_node(std::string name, int32_t kind, std::string value = {});
    // A deep copy of a node (of any document) owned by this document, not yet attached.
    ptree_text_node* copy_of(const ptree_text_node* node);

    // Builds the tree from text; the base path is prepended to every section header.
    ptree_text_node* parse(std::istream& input, const std::string& base_path = {});

private:
    std::vector<std::unique_ptr<ptree_text_node>> nodes_;
    ptree_text_node* root_;
};

// The text form of a node and everything below it.
std::string render(const ptree_text_node* node);

// Dotted-path access from a root section.
ptree_text_node* find(ptree_text_node* root, std::string_view dotted_path);
ptree_text_node* ensure(ptree_text_node* root, std::string_view dotted_path);
void set(ptree_text_node* root, std::string_view dotted_path, const std::string& key,
         const std::string& value);

// Merges the children and subsections of source into target (copies are made in target's document).
void merge(ptree_text_node* target, const ptree_text_node* source);

// Writes render(root) to the file through a temporary file in the same folder, so the old file stays
// whole when writing fails; throws Errorclass with the system's error number.
void write(const ptree_text_document& document, const std::string& file_name);

// C integer-literal reading: "0x" hexadecimal, a leading "0" octal, otherwise decimal.
int32_t integer_from_literal(const std::string& text);
