/*
 * Saves and restores a debug_session under the layout section's "Debugging" subsection. Writing
 * builds the subsection in a scratch document and then adds a copy of it to the target document.
 * Reading clears the session first, then fills it from the entries found at "<layout>.Debugging".
 */
#include "frontend/layout/debug_session_keys.h"

#include "config/layout_trees.h"
#include "config/ptree_text.h"
#include "frontend/views/debug_session.h"

#include <string_view>

namespace nimbrel {

namespace {

constexpr const char* disabled_key = "DisabledBreakpoints";
constexpr std::string_view watch_prefix = "Watch";

} // namespace

void write_debug_session(const debug_session& session, ptree_text_document& document) {
    ptree_text_document built;
    ptree_text_node* section = built.create_node(debugging_section_name, node_section);
    section->add_child(built.create_node(disabled_key, node_entry, session.disabled_text()));
    // Watches are numbered from 1 in list order: Watch1, Watch2, and so on.
    int number = 0;
    for (const watch_entry& entry : session.watches()) {
        section->add_child(built.create_node(std::string(watch_prefix) + std::to_string(++number), node_entry,
                                             debug_session::watch_text(entry)));
    }
    // The section belongs to the scratch document `built`, so a copy of it made by the target
    // document is what gets added.
    ensure(document.root(), layout_section_name)->add_subsection(document.copy_of(section));
}

void read_debug_session(debug_session& session, const ptree_text_node* root) {
    // Cleared first, so a null root or a missing subsection leaves both lists empty.
    session.clear();
    ptree_text_node* section = root ? find(const_cast<ptree_text_node*>(root),
                                           std::string(layout_section_name) + "." + debugging_section_name)
                                    : nullptr;
    if (!section) {
        return;
    }
    for (const ptree_text_node* entry : section->children) {
        if (entry->name == disabled_key) {
            session.set_disabled_text(entry->value);
        } else if (std::string_view(entry->name).substr(0, watch_prefix.size()) == watch_prefix) {
            if (auto watch = debug_session::parse_watch(entry->value)) {
                session.add_watch(*watch);
            }
        }
    }
}

} // namespace nimbrel
