// Commands that run memory and register commands directly, in sequence: refresh, refreshall, apply,
// pload and untilstop. The commands they run print no result lines of their own.
#include "commands/command_groups.h"
#include "commands/command_words.h"
#include "commands/program_symbols.h"
#include "commands/trap_host.h"
#include "engine/batch.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cldb {

namespace {

// The commands a composite runs, handed over when the table is built.
struct composite_parts {
    memory_commands memory;
    register_commands registers;
    command_base& status;
};

int run_memory(engine_context& context, command_base& sub_command, const char* line) {
    return sub_command.execute(context, split_words(line));
}

// "reg" and "status" inside a refresh print nothing of their own; a missing reply must still be told.
// Returns whether the command had its reply.
bool run_reading_command(engine_context& context, command_base& command) {
    if (command.execute(context, {command.name()}) == -1) {
        print_no_reply_line(context.console(), command.name());
        return false;
    }
    return true;
}

// "refresh" and "refreshall": the listed memory reads, then the registers and the status word.
class refresh_class : public main_command_base {
public:
    refresh_class(const char* name, const char* help, std::vector<const char*> reads,
                  const composite_parts& parts)
        : main_command_base(name, help), reads_(std::move(reads)), parts_(parts) {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        context.connection();
        bool whole = true;
        for (const char* line : reads_) {
            run_memory(context, parts_.memory.read, line);
            whole = whole && parts_.memory.read.status() == 0;
        }
        whole = run_reading_command(context, parts_.registers.reg) && whole;
        whole = run_reading_command(context, parts_.status) && whole;
        return whole ? 0 : -1;
    }
    int print_result(std::ostream&) override { return 0; }

private:
    std::vector<const char*> reads_;
    composite_parts parts_;
};

// Writes what the user edited locally back to the board: the data area and the registers.
class apply_class : public main_command_base {
public:
    explicit apply_class(const composite_parts& parts)
        : main_command_base("apply", "writes non prom data"), parts_(parts) {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        context.connection();
        const bool data_taken = run_memory(context, parts_.memory.lwrite, "memory lwrite data 0 256") == 0;
        const bool registers_taken = parts_.registers.lregwrite.execute(context, {"lregwrite"}) == 0;
        if (!data_taken) {
            context.console() << "apply: the board did not take the data memory\n";
        }
        if (!registers_taken) {
            context.console() << "apply: no complete reply from the board to the register writes\n";
        }
        status_ = data_taken && registers_taken ? 0 : -1;
        return status_;
    }

private:
    composite_parts parts_;
};

class q8_program_class : public main_command_base {
public:
    explicit q8_program_class(const composite_parts& parts)
        : main_command_base("pload", "downloads a program "), parts_(parts) {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        downloaded_ = false;
        if (words.size() < 2 || words[1].empty()) {
            context.console() << "pload: give the program file to download (.rom, .hex or S-records)\n";
            return 1;
        }
        context.connection();
        downloaded_ = true;
        int result = parts_.memory.fwrite.execute(context, {"memory", "fwrite", "program", words[1]});
        if (result == 0) {
            // A new program sets up its own program stack.
            context.record().debug().set_stack_base(std::nullopt);
            load_program_symbols(context, words[1]);
            resolve_traps_after_download(context, words[1]);
        }
        return result;
    }
    // Without a file nothing was written: the result of an earlier download is not this one's.
    int print_result(std::ostream& out) override {
        return downloaded_ ? parts_.memory.fwrite.print_result(out) : 0;
    }

private:
    composite_parts parts_;
    bool downloaded_ = false;
};

// "untilstop [SECONDS]": waits until the target is no longer running (10 s unless given), reading the
// status word as the window's poll does, then reads the registers and says why and where it stopped.
// Scripts use it between "run" and what they check, since run returns as soon as the target starts.
class until_stop_class : public main_command_base {
public:
    explicit until_stop_class(const composite_parts& parts)
        : main_command_base("untilstop", "waits until the target stops [seconds]"), parts_(parts) {}

    int execute(engine_context& context, const word_list& words) override {
        status_ = wait(context, words);
        return status_;
    }

    int print_result(std::ostream& out) override {
        out << result_;
        return 0;
    }

private:
    static constexpr std::int64_t max_seconds = 3600;
    static constexpr std::int64_t poll_ms = 20;

    int wait(engine_context& context, const word_list& words) {
        result_.clear();
        if (!word0_is_name(words)) {
            return 1;
        }
        if (words.size() > 2 || (words.size() == 2 && !is_whole_number(words[1]))) {
            result_ = "untilstop: give the longest wait in whole seconds, as in \"untilstop 10\"\n";
            return 1;
        }
        const std::int64_t limit_ms =
            1000 * std::clamp<std::int64_t>(words.size() == 2 ? read_number(words[1]) : 10, 0, max_seconds);
        context.connection();
        engine_clock& clock = context.clock();
        const std::int64_t start = clock.now_ms();
        for (;;) {
            if (parts_.status.execute(context, {"status"}) == -1) {
                result_ = "untilstop: no complete reply from the board\n";
                return 1;
            }
            if ((context.record().board_status & board_status_bit::running) == 0) {
                break;
            }
            if (clock.now_ms() - start >= limit_ms) {
                result_ = "untilstop: the target is still running after " + std::to_string(limit_ms / 1000) +
                          " s\n";
                return 1;
            }
            clock.sleep_ms(poll_ms);
        }
        if (parts_.registers.reg.execute(context, {"reg"}) == -1) {
            result_ = "untilstop: no complete reply from the board\n";
            return 1;
        }
        char text[96];
        std::snprintf(text, sizeof text, "untilstop: the target is stopped (%s) at PC 0x%04x\n",
                      stop_reason_text(context.record().board_status & board_status_bit::stop_reason_mask),
                      static_cast<unsigned>(context.record().board_registers().pc()));
        result_ = text;
        return 0;
    }

    composite_parts parts_;
    std::string result_;
};

} // namespace

void add_composite_commands(command_table& table, const memory_commands& memory,
                            const register_commands& registers, command_base& status) {
    composite_parts parts{memory, registers, status};
    table.add(std::make_unique<refresh_class>("refresh", "reads non prom data from emulator",
                                              std::vector<const char*>{"memory read data 0 256"}, parts));
    table.add(std::make_unique<refresh_class>("refreshall", "refersh all data including prom and breakpoint",
                                              std::vector<const char*>{"memory read data 0 256",
                                                                       "memory read program 0 8196",
                                                                       "memory read breakpoint 0 8196"},
                                              parts));
    table.add(std::make_unique<apply_class>(parts));
    table.add(std::make_unique<q8_program_class>(parts));
    table.add(std::make_unique<until_stop_class>(parts));
}

} // namespace cldb
