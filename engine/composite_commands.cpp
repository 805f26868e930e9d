// Commands that run memory and register commands directly, in sequence: refresh, refreshall, apply
// and pload. The commands they run print no result lines of their own.
#include "engine/batch.h"
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "target/memory_commands.h"

namespace cldb {

namespace {

int run_memory(const char* line) {
    word_list words = split_words(line);
    return memory_group().sub_commands().at(words[1])->execute(words);
}

int run_command(const char* name) {
    return command_registry().at(name)->execute({name});
}

// "reg" and "status" inside a refresh print nothing of their own; a missing reply must still be told.
void run_reading_command(const char* name) {
    if (run_command(name) == -1) {
        print_no_reply_line(cldbmain::instance()->console(), name);
    }
}

class refresh_class : public main_command_base {
public:
    refresh_class() : main_command_base("refresh", "reads non prom data from emulator") {}
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        require_connection();
        run_memory("memory read data 0 256");
        run_reading_command("reg");
        run_reading_command("status");
        return 0;
    }
    int print_result(std::ostream&) override { return 0; }
};

class refreshall_class : public main_command_base {
public:
    refreshall_class() : main_command_base("refreshall", "refersh all data including prom and breakpoint") {}
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        require_connection();
        run_memory("memory read data 0 256");
        run_memory("memory read program 0 8196");
        run_memory("memory read breakpoint 0 8196");
        run_reading_command("reg");
        run_reading_command("status");
        return 0;
    }
    int print_result(std::ostream&) override { return 0; }
};

// Writes what the user edited locally back to the board: the data area and the registers.
class apply_class : public main_command_base {
public:
    apply_class() : main_command_base("apply", "writes non prom data") {}
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        require_connection();
        int result = run_memory("memory lwrite data 0 256");
        run_command("lregwrite");
        return result;
    }
};

class q8_program_class : public main_command_base {
public:
    q8_program_class() : main_command_base("pload", "downloads a program ") {}
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        if (words.size() < 2 || words[1].empty()) {
            cldbmain::instance()->console()
                << "pload: give the program file to download (.rom, .hex or S-records)\n";
            return 1;
        }
        require_connection();
        return memory_group().sub_commands().at("fwrite")->execute({"memory", "fwrite", "program", words[1]});
    }
    int print_result(std::ostream& out) override {
        return memory_group().sub_commands().at("fwrite")->print_result(out);
    }
};

refresh_class refresh;
refreshall_class refreshall;
apply_class apply;
q8_program_class pload;

} // namespace

} // namespace cldb
