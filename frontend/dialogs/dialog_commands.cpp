/*
 * Maps a command number to the dialog it opens. Each known number calls its run function, or
 * builds a ConfigEmulatorCmd or ConfigPlatformCmd and runs it, then returns true. Any other number
 * returns false, so the caller can route it elsewhere.
 */
#include "frontend/dialogs/dialog_commands.h"

#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/communication_parameters.h"
#include "frontend/dialogs/configure_target_emulator.h"
#include "frontend/dialogs/customize_dialog.h"
#include "frontend/dialogs/reload_listing.h"
#include "frontend/dialogs/send_command.h"
#include "frontend/dialogs/workspace_configuration.h"
#include "frontend/dialogs/workspace_options.h"

namespace nimbrel {

bool run_dialog_command(CNimbrelApp& app, int id) {
    switch (id) {
    case 33015:
        reload_listings(app);
        return true;
    case 33010:
        run_send_command(app);
        return true;
    case 32888:
        run_workspace_options(app);
        return true;
    case 32887:
        run_workspace_configuration(app);
        return true;
    case 32886:
        run_communication_parameters(app);
        return true;
    case 32885:
        run_configure_target_emulator(app);
        return true;
    // These two build a command object for each call and run it at once; the object ends with the
    // case.
    case 33013:
        ConfigEmulatorCmd(app).run();
        return true;
    case 33014:
        ConfigPlatformCmd(app).run();
        return true;
    case 32820:
        run_customize(app);
        return true;
    default:
        return false;
    }
}

} // namespace nimbrel
