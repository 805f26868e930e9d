#include "config/persistent_tree.h"

#include "config/file_limits.h"

#include "config/errorclass.h"

#include <filesystem>
#include <fstream>

persistent_registry::~persistent_registry() {
    // Later objects may point into earlier ones; release in reverse order of creation.
    while (!objects_.empty())
        objects_.pop_back();
}

void persistent_object_type::init(persistent_registry* registry, const std::string& name,
                                  persistent_tree* parent) {
    registry_ = registry;
    name_ = name;
    parent_ = parent;
}

void persistent_node_type::bind_to_tree(persistent_registry* registry, const std::string& name,
                                        persistent_tree* parent) {
    init(registry, name, parent);
    if (parent)
        parent->add_node(this);
}

std::string persistent_tree::path() const {
    if (!parent_)
        return name_;
    const std::string parent_path = parent_->path();
    return parent_path.empty() ? name_ : parent_path + "." + name_;
}

std::string persistent_tree::to_text() const {
    const_cast<persistent_tree*>(this)->capture();
    std::string text = "[" + path() + "]\n";
    for (const auto& [key, node] : nodes_)
        text += node->to_text() + "\n";
    for (const auto& [key, tree] : subtrees_)
        text += tree->to_text();
    return text;
}

ptree_text_node* persistent_tree::to_text_node(ptree_text_document& document, ptree_text_node* parent) {
    capture();
    ptree_text_node* section = document.create_node(name_, node_section);
    if (parent)
        parent->add_subsection(section);
    for (const auto& [key, node] : nodes_)
        node->to_text_node(document, section);
    for (const auto& [key, tree] : subtrees_)
        tree->to_text_node(document, section);
    return section;
}

void persistent_tree::read(persistent_registry& registry, ptree_text_node* root) {
    // A missing section leaves this tree and every tree below it untouched.
    ptree_text_node* section = find(root, path());
    if (!section)
        return;
    read_section(registry, root, section);
}

void persistent_tree::read_section(persistent_registry& registry, ptree_text_node* root,
                                   ptree_text_node* section) {
    for (ptree_text_node* child : section->children)
        read_entry(child);
    // Reading may add subtrees (layout trees create them from the file); walk a snapshot.
    const auto subtrees = subtrees_;
    for (const auto& [key, tree] : subtrees)
        tree->read(registry, root);
}

void persistent_tree::add_subtree(persistent_tree* tree) {
    subtrees_[tree->name()] = tree;
}

void persistent_tree::add_node(persistent_node_type* node) {
    nodes_[node->name()] = node;
}

void persistent_tree::set_value(const std::string& key, const std::string& text) {
    const auto found = nodes_.find(key);
    if (found != nodes_.end())
        found->second->set_from_text(text);
}

void persistent_tree::read_entry(ptree_text_node* entry) {
    const auto found = nodes_.find(entry->name);
    if (found == nodes_.end())
        return;
    if (entry->kind == node_entry)
        found->second->set_from_text(entry->value);
    else if (entry->kind == node_indexed_group)
        found->second->read_group_dispatch(entry->children);
}

persistent_tree* persistent_tree::find_subtree(const std::string& name) const {
    const auto found = subtrees_.find(name);
    return found == subtrees_.end() ? nullptr : found->second;
}

void persistent_tree::init_with_parent(persistent_registry* registry, const std::string& name,
                                       persistent_tree* parent) {
    init(registry, name, parent);
    if (parent)
        parent->add_subtree(this);
}

void persistent_tree::load_file(persistent_registry& registry, const std::string& file_name,
                                const std::string& base_path) {
    // A device or a pipe would never end or never come, and a huge file is no configuration: only a
    // regular file within the bound is read.
    const std::string problem = file_limits::problem(file_name, file_limits::chip_file_bytes);
    if (!problem.empty() && !problem.starts_with("cannot open"))
        throw Errorclass(error_code::target_chip_configuration, problem, file_name);
    std::ifstream input(file_name, std::ios::binary);
    // A folder opens as a stream on this system but reads as nothing: it is as unreadable as a
    // missing file, not an empty configuration.
    std::error_code ignored;
    if (!input || std::filesystem::is_directory(file_name, ignored))
        throw Errorclass(error_code::file_not_found, file_name);
    ptree_text_document document;
    read(registry, document.parse(input, base_path));
}
