// The "programmer" group: orders for the board's device programmer. Its exchanges are slow, so the
// port's read time-out is raised while one sub-command runs.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"

namespace cldb {

namespace {

class programmer : public main_command_base {
public:
    programmer() : main_command_base("programmer", "") {}

    int execute(const word_list& words) override {
        status_ = -1;
        if (words.size() < 2) {
            return 1;
        }
        auto found = sub_commands_.find(words[1]);
        if (found == sub_commands_.end()) {
            return 0;
        }
        serial_port& port = cldbmain::instance()->port();
        std::int32_t previous = port.read_timeout();
        port.set_read_timeout(10000);
        try {
            found->second->execute(words);
        } catch (...) {
            port.set_read_timeout(previous);
            throw;
        }
        port.set_read_timeout(previous);
        status_ = found->second->status();
        return 0;
    }
};

programmer programmer_group;

class programmer_sub_command : public sub_command_base {
public:
    explicit programmer_sub_command(const char* name) : sub_command_base(programmer_group, name, "") {}
    int execute(const word_list&) override {
        require_connection();
        board_command_unavailable(*this);
    }
};

class program_verify : public programmer_sub_command {
public:
    program_verify() : programmer_sub_command("verify") {}
};
class blank_check : public programmer_sub_command {
public:
    blank_check() : programmer_sub_command("blankcheck") {}
};
class readprom : public programmer_sub_command {
public:
    readprom() : programmer_sub_command("readprom") {}
};
class program : public programmer_sub_command {
public:
    program() : programmer_sub_command("program") {}
};

// Copying a program into the programmer is not a board order: it does nothing and says so.
class copyprogram : public sub_command_base {
public:
    copyprogram() : sub_command_base(programmer_group, "copyprogram", "") {}
    int execute(const word_list&) override { return 1; }
};

program_verify verify;
blank_check blankcheck;
readprom read_prom;
copyprogram copy_program;
program program_part;

} // namespace

} // namespace cldb
