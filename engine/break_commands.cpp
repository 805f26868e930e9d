// The "break" group: breakpoints live on the board, one byte per program address.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "engine/number.h"
#include "target/memory_map.h"

namespace cldb {

namespace {

class break_command : public main_command_base {
public:
    break_command() : main_command_base("break", "breakpoint commands") {}

    int execute(const word_list& words) override {
        if (words.size() < 2) {
            return 1;
        }
        auto found = sub_commands_.find(words[1]);
        if (found == sub_commands_.end()) {
            return 0;
        }
        found->second->execute(words);
        cldbmain::instance()->post_notification(notify_breakpoints);
        status_ = found->second->status();
        return 0;
    }
};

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
        if (letter_ == 'C' && words[2] == "all") {
            exchange(stream, {'B', 'D'}, reply_.data(), 30);
        } else {
            auto address = static_cast<std::uint32_t>(read_number(words[2]));
            exchange(
                stream,
                {'B', letter_, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                reply_.data(), 30);
        }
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

// Reads the breakpoint area back with memory reads, which this build does not have yet.
class br_print : public sub_command_base {
public:
    br_print() : sub_command_base(break_group, "print", "prints breakpoints ") {}
    int execute(const word_list&) override {
        require_connection();
        board_command_unavailable(*this);
    }
};

br_set set;
br_clear clear;
br_print print;

} // namespace

} // namespace cldb
