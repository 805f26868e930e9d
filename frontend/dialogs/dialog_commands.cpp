#include "frontend/dialogs/dialog_commands.h"

namespace nimbrel {

bool run_dialog_command(CNimbrelApp&, int) {
    return false;
}

} // namespace nimbrel
