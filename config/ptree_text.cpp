/*
 * Reads a line-based configuration text into a tree of nodes owned by one document, and renders
 * such a tree back to text. parse walks the input line by line: a "[a.b]" header moves the current
 * section through ensure, a "key(index)=value" line adds an item to an indexed group, and a
 * "key=value" line adds an entry to the current section. Each node keeps an ordered list and a
 * name map of its children and subsections, and add_child and add_subsection keep the two in step.
 * A second node of the same name replaces the first, except that two indexed groups are merged.
 * find, ensure, set and merge address sections by dotted path, and write passes the rendered root
 * to replace_file_contents.
 */
#include "config/ptree_text.h"

#include "config/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex.h>

namespace {

// The two line patterns, compiled once for the program. regexec reports the spans of the
// parenthesised sub-matches, which is all the parser needs.
class line_patterns {
public:
    line_patterns() {
        // The key may contain neither "=" nor "(", and spaces are allowed around the "=". For
        // example, "color(3) = red" captures "color", "3" and "red".
        indexed_ok_ = ::regcomp(&indexed_, "^([^=(]+)\\(([^)]*)\\) *= *(.*)", REG_EXTENDED) == 0;
        // The key runs up to the first "=", and no trimming is done. So "a=b=c" gives "a" and
        // "b=c", and "a = b" gives "a " and " b".
        entry_ok_ = ::regcomp(&entry_, "^([^=]+)=(.*)", REG_EXTENDED) == 0;
        // A failed compile leaves its flag false, so that pattern never matches and its lines are
        // skipped.
        if (!indexed_ok_ || !entry_ok_)
            std::cerr << "regcomp() error\n";
    }
    ~line_patterns() {
        if (indexed_ok_)
            ::regfree(&indexed_);
        if (entry_ok_)
            ::regfree(&entry_);
    }
    // The captured parts, from the first up to the first that is empty or did not match.
    bool match_indexed(const std::string& line, std::vector<std::string>& parts) const {
        return indexed_ok_ && match(indexed_, line, parts);
    }
    bool match_entry(const std::string& line, std::vector<std::string>& parts) const {
        return entry_ok_ && match(entry_, line, parts);
    }

private:
    static bool match(const regex_t& pattern, const std::string& line, std::vector<std::string>& parts) {
        // Span 0 is the whole match, so the captured parts start at span 1.
        regmatch_t spans[10];
        parts.clear();
        if (::regexec(&pattern, line.c_str(), 10, spans, 0) != 0)
            return false;
        for (int i = 1; i < 10; ++i) {
            // An empty capture ends the parts. "k()=v" yields only "k", which parse then skips,
            // and "k(1)=" yields "k" and "1", so parse supplies an empty value.
            if (spans[i].rm_so < 0 || spans[i].rm_eo <= spans[i].rm_so)
                break;
            parts.push_back(line.substr(static_cast<size_t>(spans[i].rm_so),
                                        static_cast<size_t>(spans[i].rm_eo - spans[i].rm_so)));
        }
        return true;
    }

