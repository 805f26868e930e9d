// The "break" group: breakpoints live on the board, one byte per program address.
#include "commands/command_groups.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "formats/mr_exchange.h"
#include "formats/mw_packet.h"
#include "wire/areas.h"
#include "wire/requests.h"

#include <cctype>
#include <optional>

namespace cldb {

namespace {

// The address a symbol expression names, when the word starts with a letter and the loaded symbols know
// it; nothing for numbers and unknown words, which keep the command language's number reading.
std::optional<std::uint32_t> named_address(engine_context& context, const std::string& word) {
    // Only words starting with a letter, '_' or '.' are looked up, so "256" or "0x100" return
    // nothing here and stay numbers. The emptiness test comes first so word[0] is never read from
    // an empty word.
    if (word.empty() ||
        !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_' || word[0] == '.')) {
        return std::nullopt;
    }
    // Gives nothing for a name the loaded symbols do not know.
    return context.record().debug().symbols()->address_of(word);
}

class address_break_command : public sub_command_base {
public:
    address_break_command(const char* name, const char* help, std::uint8_t letter)
        : sub_command_base(name, help), letter_(letter) {}

    int execute(engine_context& context, const word_list& words) override {
        // Exactly three words: the group, the sub-command and one address. The word "all" is
        // accepted only by clear.
        if (words.size() != 3) {
            return wrong_form(context,
                              "give one address" +
                                  std::string(letter_ == wire::breakpoint_form::clear ? " or all" : ""));
        }
        host_stream& stream = context.connection();
        std::size_t received = 0;
        // "all" sends the clear-all form with no address bytes.
        if (letter_ == wire::breakpoint_form::clear && words[2] == "all") {
            received = exchange(stream, {wire::request::breakpoint, wire::breakpoint_form::clear_all},
                                reply_.data(), 30);
        } else {
            // The word is always read as a number first. A known symbol replaces that value; an
            // unknown name keeps whatever read_number gave.
            auto address = static_cast<std::uint32_t>(read_number(words[2]));
            // A name of the program's symbols ("spin", "loop+2"); any other word reads as it always did.
            if (std::optional<std::uint32_t> named = named_address(context, words[2])) {
                address = *named;
            }
            // The address goes high byte first in two bytes, so only its low 16 bits reach the
            // board: 0x1234 is sent as 0x12 then 0x34.
            received = exchange(stream,
                                {wire::request::breakpoint, letter_, static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(address)},
                                reply_.data(), 30);
        }
        status_ = reply_status(context, received, reply_.data(), full_name());
        // Any nonzero reply status becomes -1.
        return status_ == 0 ? 0 : -1;
    }

private:
    // The form byte sent after the breakpoint request: set or clear.
    std::uint8_t letter_;
};

class br_set : public address_break_command {
public:
    br_set()
        : address_break_command("set", " <address>; sets breakpoint at address", wire::breakpoint_form::set) {
    }
};

class br_clear : public address_break_command {
public:
    br_clear()
        : address_break_command("clear", " <address>; clears break at address",
                                wire::breakpoint_form::clear) {}
};

// Reads the whole breakpoint area back from the board, 256 bytes per exchange; nothing is kept.
class br_print : public sub_command_base {
public:
    br_print() : sub_command_base("print", "prints breakpoints ") {}
    int execute(engine_context& context, const word_list&) override {
        host_stream& stream = context.connection();
        status_ = -1;
        std::array<std::uint8_t, 256> scratch{};
        // Covers addresses 0 to 0x1FFF in 32 reads of 0x100 bytes. scratch is overwritten on each
        // read and never printed or stored.
        for (std::uint32_t address = 0; address < 0x2000; address += 0x100) {
            mr_result read = read_memory_block(stream, wire::area::breakpoint, address, 256, scratch.data());
            // A line fault reports the failing block's start address in hex and stops. Any other
            // failed read is reported as no reply. status_ stays -1 unless all 32 blocks arrive.
            if (read.line_fault()) {
                context.console() << "break print: " << describe(read) << " at " << std::hex << address
                                  << std::dec << "\n";
                return -1;
            }
            if (!read.ok()) {
                print_no_reply_line(context.console(), "break print");
                return -1;
            }
        }
        status_ = 0;
        return 0;
    }
};

class break_command : public main_command_base {
public:
    break_command() : main_command_base("break", "breakpoint commands") {
        add_sub_command(std::make_unique<br_set>());
        add_sub_command(std::make_unique<br_clear>());
        add_sub_command(std::make_unique<br_print>());
    }

    // Listeners are told about breakpoints whenever a sub-command ran, whatever its result.
    // Nothing is sent when no sub-command matched.
    int execute(engine_context& context, const word_list& words) override {
        group_run run = run_sub_command(context, words);
        if (run.sub_command != nullptr) {
            context.notify(notify_breakpoints);
        }
        return run.result;
    }
};

} // namespace

void add_break_commands(command_table& table) {
    table.add(std::make_unique<break_command>());
}

} // namespace cldb
