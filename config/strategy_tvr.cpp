/*
 * Adapts path-list access onto a ptree_text_document: each call joins the names with "." and goes
 * through find, ensure or set on the root, returning 1 on success and 0 for an empty path or a
 * missing section. The constructor loads the file only when it passes the size bound and opens;
 * otherwise root_ stays the empty document's root and file_was_read_ stays false.
 */
#include "config/strategy_tvr.h"

#include "config/file_limits.h"

#include <fstream>

// root_ can use document_ here because document_ is declared before root_ and so is constructed
// first.
StrategyTVR::StrategyTVR(std::string file_name) : file_name_(std::move(file_name)), root_(document_.root()) {
    // Only a regular file within the bound is read; anything else counts as no file.
    if (!file_limits::problem(file_name_, file_limits::workspace_bytes).empty())
        return;
    std::ifstream input(file_name_, std::ios::binary);
    if (input) {
        // The node parse returns becomes the root for every later call.
        root_ = document_.parse(input);
        file_was_read_ = true;
    }
}

std::string StrategyTVR::joined(const std::vector<std::string>& path) {
    std::string text;
    // The list {"a", "b"} gives "a.b"; an empty list, or a single empty name, gives "", which
    // every caller treats as failure.
    for (size_t i = 0; i < path.size(); ++i)
        text += (i ? separator : "") + path[i];
    return text;
}

int StrategyTVR::create_section(const std::vector<std::string>& path) {
    const std::string dotted = joined(path);
    if (dotted.empty())
        return 0;
    ensure(root_, dotted);
    return 1;
}

int StrategyTVR::write_key(const std::vector<std::string>& path, const std::string& key,
                           const std::string& value) {
    const std::string dotted = joined(path);
    if (dotted.empty())
        return 0;
    set(root_, dotted, key, value);
    return 1;
}

int StrategyTVR::write_children(const std::vector<std::string>& path,
                                const std::vector<std::string>& children) {
    const std::string dotted = joined(path);
    if (dotted.empty())
        return 0;
    for (size_t n = 0; n < children.size(); ++n)
        set(root_, dotted, child_prefix + std::to_string(n + 1), children[n]);
    return 1;
}

int StrategyTVR::read(const std::vector<std::string>& path, std::vector<std::string>& children,
                      std::vector<std::string>& keys, std::vector<std::string>& values) {
    children.clear();
    keys.clear();
    values.clear();
    const std::string dotted = joined(path);
    if (dotted.empty())
        return 0;
    const ptree_text_node* section = find(root_, dotted);
    if (!section)
        return 0;
    for (const ptree_text_node* child : section->children) {
        // Only the first nine characters, the length of "ptn_Child", are compared, so any name
        // starting with it counts as a child whatever follows.
        if (child->name.compare(0, 9, child_prefix) == 0) {
            children.push_back(child->value);
        } else {
            keys.push_back(child->name);
            values.push_back(child->value);
        }
    }
    return 1;
}

int StrategyTVR::release(std::vector<std::string>& list) {
    // Always returns 0 after emptying the list.
    list.clear();
    return 0;
}

// The :: selects the free write from ptree_text.h instead of calling this member again.
void StrategyTVR::write(const std::string& file_name) const {
    ::write(document_, file_name);
}
