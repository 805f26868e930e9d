// "stop", "step" and "run": start, halt and single-step the target.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "target/memory_map.h"

namespace cldb {

namespace {

// Bit 23 of the board status word; "run" sets it in both the shared record and the remembered
// status.
constexpr std::uint32_t running_bit = 0x800000;

// "stop" and "step": one exchange returning the register record, which becomes the shadow.
class record_command : public main_command_base {
public:
    record_command(const char* name, std::uint8_t request_letter)
        : main_command_base(name, ""), request_letter_(request_letter) {}

    int execute(const word_list&) override {
        host_stream& stream = require_connection();
        // Sends 'C' and the request letter and expects the 8-byte register record. A shorter reply
        // counts as no answer and leaves the register shadow as it was.
        answered_ = whole_reply(stream, exchange(stream, {'C', request_letter_}, reply_.data(), 8), 8);
        if (!answered_) {
            return -1;
        }
        update_register_shadow(reply_.data());
        // The record's first byte, the status, is returned sign-extended, so 0xFF gives -1.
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

    int execute(const word_list&) override {
        host_stream& stream = require_connection();
        // Expects a one-byte answer, whose first byte becomes the return value.
        exchange(stream, {'C', 'R'}, reply_.data(), 1);
        // The shared record may be absent, and the remembered status is updated regardless.
        if (memory_map* shared = memory_map::instance()) {
            shared->board_status |= running_bit;
        }
        last_board_status().previous_word |= running_bit;
        return static_cast<std::int8_t>(reply_[0]);
    }
};

halt_command stop;
step_command step;
run_command run;

} // namespace

} // namespace cldb
