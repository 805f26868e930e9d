// The "break" group: breakpoints live on the board, one byte per program address.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "engine/number.h"
#include "target/memory_map.h"
#include "target/mw_packet.h"

namespace cldb {

namespace {

class break_command : public main_command_base {
public:
    break_command() : main_command_base("break", "breakpoint commands") {}

    int execute(const word_list& words) override {
        // A bare "break" returns 1, and an unknown subcommand name returns 0 without doing
        // anything.
        if (words.size() < 2) {
            return 1;
        }
        auto found = sub_commands_.find(words[1]);
        if (found == sub_commands_.end()) {
            return 0;
        }
        // The breakpoint notification is posted after every subcommand run, whatever its result,
        // and the group then takes the subcommand's status as its own.
        found->second->execute(words);
        cldbmain::instance()->post_notification(notify_breakpoints);
        status_ = found->second->status();
        return 0;
    }
};

// Defined above the subcommand objects, which take it in their constructors; within one file,
// definitions are initialised in the order written.
break_command break_group;

class address_break_command : public sub_command_base {
public:
    address_break_command(const char* name, const char* help, std::uint8_t letter)
        : sub_command_base(break_group, name, help), letter_(letter) {}

    int execute(const word_list& words) override {
        if (words.size() != 3) {
            return 1;
        }
        host_stream& stream = require_connection();
        // "clear all" sends the two-byte request B D, with no address.
        if (letter_ == 'C' && words[2] == "all") {
            exchange(stream, {'B', 'D'}, reply_.data(), 30);
        } else {
            // Only the low 16 bits of the address are sent, high byte first, so 0x1234 sends B S
            // 0x12 0x34.
            auto address = static_cast<std::uint32_t>(read_number(words[2]));
            exchange(
                stream,
                {'B', letter_, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                reply_.data(), 30);
        }
        // The first reply byte is the status, read as signed.
        status_ = static_cast<std::int8_t>(reply_[0]);
        return 0;
    }

private:
    std::uint8_t letter_;
};

class br_set : public address_break_command {
public:
    br_set() : address_break_command("set", " <address>; sets breakpoint at address", 'S') {}
};

class br_clear : public address_break_command {
public:
    br_clear() : address_break_command("clear", " <address>; clears break at address", 'C') {}
};

// Reads the whole breakpoint area back from the board, 256 bytes per exchange; nothing is kept.
class br_print : public sub_command_base {
public:
    br_print() : sub_command_base(break_group, "print", "prints breakpoints ") {}
    int execute(const word_list&) override {
        host_stream& stream = require_connection();
        std::array<std::uint8_t, 256 + 2> scratch{};
        // 32 exchanges of 256 bytes each cover addresses 0 to 0x1FFF.
        for (std::uint32_t address = 0; address < 0x2000; address += 0x100) {
            std::vector<std::uint8_t> request = mr_request('B', address, 256);
            stream.send(request.data(), request.size());
            stream.flush();
            std::size_t received = stream.read(scratch.data(), scratch.size());
            // Each reply must be exactly 256 data bytes plus two more, and the < 2 test keeps
            // received - 2 from wrapping. Any other size ends the command with -1 and skips the
            // remaining blocks.
            if (received < 2 || received - 2 != 256) {
                return -1;
            }
        }
        return 0;
    }
};

br_set set;
br_clear clear;
br_print print;

} // namespace

} // namespace cldb
