// "stop", "step" and "run": start, halt and single-step the target.
#include "commands/command_groups.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"

namespace cldb {

namespace {

// "stop" and "step": one exchange returning the register record, which becomes the shadow.
class record_command : public main_command_base {
public:
    record_command(const char* name, std::uint8_t request_letter)
        : main_command_base(name, ""), request_letter_(request_letter) {}

    int execute(engine_context& context, const word_list&) override {
        host_stream& stream = context.connection();
        answered_ = whole_reply(stream, exchange(stream, {'C', request_letter_}, reply_.data(), 8), 8);
        if (!answered_) {
            return -1;
        }
        update_register_shadow(context, reply_.data());
        return static_cast<std::int8_t>(reply_[0]);
    }

    int print_result(std::ostream& out) override {
        if (answered_) {
            print_status_line(out, reply_.data());
        } else {
            print_no_reply_line(out, name_);
        }
        return 0;
    }

private:
    std::uint8_t request_letter_;
    bool answered_ = true;
};

class halt_command : public record_command {
public:
    halt_command() : record_command("stop", 'H') {}
};

class step_command : public record_command {
public:
    step_command() : record_command("step", 'S') {}
};

class run_command : public main_command_base {
public:
    run_command() : main_command_base("run", "") {}

    int execute(engine_context& context, const word_list&) override {
        host_stream& stream = context.connection();
        exchange(stream, {'C', 'R'}, reply_.data(), 1);
        context.record().board_status |= board_status_bit::running;
        context.last_board_status().previous_word |= board_status_bit::running;
        return static_cast<std::int8_t>(reply_[0]);
    }
};

} // namespace

void add_execution_commands(command_table& table) {
    table.add(std::make_unique<halt_command>());
    table.add(std::make_unique<step_command>());
    table.add(std::make_unique<run_command>());
}

} // namespace cldb
