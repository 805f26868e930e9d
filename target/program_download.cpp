// "memory fwrite": a program image file goes to the board one MW packet per line.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "target/memory_commands.h"

namespace cldb {

int write_program_file(const std::string&, char) {
    require_connection();
    throw CldbException("program image files cannot be read by this build yet");
}

} // namespace cldb
