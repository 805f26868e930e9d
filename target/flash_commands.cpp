// The "flash" group: talks to the board's flash monitor. The front end waits on the flash busy flag,
// so every sub-command that clears it sets it again on every path.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "target/memory_map.h"

namespace cldb {

namespace {

class flash_command : public main_command_base {
public:
    flash_command() : main_command_base("flash", "flash commands") {}
    int execute(const word_list& words) override { return execute_group(words); }
};

// Sub-commands below take this object by reference in their constructors. Within one file, globals
// are built in order of definition, so it must stay above them.
flash_command flash;

// Clears the busy flag for the life of a sub-command and sets it when the sub-command ends.
class flash_busy_scope {
public:
    // The constructor clears the flag and the destructor sets it to 1. Leaving the scope in any
    // way, including unwinding from a throw, therefore sets the flag again.
    flash_busy_scope() { set(0); }
    ~flash_busy_scope() { set(1); }
    flash_busy_scope(const flash_busy_scope&) = delete;
    flash_busy_scope& operator=(const flash_busy_scope&) = delete;

private:
    // Without a memory map instance nothing is written, so the scope does nothing until the map
    // exists.
    static void set(std::uint8_t value) {
        if (memory_map* shared = memory_map::instance()) {
            shared->flash_busy = value;
        }
    }
};

class flash_sub_command : public sub_command_base {
public:
    flash_sub_command(const char* name, const char* help, bool uses_busy_flag)
        : sub_command_base(flash, name, help), uses_busy_flag_(uses_busy_flag) {}

    // When the flag is in use, the connection check and the board call run inside a
    // flash_busy_scope. Its destructor sets the flag again whichever way the block is left.
    int execute(const word_list&) override {
        if (uses_busy_flag_) {
            flash_busy_scope busy;
            require_connection();
            board_command_unavailable(*this);
        }
        require_connection();
        board_command_unavailable(*this);
    }

private:
    // Chosen per sub-command in its constructor. Among the sub-commands here, only fread passes
    // false, so it never touches the busy flag.
    bool uses_busy_flag_;
};

class flash_baud : public flash_sub_command {
public:
    flash_baud() : flash_sub_command("baud", " <baud_rate> changes development board baud rate", true) {}
};
class flash_crc : public flash_sub_command {
public:
    flash_crc() : flash_sub_command("crc", " calculates module or flash memory range crc", true) {}
};
class flash_enable : public flash_sub_command {
public:
    flash_enable() : flash_sub_command("enable", " enables flash boot module programming", true) {}
};
class flash_goto : public flash_sub_command {
public:
    flash_goto() : flash_sub_command("goto", " transfers control to flash module", true) {}
};
class flash_fread : public flash_sub_command {
public:
    flash_fread() : flash_sub_command("fread", " reads flash module or memory range into file", false) {}
};
class flash_fwrite : public flash_sub_command {
public:
    flash_fwrite() : flash_sub_command("fwrite", " writes flash modules from file", true) {}
};
class flash_mct : public flash_sub_command {
public:
    flash_mct() : flash_sub_command("mct", " displays flash Module Control Table", true) {}
};
class flash_read : public flash_sub_command {
public:
    flash_read() : flash_sub_command("read", " reads flash memory range", true) {}
};
class flash_status : public flash_sub_command {
public:
    flash_status() : flash_sub_command("status", " displays flash programming status", true) {}
};

// Each object is built with the flash group and its name. The group reaches it through that, so
// these variable names are not used anywhere else in this file.
flash_baud baud;
flash_crc crc;
flash_enable enable;
// goto is a C++ keyword, hence this variable name; the sub-command itself is still named "goto".
flash_goto goto_module;
flash_fread fread;
flash_fwrite fwrite;
flash_mct mct;
flash_read read;
flash_status status;

} // namespace

} // namespace cldb
