// "expect": a check of the target's state for scripts and CI. A passed check prints one "passed" line,
// a failed one says what was found and fails the command, so the console's exit status shows it; both
// are counted for the console's summary line. Forms:
//   expect A is 0x37            (A, B, X, PSP, DSP, PC; the flags Z and C as 0 or 1)
//   expect RAM 20h..21h is 37 00   expect RAM count is 0A   (bytes as the memory dump writes them)
//   expect IO 05h is FF
//   expect stopped [at ADDRESS]   expect running
#include "commands/command_groups.h"
#include "commands/target_control.h"
#include "engine/memory_map.h"
#include "wire/areas.h"

#include <cctype>
#include <cstdio>

namespace cldb {

namespace {

// Lowercase hex with a 0x prefix, zero-padded to at least digits places: hex(0x37, 2) gives
// "0x37", hex(5, 4) gives "0x0005" and hex(1, 1) gives "0x1". Wider values are not cut.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Takes the word by value and returns an uppercased copy. The cast to unsigned char keeps negative
// char values out of toupper, where they would be undefined.
std::string upper(std::string word) {
    for (char& c : word) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// A byte as the memory dump writes it ("0a", "FF"), or in the other number forms ("0x0A", "0Ah", "10"
// only with a form mark: a bare word of one or two hex digits is hexadecimal).
std::optional<std::uint8_t> byte_word(const std::string& word) {
    // A bare word of one or two hex digits is read here, so "0a" gives 10 and "10" gives 16. Every
    // longer or marked word goes through parse_address_number.
    bool bare_hex = !word.empty() && word.size() <= 2 && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
    if (bare_hex) {
        // stoul cannot throw here because the word is already known to be one or two hex digits.
        return static_cast<std::uint8_t>(std::stoul(word, nullptr, 16));
    }
    std::optional<std::uint32_t> value = parse_address_number(word);
    // A parsed value above 0xFF is refused rather than cut down to its low byte.
    if (!value || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

class expect_command : public main_command_base {
public:
    explicit expect_command(command_base& status)
        : main_command_base("expect", "checks a register, memory or the run state"), status_command_(status) {
        full_name_only_ = true;
    }

    // The outcome is 0 when the check passed, -1 when it failed or the target could not be read,
    // and 1 when the expectation was malformed. That value is both the command's return and its
    // status_.
    int execute(engine_context& context, const word_list& words) override {
        result_.clear();
        start_line(context);
        stated_.clear();
        // The words after "expect" are joined with single spaces so that each verdict echoes the
        // expectation as it was given.
        for (std::size_t i = 1; i < words.size(); ++i) {
            stated_ += (i > 1 ? " " : "") + words[i];
        }
        int outcome = 1;
        try {
            outcome = check(context, words);
        } catch (const target_failure& failure) {
            // A target_failure thrown while reading becomes a failed check (-1), so it is counted
            // and fails the command like a wrong value.
            result_ = "expect " + stated_ + ": could not check: " + failure.what() + "\n";
            outcome = -1;
        }
        if (outcome != 1) {
            // A malformed expectation checks nothing and counts as no expectation.
            context.record().debug().count_expectation(outcome == 0);
        }
        status_ = outcome;
        return outcome;
    }

    int print_result(std::ostream& out) override {
        out << result_;
        return 0;
    }

private:
    // Builds the message for a malformed expectation, without the stated words, and returns 1 so
    // that nothing is counted.
    int problem(const std::string& text) {
        result_ = "expect: " + text + "\n";
        return 1;
    }

    // The found text is printed only on failure. The return is 0 for a pass and -1 for a fail.
    int verdict(bool passed, const std::string& found) {
        result_ = "expect " + stated_ + (passed ? ": passed\n" : ": FAILED, " + found + "\n");
        return passed ? 0 : -1;
    }

    // Both numbers and program symbols resolve here, so register values and RAM addresses can be
    // given as names.
    std::optional<std::uint32_t> address(engine_context& context, const std::string& word) {
        return context.record().debug().symbols()->address_of(word);
    }

    int check(engine_context& context, const word_list& words) {
        if (words.size() < 2) {
            return problem(forms);
        }
        target_control target(context, status_command_);
        // Only the keyword is case-insensitive; "is" and "at" further on must be typed in
        // lowercase.
        const std::string what = upper(words[1]);
        if (what == "STOPPED" || what == "RUNNING") {
            return check_run_state(context, target, words, what == "RUNNING");
        }
        if (what == "RAM" || what == "IO") {
            return check_memory(context, target, words, what == "RAM" ? wire::area::data : wire::area::io);
        }
        // Any other keyword is taken as a register name; check_register rejects the ones it does
        // not know.
        return check_register(context, target, words, what);
    }

    int check_run_state(engine_context& context, target_control& target, const word_list& words,
                        bool running) {
        std::optional<std::uint32_t> at;
        if (running && words.size() != 2) {
            return problem("\"expect running\" takes no more words");
        }
        if (!running && words.size() != 2) {
            if (words.size() != 4 || words[2] != "at") {
                return problem("give \"expect stopped\" or \"expect stopped at ADDRESS\"");
            }
            at = address(context, words[3]);
            if (!at) {
                return problem("\"" + words[3] +
                               "\" is neither a number nor a name in the program's symbols");
            }
        }
        // The status word is read before any register, and the run state is judged from its
        // running bit.
        std::uint32_t word = target.status_word();
        bool is_running = (word & board_status_bit::running) != 0;
        auto symbols = context.record().debug().symbols();
        // When either side says running, only the run states are compared and any "at" address is
        // ignored. For example, "expect stopped at done" on a running target fails with "the
        // target is running".
        if (running || is_running) {
            return verdict(running == is_running,
                           is_running ? "the target is running" : "the target is stopped");
        }
        if (!at) {
            return verdict(true, "");
        }
        target_registers now = target.registers();
        // A HALT stops with PC on the byte after it: "stopped at done" holds for a HALT at done too.
        bool halted_there = (word & board_status_bit::stop_reason_mask) == stop_halt &&
                            now.pc == static_cast<std::uint16_t>(*at + 1);
        // The 16-bit cast makes a HALT at 0xFFFF match a PC of 0x0000.
        return verdict(now.pc == *at || halted_there,
                       "the target is stopped at " + hex(now.pc, 4) + " " + symbols->describe(now.pc));
    }

    int check_memory(engine_context& context, target_control& target, const word_list& words, char area) {
        // RAM FIRST[..LAST] is BYTE...
        if (words.size() < 5 || words[3] != "is") {
            return problem("give \"expect " + words[1] + " ADDRESS[..LAST] is BYTE...\"");
        }
        std::string range = words[2];
        // Without "..", substr(0, npos) takes the whole word and last equals first. With
        // "20h..21h", first is 0x20, last is 0x21, and two byte values are expected.
        std::size_t dots = range.find("..");
        std::optional<std::uint32_t> first = address(context, range.substr(0, dots));
        std::optional<std::uint32_t> last =
            dots == std::string::npos ? first : address(context, range.substr(dots + 2));
        // Both areas are held to 256 bytes, and a range given backwards is refused.
        if (!first || !last || *last < *first || *last > 0xFF) {
            return problem("\"" + range + "\" is not an address or range in the 256 bytes of " + words[1]);
        }
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 4; i < words.size(); ++i) {
            std::optional<std::uint8_t> value = byte_word(words[i]);
            if (!value) {
                return problem("\"" + words[i] +
                               "\" is not a byte (two hex digits, as memory read writes them)");
            }
            expected.push_back(*value);
        }
        // The count of values must match the range exactly: "20h..21h is 37" is refused as 2 bytes
        // but 1 value.
        if (expected.size() != *last - *first + 1) {
            return problem(std::to_string(*last - *first + 1) + " bytes in " + range + " but " +
                           std::to_string(expected.size()) + " values given");
        }
        // The target is read only once all words have parsed, so a malformed expectation never
        // touches it.
        std::vector<std::uint8_t> found =
            target.read(area, *first, static_cast<std::uint32_t>(expected.size()));
        std::string found_text = words[1] + " " + range + " is";
        char byte[8];
        for (std::uint8_t value : found) {
            // Found bytes are written as two lowercase digits, the form the comparison words may
            // use.
            std::snprintf(byte, sizeof byte, " %02x", value);
            found_text += byte;
        }
        return verdict(found == expected, found_text);
    }

    int check_register(engine_context& context, target_control& target, const word_list& words,
                       const std::string& name) {
        // A register check is exactly four words: expect NAME is VALUE.
        if (words.size() != 4 || words[2] != "is") {
            return problem(forms);
        }
        std::optional<std::uint32_t> expected = address(context, words[3]);
        if (!expected) {
            return problem("\"" + words[3] + "\" is neither a number nor a name in the program's symbols");
        }
        target_registers now = target.registers();
        std::uint32_t found = 0;
        // The found value is shown with 2 hex digits by default, 4 for PC and 1 for the Z and C
        // flags.
        int digits = 2;
        if (name == "A") {
            found = now.a;
        } else if (name == "B") {
            found = now.b;
        } else if (name == "X") {
            found = now.x;
        } else if (name == "PSP") {
            found = now.psp;
        } else if (name == "DSP") {
            found = now.dsp;
        } else if (name == "PC") {
            found = now.pc;
            digits = 4;
        } else if (name == "Z") {
            found = now.zero ? 1 : 0;
            digits = 1;
        } else if (name == "C") {
            found = now.carry ? 1 : 0;
            digits = 1;
        } else {
            // The message quotes words[1] rather than name, so the word appears as it was typed.
            return problem("\"" + words[1] +
                           "\" is not A, B, X, PSP, DSP, PC, Z, C, RAM, IO, stopped or running");
        }
        std::string found_text = name + " is " + hex(found, digits);
        // For PC the found text also names the symbol at that address, as check_run_state does.
        if (name == "PC") {
            found_text += " " + context.record().debug().symbols()->describe(found);
        }
        return verdict(found == *expected, found_text);
    }

    static constexpr const char* forms = "give \"expect REGISTER is VALUE\", \"expect RAM ADDRESS[..LAST] is "
                                         "BYTE...\", \"expect IO ADDRESS is "
                                         "BYTE...\", \"expect stopped [at ADDRESS]\" or \"expect running\"";

    // Held by reference, so the status command given at registration must outlive this command.
    command_base& status_command_;
    std::string result_;
    std::string stated_;
};

} // namespace

void add_expect_commands(command_table& table, command_base& status) {
    table.add(std::make_unique<expect_command>(status));
}

} // namespace cldb
