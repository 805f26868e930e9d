// "stop", "step" and "run": start, halt and single-step the target.
#include "commands/command_groups.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "wire/requests.h"

namespace cldb {

namespace {

// "stop" and "step": one exchange returning the register record, which becomes the shadow.
class record_command : public main_command_base {
public:
    record_command(const char* name, std::uint8_t request_letter)
        : main_command_base(name, ""), request_letter_(request_letter) {}

    int execute(engine_context& context, const word_list&) override {
        answered_ =
            exchange_register_record(context, wire::request::run_control, request_letter_, reply_.data());
        return answered_ ? static_cast<std::int8_t>(reply_[0]) : -1;
    }

    int print_result(std::ostream& out) override {
        print_record_result(out, answered_, reply_.data(), name_);
        return 0;
    }

private:
    std::uint8_t request_letter_;
    bool answered_ = true;
};

class halt_command : public record_command {
public:
    halt_command() : record_command("stop", wire::run_form::halt) {}
};

class step_command : public record_command {
public:
    step_command() : record_command("step", wire::run_form::step) {}
};

class run_command : public main_command_base {
public:
    run_command() : main_command_base("run", "") {}

    int execute(engine_context& context, const word_list&) override {
        host_stream& stream = context.connection();
        std::int32_t status = reply_status(
            context, exchange(stream, {wire::request::run_control, wire::run_form::run}, reply_.data(), 1),
            reply_.data(), name_);
        if (status < 0) {
            // The target may or may not run: its state is left as the last status read showed it.
            status_ = -1;
            return -1;
        }
        context.record().board_status |= board_status_bit::running;
        context.last_board_status().previous_word |= board_status_bit::running;
        // The status bar counts steps and their cycles since the last run.
        context.record().debug().reset_counters(context.port().is_simulated());
        context.notify(notify_counters);
        return status;
    }
};

} // namespace

void add_execution_commands(command_table& table) {
    table.add(std::make_unique<halt_command>());
    table.add(std::make_unique<step_command>());
    table.add(std::make_unique<run_command>());
}

} // namespace cldb
