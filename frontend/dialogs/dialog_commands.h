// The commands that open the debugger's dialogs (connect, download, command, reload listing, options,
// workspace configuration, communication parameters, board configuration, firmware, platform).
#pragma once

#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/download_dialog.h"

namespace nimbrel {

class CNimbrelApp;

// Carries out a dialog command; false when the number names no dialog command.
bool run_dialog_command(CNimbrelApp& app, int id);

} // namespace nimbrel
