// Installing the board's software: the readiness check of the flash monitor, the installation with its
// progress dialog, the firmware update (ConfigEmulatorCmd) and the platform command (ConfigPlatformCmd).
#pragma once

#include "engine/command_base.h"

#include <string>

namespace nimbrel {

class CNimbrelApp;

// The texts for a readiness check while the board is not connected.
inline constexpr const char* not_connected_text =
    "Nimbrel not connected to development board\nplease do run->connect first";
inline constexpr const char* platform_not_connected_text = "Nimbrel not connected to development board";

// True when the board's flash monitor answers ready to "flash status"; a board that is not connected
// gets `not_connected_message` (stop icon) and is not ready.
bool board_ready_for_flashing(CNimbrelApp& app, const std::string& not_connected_message);
// The readiness check, repeated after each OK of "Development Board Not Ready"; false after Cancel.
bool wait_until_board_ready(CNimbrelApp& app);
// Sends one "flash fwrite" word list and shows the progress dialog until the engine has finished.
void install_on_board(CNimbrelApp& app, const cldb::word_list& words, const std::string& text);

// Update Firmware (33013).
class ConfigEmulatorCmd {
public:
    explicit ConfigEmulatorCmd(CNimbrelApp& app);
    void run();

private:
    CNimbrelApp& app_;
    std::string database_directory_;
};

// The platform command (33014): the platform image the user names, installed with the kind "all".
class ConfigPlatformCmd {
public:
    explicit ConfigPlatformCmd(CNimbrelApp& app) : app_(app) {}
    void run();

private:
    CNimbrelApp& app_;
};

} // namespace nimbrel
