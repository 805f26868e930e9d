// The debugging words: "stepinto", "stepover", "stepout", "runto ADDRESS", "callstack", "where",
// "symbols" and "zerocounters". Addresses may be names from the program's symbols ("done", "loop+2"). Each is
// selected only by its full name, so no word or prefix that selected an older command selects another one
// now.
#include "commands/chip_state.h"
#include "commands/command_groups.h"
#include "commands/command_words.h"
#include "commands/target_control.h"
#include "engine/memory_map.h"
#include "link/serial_exception.h"
#include "wire/areas.h"
#include "wire/status.h"

#include <cstdio>
#include <sstream>

namespace cldb {

namespace {

// The longest wait of a run the debugger starts, unless a last word gives it in seconds.
constexpr std::int64_t default_limit_s = 10;
constexpr std::int64_t max_limit_s = 3600;

// The base every debugging word shares: full-name selection, one result line, the wait limit.
class debug_command : public main_command_base {
public:
    debug_command(const char* name, const char* help, command_base& status)
        : main_command_base(name, help), status_command_(status) {
        full_name_only_ = true;
    }

    int execute(engine_context& context, const word_list& words) final {
        result_.clear();
        start_line(context);
        try {
            status_ = run(context, words);
        } catch (const target_failure& failure) {
            result_ = name_ + ": " + failure.what() + "\n";
            status_ = -1;
        }
        return status_;
    }

    int print_result(std::ostream& out) override {
        out << result_;
        return 0;
    }

protected:
    virtual int run(engine_context& context, const word_list& words) = 0;

    // A wrong form: one line, status 1.
    int problem(const std::string& text) {
        result_ = name_ + ": " + text + "\n";
        return 1;
    }

    // The optional last word: the longest wait in whole seconds. Returns false for a malformed one.
    bool read_limit(const word_list& words, std::size_t fixed_words, std::int64_t& limit_ms) {
        limit_ms = default_limit_s * 1000;
        if (words.size() == fixed_words + 1) {
            if (!is_whole_number(words.back())) {
                return false;
            }
            limit_ms = 1000 * std::clamp<std::int64_t>(std::stoll(words.back()), 0, max_limit_s);
        }
        return words.size() <= fixed_words + 1;
    }

    // "0x000e loop+2 (counter.asm:22)": an address with its symbol and source line when known.
    static std::string where_text(engine_context& context, std::uint16_t address) {
        auto symbols = context.record().debug().symbols();
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x", address);
        std::string result = text;
        if (!symbols->symbols().empty()) {
            result += " " + symbols->describe(address);
        }
        if (auto line = symbols->line_of(address)) {
            result += " (" + line->file + ":" + std::to_string(line->line) + ")";
        }
        return result;
    }

    // The instruction's text with its branch target named ("CALL bump").
    static std::string instruction_text(engine_context& context, const q8isa::instruction& decoded) {
        auto symbols = context.record().debug().symbols();
        return q8isa::text(decoded, [&](std::uint16_t address) { return symbols->label_at(address); });
    }

