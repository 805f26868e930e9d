// "resetemulator" resets the board through DTR and RTS and waits until it has started; "sync" drops
// whatever the board sent outside an exchange.
#include "commands/command_groups.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"

#include "base/protocol.h"

namespace cldb {

namespace {

class reset_emulator_class : public main_command_base {
public:
    reset_emulator_class() : main_command_base("resetemulator", "resets emulator") {}

    // Pulls the lines low for the reset pulse, then raises them again. It then polls the modem
    // status until the ring bit is clear and the minimum start time has passed, giving up after 15
    // s. connect_phase in the shared record moves from waiting to ready or to failed.
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        // The returned stream is not used here.
        context.connection();
        memory_map& shared = context.record();
        engine_clock& clock = context.clock();
        serial_port& port = context.port();
        // result_ starts at 1 and is cleared only when the loop ended before the time limit.
        result_ = 1;
        const start_up_timing timing = port.start_up();
        port.set_lines(false);
        clock.sleep_ms(timing.reset_pulse_ms);
        port.set_lines(true);
        shared.connect_phase = phase_waiting_for_board;
        std::int64_t start = clock.now_ms();
        std::int64_t elapsed = 0;
        bool ready = false;
        for (;;) {
            port.throw_if_abandoned();
            clock.sleep_ms(timing.reset_poll_ms);
            elapsed = clock.now_ms() - start;
            int modem = port.modem_status();
            // A negative modem status counts as not ready. The ring bit must be clear and elapsed
            // must exceed minimum_start_ms. With a 500 ms minimum, for example, a clear ring bit
            // at 300 ms keeps waiting.
            if (modem >= 0 && (modem & modem_ring) == 0 && elapsed > timing.minimum_start_ms) {
                shared.connect_phase = phase_board_ready;
                ready = true;
                break;
            }
            // The limit is tested after the readiness check, so a board found ready on the pass
            // that crosses 15000 ms still counts as ready.
            if (elapsed > time_limit_ms_) {
                break;
            }
        }
        if (!ready) {
            shared.connect_phase = phase_reset_failed;
        }
        // result_ depends only on timing: a board found ready after the limit leaves it at 1.
        if (elapsed < time_limit_ms_) {
            result_ = 0;
        }
        if (!ready) {
            context.console() << name_ << ": the board did not finish starting within " << std::dec
                              << time_limit_ms_ / 1000 << " s\n";
            return -1;
        }
        return 0;
    }
    // Prints nothing; the outcome is execute()'s return value and its failure message.
    int print_result(std::ostream&) override { return 0; }

private:
    std::int64_t time_limit_ms_ = 15000;
    int result_ = 0;
};

class flush_class : public main_command_base {
public:
    flush_class() : main_command_base("sync", "flushes serial buffer") {}

    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        host_stream& stream = context.connection();
        // Whatever the board sent outside an exchange, and a half-decoded frame, are dropped.
        stream.port().discard_input();
        // Resetting the decoder means bytes of a partly received frame cannot join the next reply.
        stream.port().decoder().reset();
        stream.clear();
        return 0;
    }

    // The first reply byte is printed as a signed status, so byte 0xFF shows as -1. Nothing is
    // printed after a wrong form.
    int print_result(std::ostream& out) override {
        if (wrong_form_given()) {
            return 0;
        }
        out << "sync reply status " << std::dec << static_cast<int>(static_cast<std::int8_t>(reply_[0]))
            << "\n";
        return 0;
    }
};

} // namespace

void add_board_reset_commands(command_table& table) {
    table.add(std::make_unique<reset_emulator_class>());
    table.add(std::make_unique<flush_class>());
}

} // namespace cldb
