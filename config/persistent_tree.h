// The binding layer: persistent trees whose typed nodes point into model objects; a tree reads its
// fields from a text document and builds document sections from the fields' current values.
#pragma once

#include "base/simple_subject.h"
#include "config/ptree_text.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class persistent_object_type;
class persistent_tree;

// Every persistent object created for one load or one save; destroying it destroys them all.
class persistent_registry {
public:
    persistent_registry() = default;
    persistent_registry(const persistent_registry&) = delete;
    persistent_registry& operator=(const persistent_registry&) = delete;
    ~persistent_registry();

    template <class T, class... Args>
    T* create(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = object.get();
        objects_.push_back(std::move(object));
        return raw;
    }
    size_t size() const { return objects_.size(); }

private:
    std::vector<std::unique_ptr<persistent_object_type>> objects_;
};

class persistent_object_type {
public:
    virtual ~persistent_object_type() = default;
    virtual void init(persistent_registry* registry, const std::string& name, persistent_tree* parent);
    virtual std::string to_text() const { return {}; }
    virtual ptree_text_node* to_text_node(ptree_text_document& /*document*/, ptree_text_node* /*parent*/) {
        return nullptr;
    }
    virtual void read(persistent_registry& /*registry*/, ptree_text_node* /*node*/) {}

    const std::string& name() const { return name_; }
    persistent_tree* parent() const { return parent_; }
    persistent_registry* registry() const { return registry_; }

protected:
    persistent_registry* registry_ = nullptr;
    std::string name_;
    persistent_tree* parent_ = nullptr;
};

// One key of a section.
class persistent_node_type : public persistent_object_type {
public:
    void read_entry_dispatch(ptree_text_node* entry) { read_entry(entry); }
    void read_group_dispatch(const std::vector<ptree_text_node*>& items) { read_group(items); }
    virtual void read_entry(ptree_text_node* entry) { set_from_text(entry->value); }
    virtual void read_group(const std::vector<ptree_text_node*>& /*items*/) {}
    virtual void set_from_text(const std::string& /*text*/) {}
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent) {
        init(registry, name, parent);
    }

protected:
    // Stores the three and enters the node in the parent tree's node map.
    void bind_to_tree(persistent_registry* registry, const std::string& name, persistent_tree* parent);
};

class persistent_tree : public persistent_object_type, public cldb::simple_subject {
public:
    std::string to_text() const override;
    ptree_text_node* to_text_node(ptree_text_document& document, ptree_text_node* parent) override;
    void read(persistent_registry& registry, ptree_text_node* root) override;

    virtual void add_subtree(persistent_tree* tree);
    virtual void add_node(persistent_node_type* node);
    virtual void set_value(const std::string& key, const std::string& text);
    virtual void read_entry(ptree_text_node* entry);
    virtual persistent_tree* find_subtree(const std::string& name) const;
    virtual void init_with_parent(persistent_registry* registry, const std::string& name,
                                  persistent_tree* parent);
    // Trees that mirror live windows take their current state here before they are written.
    virtual void capture() {}
    // Throws Errorclass code 2 with the file name when the file cannot be opened.
    virtual void load_file(persistent_registry& registry, const std::string& file_name,
                           const std::string& base_path = {});

    // The dotted path: the parents' names and the own name joined by ".".
    std::string path() const;
    const std::map<std::string, persistent_tree*>& subtrees() const { return subtrees_; }
    const std::map<std::string, persistent_node_type*>& nodes() const { return nodes_; }

protected:
    // Reads the section's entries and the subtrees without capture or lookup (for overriding reads).
    void read_section(persistent_registry& registry, ptree_text_node* root, ptree_text_node* section);

    std::map<std::string, persistent_tree*> subtrees_;
    std::map<std::string, persistent_node_type*> nodes_;
};