    // The address a word names, or nothing (the result line then says why).
    std::optional<std::uint16_t> address_word(engine_context& context, const std::string& word) {
        auto symbols = context.record().debug().symbols();
        std::optional<std::uint32_t> address = symbols->address_of(word);
        if (!address) {
            problem("\"" + word + "\" is neither a number nor a name in the program's symbols" +
                    (symbols->symbols().empty() ? " (no symbols are loaded)" : ""));
            return std::nullopt;
        }
        if (*address > 0x3FFF) {
            problem("the address " + word + " lies beyond program memory (3FFFh)");
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(*address);
    }

    // A step taken by the debugger: counted, and a MOV PSP,A marks the program stack's base.
    void count_step(engine_context& context, target_control& target, const q8isa::instruction& stepped,
                    const target_registers& after) {
        context.record().debug().count_step(stepped.cycles, target.on_simulated_board());
        if (stepped.opcode == 0x60) {
            context.record().debug().set_stack_base(after.psp);
        }
        context.notify(notify_counters);
    }

    // A run the debugger starts is counted on the simulated board: what its CPU executed from here to
    // end_run joins the counters (the cost of a subroutine stepped over). A real board cannot count
    // it: the counters start again at 0, as "run" does.
    std::optional<cpu_counters> begin_run(engine_context& context, target_control& target) {
        if (target.on_simulated_board()) {
            if (std::optional<cpu_counters> before = read_cpu_counters(context)) {
                return before;
            }
        }
        context.record().debug().reset_counters(target.on_simulated_board());
        context.notify(notify_counters);
        return std::nullopt;
    }

    void end_run(engine_context& context, const std::optional<cpu_counters>& before) {
        if (!before) {
            return;
        }
        std::optional<cpu_counters> after = read_cpu_counters(context);
        // The board reset its CPU meanwhile (a reset request): what ran before it is lost to the count.
        if (after && after->cycles >= before->cycles && after->instructions >= before->instructions) {
            context.record().debug().count_run(after->instructions - before->instructions,
                                               after->cycles - before->cycles);
        } else if (after) {
            context.record().debug().count_run(after->instructions, after->cycles);
        }
        context.notify(notify_counters);
    }

    // Runs to `address` until the target arrives there with the program stack at `psp`, counted.
    int run_until_return(engine_context& context, target_control& target, std::uint16_t address,
                         std::uint8_t psp, std::int64_t limit_ms) {
        std::optional<cpu_counters> before = begin_run(context, target);
        int status = run_until_return_uncounted(context, target, address, psp, limit_ms);
        end_run(context, before);
        return status;
    }

    // Runs to `address` until the target arrives there with the program stack at `psp` (a recursive
    // call meets the same address deeper first), or stops for another reason, or the wait ends.
    int run_until_return_uncounted(engine_context& context, target_control& target, std::uint16_t address,
                                   std::uint8_t psp, std::int64_t limit_ms) {
        engine_clock& clock = context.clock();
        const std::int64_t start = clock.now_ms();
        for (;;) {
            std::int64_t left = std::max<std::int64_t>(0, limit_ms - (clock.now_ms() - start));
            run_outcome outcome = target.run_to(address, left);
            const target_registers& now = outcome.registers;
            if (outcome.how == run_outcome::ending::timed_out) {
                result_ = name_ + ": the target was still running after " + std::to_string(limit_ms / 1000) +
                          " s; stopped at " + where_text(context, now.pc) + "\n";
                return -1;
            }
            if (now.pc == address && now.psp == psp) {
                result_ = name_ + ": at " + where_text(context, now.pc) + "\n";
                return 0;
            }
            if (now.pc == address && outcome.stop_reason == stop_breakpoint && now.psp != psp) {
                continue;
            }
            result_ = name_ + ": stopped (" + stop_reason_text(outcome.stop_reason) + ") at " +
                      where_text(context, now.pc) + " before reaching " + where_text(context, address) + "\n";
            return 0;
        }
    }

    command_base& status_command_;
    std::string result_;
};

class step_into_command : public debug_command {
public:
    explicit step_into_command(command_base& status)
        : debug_command("stepinto", "executes one instruction, counting it", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        if (words.size() != 1) {
            return problem("takes no words after its name");
        }
        target_control target(context, status_command_);
        target_registers before = target.registers();
        q8isa::instruction stepped = target.instruction_at(before.pc);
        target_registers after = target.step(stepped);
        count_step(context, target, stepped, after);
        result_ = name_ + ": " + instruction_text(context, stepped) + ", now at " +
                  where_text(context, after.pc) + "\n";
        return 0;
    }
};

class step_over_command : public debug_command {
public:
    explicit step_over_command(command_base& status)
        : debug_command("stepover", "steps over a CALL, else one instruction [seconds]", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        std::int64_t limit_ms = 0;
        if (!read_limit(words, 1, limit_ms)) {
            return problem("give at most the longest wait in whole seconds, as in \"stepover 10\"");
        }
        target_control target(context, status_command_);
        target_registers before = target.registers();
        q8isa::instruction current = target.instruction_at(before.pc);
        if (!current.is_call) {
            target_registers after = target.step(current);
            if (entered_interrupt(context, target, before, after)) {
                // The step took an interrupt (the board's interrupt option is on): the handler runs
                // through, stopping only at a breakpoint in it, and the instruction is stepped after.
                int status = run_until_return(context, target, before.pc, before.psp, limit_ms);
                if (status != 0 || target.registers().pc != before.pc) {
                    return status;
                }
                result_.clear();
                after = target.step(current);
            }
            count_step(context, target, current, after);
            result_ = name_ + ": " + instruction_text(context, current) + ", now at " +
                      where_text(context, after.pc) + "\n";
            return 0;
        }
        return run_until_return(context, target, current.next_address(), before.psp, limit_ms);
    }

private:
    // Whether a step entered an interrupt instead of executing the instruction: the stack grew by one
    // entry holding the step's own address (cheap to see), and the simulated board says so.
    static bool entered_interrupt(engine_context& context, target_control& target,
                                  const target_registers& before, const target_registers& after) {
        if (!target.on_simulated_board() || after.psp != static_cast<std::uint8_t>(before.psp + 2)) {
            return false;
        }
        auto chip = read_chip_state(context);
        return chip && chip->entry_source >= 0;
    }
};

class step_out_command : public debug_command {
public:
    explicit step_out_command(command_base& status)
        : debug_command("stepout", "runs until the current subroutine returns [seconds]", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        std::int64_t limit_ms = 0;
        if (!read_limit(words, 1, limit_ms)) {
            return problem("give at most the longest wait in whole seconds, as in \"stepout 10\"");
        }
        target_control target(context, status_command_);
        target_registers before = target.registers();
        std::vector<call_frame> frames = read_call_stack(context, target, before);
        if (frames.empty()) {
            result_ = name_ + ": the call stack is empty at " + where_text(context, before.pc) +
                      "; nothing to return from\n";
            return 1;
        }
        return run_until_return(context, target, frames.front().return_address, frames.front().stack_address,
                                limit_ms);
    }

public:
    static std::vector<call_frame> read_call_stack(engine_context& context, target_control& target,
                                                   const target_registers& now) {
        std::vector<std::uint8_t> ram = target.read(wire::area::data, 0, 256);
        std::uint8_t base = context.record().debug().stack_base().value_or(0);
        std::vector<q8isa::InterruptFrame> interrupts;
        if (target.on_simulated_board()) {
            if (auto chip = read_chip_state(context)) {
                interrupts = chip->frames;
            }
        }
        std::vector<call_frame> frames = walk_call_stack(
            ram, now.psp, base,
            [&](std::uint16_t address) { return target.read(wire::area::program, address, 1)[0]; },
            interrupts);
        context.record().debug().set_call_stack(frames);
        context.notify(notify_call_stack);
        return frames;
    }
};

class run_to_command : public debug_command {
public:
    explicit run_to_command(command_base& status)
        : debug_command("runto", "runs until the target reaches the address <address> [seconds]", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        std::int64_t limit_ms = 0;
        if (words.size() < 2 || words[1].empty() || !read_limit(words, 2, limit_ms)) {
            return problem("give the address (a number or a name) and at most the longest wait in whole "
                           "seconds, as in \"runto done 10\"");
        }
        std::optional<std::uint16_t> address = address_word(context, words[1]);
        if (!address) {
            return 1;
        }
        target_control target(context, status_command_);
        std::optional<cpu_counters> before = begin_run(context, target);
        run_outcome outcome = target.run_to(*address, limit_ms);
        end_run(context, before);
        const target_registers& now = outcome.registers;
        if (outcome.how == run_outcome::ending::timed_out) {
            result_ = name_ + ": the target was still running after " + std::to_string(limit_ms / 1000) +
                      " s; stopped at " + where_text(context, now.pc) + "\n";
            return -1;
        }
        if (now.pc == *address) {
            result_ = name_ + ": at " + where_text(context, now.pc) + "\n";
        } else {
            result_ = name_ + ": stopped (" + stop_reason_text(outcome.stop_reason) + ") at " +
                      where_text(context, now.pc) + " before reaching " + where_text(context, *address) +
                      "\n";
        }
        return 0;
    }
};

class call_stack_command : public debug_command {
public:
    explicit call_stack_command(command_base& status)
        : debug_command("callstack", "lists the return addresses on the program stack", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        if (words.size() != 1) {
            return problem("takes no words after its name");
        }
        target_control target(context, status_command_);
        target_registers now = target.registers();
        std::vector<call_frame> frames = step_out_command::read_call_stack(context, target, now);
        std::ostringstream text;
        text << name_ << ": at " << where_text(context, now.pc) << "\n";
        int depth = 1;
        char stack[32];
        for (const call_frame& frame : frames) {
            std::snprintf(stack, sizeof stack, " (stack at 0x%02x)", frame.stack_address);
            text << name_ << ": " << depth++ << ": "
                 << (frame.interrupt_source >= 0
                         ? "interrupt: " + std::string(q8isa::interrupt_source_name(frame.interrupt_source)) +
                               ", "
                         : std::string())
                 << "returns to " << where_text(context, frame.return_address) << stack << "\n";
        }
        if (frames.empty()) {
            text << name_ << ": no calls on the program stack\n";
        }
        result_ = text.str();
        return 0;
    }
};

class where_command : public debug_command {
public:
    explicit where_command(command_base& status)
        : debug_command("where", "says where the target is: PC by symbol and source line", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        if (words.size() != 1) {
            return problem("takes no words after its name");
        }
        target_control target(context, status_command_);
        target_registers now = target.registers();
        std::uint32_t word = target.status_word();
        bool running = (word & board_status_bit::running) != 0;
        q8isa::instruction next = target.instruction_at(now.pc);
        result_ = name_ + ": " + (running ? "running, " : "") + "at " + where_text(context, now.pc) + ": " +
                  instruction_text(context, next) + "\n";
        // After a HALT the board's PC is past it: the HALT is named as where the target stopped.
        if (int halt = wire::halt_address(word, now.pc); halt >= 0) {
            q8isa::instruction stopper = target.instruction_at(static_cast<std::uint16_t>(halt));
            if (stopper.mnemonic == "HALT") {
                result_ += name_ + ": stopped at HALT at " +
                           where_text(context, static_cast<std::uint16_t>(halt)) + "\n";
            }
        }
        // On the simulated board a stop on an interrupt's vector, right after it was taken, is named.
        if (!running && target.on_simulated_board()) {
            auto chip = read_chip_state(context);
            if (chip && chip->entry_source >= 0) {
                result_ += name_ +
                           ": interrupt: " + std::string(q8isa::interrupt_source_name(chip->entry_source)) +
                           "\n";
            }
        }
        return 0;
    }
};

// "zerocounters": the steps and cycles the debugging words counted start again at 0 (the status bar's
// STEPS and CYCLES), to read the cost of what follows.
class zero_counters_command : public debug_command {
public:
    explicit zero_counters_command(command_base& status)
        : debug_command("zerocounters", "sets the counted steps and cycles to 0", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        if (words.size() != 1) {
            return problem("takes no words after its name");
        }
        context.record().debug().reset_counters(context.record().debug().cycles_known());
        context.notify(notify_counters);
        result_ = name_ + ": steps and cycles counted from 0\n";
        return 0;
    }
};

// "symbols": how many symbols are loaded and from where; "symbols NAME" gives one symbol's value.
class symbols_command : public debug_command {
public:
    explicit symbols_command(command_base& status)
        : debug_command("symbols", "tells where the symbols come from, or one symbol's value", status) {}

protected:
    int run(engine_context& context, const word_list& words) override {
        auto symbols = context.record().debug().symbols();
        if (words.size() == 1) {
            if (symbols->empty()) {
                result_ = name_ + ": no symbols are loaded\n";
            } else {
                result_ = name_ + ": " + std::to_string(symbols->symbols().size()) + " symbols and " +
                          std::to_string(symbols->lines().size()) + " line ranges from " + symbols->origin() +
                          "\n";
            }
            return 0;
        }
        if (words.size() != 2) {
            return problem("give at most one name");
        }
        std::optional<std::uint32_t> address = symbols->address_of(words[1]);
        if (!address) {
            return problem("\"" + words[1] + "\" is not in the program's symbols");
        }
        char text[32];
        std::snprintf(text, sizeof text, "0x%04x", *address);
        const symbol* entry = symbols->find(words[1]);
        result_ = name_ + ": " + words[1] + " = " + text +
                  (entry != nullptr ? " (" + std::string(kind_word(entry->kind)) + ")" : "") + "\n";
        return 0;
    }
};

} // namespace

void add_debug_commands(command_table& table, command_base& status) {
    table.add(std::make_unique<step_into_command>(status));
    table.add(std::make_unique<step_over_command>(status));
    table.add(std::make_unique<step_out_command>(status));
    table.add(std::make_unique<run_to_command>(status));
    table.add(std::make_unique<call_stack_command>(status));
    table.add(std::make_unique<where_command>(status));
    table.add(std::make_unique<symbols_command>(status));
    table.add(std::make_unique<zero_counters_command>(status));
}

} // namespace cldb
