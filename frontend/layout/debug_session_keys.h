// The debugging state a workspace keeps beside its windows: the disabled breakpoints and the watch list,
// in the layout section's "Debugging" subsection.
#pragma once

#include <string>

class StrategyTVR;
struct ptree_text_node;
class ptree_text_document;

namespace nimbrel {

class debug_session;

inline constexpr const char* debugging_section_name = "Debugging";

// Replaces the subsection of an earlier save, so watches removed since are not read again.
void write_debug_session(const debug_session& session, ptree_text_document& document);
// Takes both lists from the file; a file without the subsection leaves them empty. Entries that cannot
// be understood are skipped.
void read_debug_session(debug_session& session, const ptree_text_node* root);

} // namespace nimbrel
