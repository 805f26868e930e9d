// The symbols that come with a downloaded program: its symbol file beside it, else the labels of its
// listing, put into the shared record for the console words and the windows.
#pragma once

#include "engine/engine_context.h"

#include <string>

namespace cldb {

// Loads the companions of `program_file` into the record and posts notify_symbols. A missing symbol
// file is fine (the listing's labels, or an empty table, take its place) and prints nothing; a symbol
// file that cannot be read whole is reported on the console ("pload: FILE(LINE): problem") and the
// listing's labels are used instead.
void load_program_symbols(engine_context& context, const std::string& program_file);

} // namespace cldb
