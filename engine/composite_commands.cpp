// Commands that run memory and register commands in sequence: refresh, refreshall, apply, pload. They
// need the memory transfers, which this build does not have yet.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"

namespace cldb {

namespace {

class composite_command : public main_command_base {
public:
    composite_command(const char* name, const char* help) : main_command_base(name, help) {}
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        require_connection();
        board_command_unavailable(*this);
    }
};

class refresh_class : public composite_command {
public:
    refresh_class() : composite_command("refresh", "reads non prom data from emulator") {}
    int print_result(std::ostream&) override { return 0; }
};
class refreshall_class : public composite_command {
public:
    refreshall_class() : composite_command("refreshall", "refersh all data including prom and breakpoint") {}
    int print_result(std::ostream&) override { return 0; }
};
class apply_class : public composite_command {
public:
    apply_class() : composite_command("apply", "writes non prom data") {}
};
class q8_program_class : public composite_command {
public:
    q8_program_class() : composite_command("pload", "downloads a program ") {}
};

refresh_class refresh;
refreshall_class refreshall;
apply_class apply;
q8_program_class pload;

} // namespace

} // namespace cldb