    regex_t indexed_{};
    regex_t entry_{};
    bool indexed_ok_ = false;
    bool entry_ok_ = false;
};

const line_patterns& patterns() {
    // The patterns are compiled on first use, and C++ initialises the static only once.
    static const line_patterns compiled;
    return compiled;
}

std::string hex_item_name(int32_t number) {
    char buffer[16];
    // The width of four is a minimum. 300 gives "0x012c", while -1, cast to unsigned, gives
    // "0xffffffff".
    std::snprintf(buffer, sizeof buffer, "0x%04x", static_cast<unsigned>(number));
    return buffer;
}

void remove_from(std::vector<ptree_text_node*>& list, ptree_text_node* node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

// Union of two groups keyed by item name; the existing item's value stays; items end up in name order.
void merge_group(ptree_text_node* existing, const ptree_text_node* incoming) {
    for (const ptree_text_node* item : incoming->children) {
        if (existing->children_by_name.count(item->name))
            continue;
        // The copy is made in the existing group's document, so the merged group never points at
        // nodes of the incoming tree.
        ptree_text_node* copy = existing->document->copy_of(item);
        copy->parent = existing;
        existing->children_by_name[copy->name] = copy;
        existing->children.push_back(copy);
    }
    existing->children.clear();
    for (const auto& [name, item] : existing->children_by_name)
        existing->children.push_back(item);
}

// Each dot splits, so "a..b" yields an empty middle component. An empty path yields none, so find
// and ensure return the root itself.
std::vector<std::string> split_path(std::string_view dotted_path) {
    std::vector<std::string> components;
    if (dotted_path.empty())
        return components;
    size_t start = 0;
    while (true) {
        const size_t dot = dotted_path.find('.', start);
        components.emplace_back(
            dotted_path.substr(start, dot == std::string_view::npos ? dotted_path.npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return components;
}

} // namespace

// Base 0 reads "0x1f" as hex, "010" as octal 8 and anything else as decimal. Parsing stops at the
// first non-digit, so "12abc" gives 12.
int32_t integer_from_literal(const std::string& text) {
    return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 0));
}

// The root has an empty name, so its direct subsections have their bare names as paths rather than
// ".name".
std::string ptree_text_node::path() const {
    if (!parent)
        return name;
    const std::string parent_path = parent->path();
    return parent_path.empty() ? name : parent_path + "." + name;
}

ptree_text_node* ptree_text_node::child(const std::string& child_name) const {
    const auto found = children_by_name.find(child_name);
    return found == children_by_name.end() ? nullptr : found->second;
}

ptree_text_node* ptree_text_node::subsection(const std::string& section_name) const {
    const auto found = subsections_by_name.find(section_name);
    return found == subsections_by_name.end() ? nullptr : found->second;
}

void ptree_text_node::add_child(ptree_text_node* node) {
    ptree_text_node* existing = child(node->name);
    // In every other collision the old node is only detached. The document still owns it, so
    // pointers to it stay valid.
    if (existing && existing->kind == node_indexed_group && node->kind == node_indexed_group) {
        merge_group(existing, node);
        return;
    }
    if (existing) {
        remove_from(children, existing);
        existing->parent = nullptr;
    }
    node->parent = this;
    children_by_name[node->name] = node;
    children.push_back(node);
}

void ptree_text_node::add_subsection(ptree_text_node* node) {
    if (ptree_text_node* existing = subsection(node->name)) {
        remove_from(subsections, existing);
        existing->parent = nullptr;
    }
    node->parent = this;
    subsections_by_name[node->name] = node;
    subsections.push_back(node);
}

// The root has an empty name, so render writes no header for it and paths begin below it.
ptree_text_document::ptree_text_document() : root_(create_node({}, node_section)) {}

// Nodes are held by unique_ptr, so a returned pointer stays valid for the document's lifetime even
// as the vector grows.
ptree_text_node* ptree_text_document::create_node(std::string name, int32_t kind, std::string value) {
    auto node = std::make_unique<ptree_text_node>();
    node->document = this;
    node->name = std::move(name);
    node->kind = kind;
    node->value = std::move(value);
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

ptree_text_node* ptree_text_document::copy_of(const ptree_text_node* node) {
    ptree_text_node* copy = create_node(node->name, node->kind, node->value);
    copy->index = node->index;
    // Children are linked directly, not through add_child, so the copy keeps exactly the source's
    // children and their order.
    for (const ptree_text_node* child : node->children) {
        ptree_text_node* child_copy = copy_of(child);
        child_copy->parent = copy;
        copy->children_by_name[child_copy->name] = child_copy;
        copy->children.push_back(child_copy);
    }
    for (const ptree_text_node* section : node->subsections)
        copy->add_subsection(copy_of(section));
    return copy;
}

ptree_text_node* ptree_text_document::parse(std::istream& input, const std::string& base_path) {
    // Every header is placed below base_path. With an empty base_path, headers name sections from
    // the root.
    ptree_text_node* current = ensure(root_, base_path);
    std::vector<std::string> parts;
    std::string raw;
    while (std::getline(input, raw, '\n')) {
        // A final line without its line feed is not read.
        if (input.eof())
            break;
        // A NUL ends the line's text; carriage returns are dropped wherever they stand.
        std::string line;
        for (char c : raw) {
            if (c == '\0')
                break;
            if (c != '\r')
                line += c;
        }
        if (line.empty() || line[0] == '#')
            continue;
        // "[]" is too short to be a header. It holds no "=", so it matches neither pattern and is
        // ignored.
        if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            // Sections are walked recursively; an absurdly deep header is a malformed line.
            if (std::count(name.begin(), name.end(), '.') >= max_section_depth)
                continue;
            // A header with an empty name in its dotted path names a section no header can name again
            // (rendering would drop the header and move its entries into the section before it):
            // its entries are read into a section of their own that belongs to nothing.
            const std::string full = base_path.empty() ? name : base_path + "." + name;
            if (full.front() == '.' || full.back() == '.' || full.find("..") != std::string::npos) {
                current = create_node({}, node_section);
                continue;
            }
            current = ensure(root_, full);
            continue;
        }
        if (patterns().match_indexed(line, parts)) {
            if (parts.size() < 2)
                continue; // an empty index names no item
            const std::string& key = parts[0];
            ptree_text_node* group = current->child(key);
            // A plain entry with the same key is replaced by the new group when add_child finds
            // the name taken.
            if (!group || group->kind != node_indexed_group) {
                group = create_node(key, node_indexed_group);
                current->add_child(group);
            }
            ptree_text_node* item = create_node(parts[1], node_entry, parts.size() > 2 ? parts[2] : "");
            // Indices that start with a digit are normalised, so "3", "03" and "0x3" all become
            // "0x0003" and name the same item. A later line of those then replaces the earlier
            // item. Other indices, such as "red", keep their text.
            if (parts[1][0] >= '0' && parts[1][0] <= '9') {
                item->index = integer_from_literal(parts[1]);
                item->name = hex_item_name(item->index);
            }
            group->add_child(item);
        } else if (patterns().match_entry(line, parts)) {
            // A line with no "=", or one starting with "=", matches neither pattern and is
            // dropped.
            current->add_child(create_node(parts[0], node_entry, parts.size() > 1 ? parts[1] : ""));
        }
    }
    return root_;
}

std::string render(const ptree_text_node* node) {
    std::string text;
    switch (node->kind) {
    case node_entry:
        return node->name + "=" + node->value;
    case node_indexed_group:
        // Each item line already ends with a line feed, and the section adds another after the
        // group. parse skips the blank line this leaves.
        for (const ptree_text_node* item : node->children)
            text += node->name + "(" + item->name + ")=" + item->value + "\n";
        return text;
    case node_section: {
        const std::string path = node->path();
        if (!path.empty())
            text += "[" + path + "]\n";
        for (const ptree_text_node* child : node->children)
            text += render(child) + "\n";
        for (const ptree_text_node* section : node->subsections)
            text += render(section);
        return text;
    }
    default:
        return "yous got an unknown thingy here\n";
    }
}

// This never creates sections: any missing component gives nullptr.
ptree_text_node* find(ptree_text_node* root, std::string_view dotted_path) {
    ptree_text_node* node = root;
    for (const std::string& component : split_path(dotted_path)) {
        node = node->subsection(component);
        if (!node)
            return nullptr;
    }
    return node;
}

ptree_text_node* ensure(ptree_text_node* root, std::string_view dotted_path) {
    ptree_text_node* node = root;
    for (const std::string& component : split_path(dotted_path)) {
        ptree_text_node* next = node->subsection(component);
        if (!next) {
            // New sections are created in the root's document, whichever node is being extended.
            next = root->document->create_node(component, node_section);
            node->add_subsection(next);
        }
        node = next;
    }
    return node;
}

void set(ptree_text_node* root, std::string_view dotted_path, const std::string& key,
         const std::string& value) {
    ptree_text_node* section = ensure(root, dotted_path);
    // An existing child named key is replaced by the new entry, even when that child is an indexed
    // group.
    section->add_child(root->document->create_node(key, node_entry, value));
}

void merge(ptree_text_node* target, const ptree_text_node* source) {
    // Copies go through add_child, so copied groups merge with same-named groups and other
    // same-named children are replaced. Sections present on both sides are merged recursively
    // rather than replaced.
    for (const ptree_text_node* child : source->children)
        target->add_child(target->document->copy_of(child));
    for (const ptree_text_node* section : source->subsections) {
        if (ptree_text_node* existing = target->subsection(section->name))
            merge(existing, section);
        else
            target->add_subsection(target->document->copy_of(section));
    }
}

void write(const ptree_text_document& document, const std::string& file_name) {
    replace_file_contents(file_name, render(document.root()));
}
