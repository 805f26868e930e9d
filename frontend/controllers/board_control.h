// What the board and its program need: connecting and disconnecting, the program file and its
// download. The emulator model implements it.
#pragma once

#include "engine/command_result.h"

#include <functional>
#include <string>

namespace nimbrel {

class board_control {
public:
    virtual ~board_control() = default;

    // The workspace's port and baud rate (Errorclass when no workspace is open).
    virtual void connect() = 0;
    virtual void connect_to(const std::string& port, const std::string& baud_rate) = 0;
    virtual void abort_connection() = 0;
    virtual void disconnect() = 0;
    virtual void set_program_file(const std::string& path) = 0;
    // `loaded` gets the download's typed result on the window's thread.
    virtual void download(std::function<void(const cldb::command_result&)> loaded = {}) = 0;
};

} // namespace nimbrel
