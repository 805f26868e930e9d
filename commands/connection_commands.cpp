// "connect" and "disconnect": open the board's line with its settings and make the connection stream.
#include "commands/command_groups.h"
#include "engine/engine_context.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "link/host_stream.h"

#include <cerrno>

namespace cldb {

namespace {

// line_simulated is 1 only for port_open on a port that reports itself simulated. Every other
// state, such as port_opening or a failure, clears it so no stale flag remains.
void set_port_state(engine_context& context, std::int32_t value) {
    context.record().line_simulated = value == port_open && context.port().is_simulated() ? 1 : 0;
    context.record().port_state = value;
}

// Why a port did not open, as the front ends act on it (the reason text is only shown).
result_status open_failure_status(std::int32_t system_error) {
    // Turns the errno the open failed with into the status front ends act on. EBUSY gives
    // port_busy, and any value not listed here gives failed.
    switch (system_error) {
    case EACCES:
    case EPERM:
        return result_status::permission_denied;
    case EBUSY:
        return result_status::port_busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return result_status::port_missing;
    case ECONNREFUSED:
        return result_status::refused;
    default:
        return result_status::failed;
    }
}

class connect_command : public main_command_base {
public:
    connect_command() : main_command_base("connect", "connect serial port") {}

    // Any failed form check returns wrong_form's result. status_ changes only when an open is
    // actually tried, and notify_engine_state is sent on every path.
    int execute(engine_context& context, const word_list& words) override {
        int result = 0;
        if (!word0_is_name(words)) {
            result = wrong_form(context, "type connect in full");
        } else if (words.size() != 3) {
            result = wrong_form(context, "give the port and the line speed, e.g. connect SIM 57600");
        } else if (std::int32_t baud_rate = read_number(words[2]); baud_rate <= 0) {
            result =
                wrong_form(context, "the line speed must be a positive number of bit/s, not " + words[2]);
        } else {
            result = open_connection(context, words[1], baud_rate);
            status_ = result;
        }
        context.notify(notify_engine_state);
        return result;
    }

private:
    int open_connection(engine_context& context, const std::string& port_name, std::int32_t baud_rate) {
        set_port_state(context, port_opening);
        // Opening closes any open port first, so an old stream must not outlive a failed open.
        context.set_connection(nullptr);
        // Success creates the connection stream on the opened port and returns 0. A
        // serial_exception shows its reason and reports the classified status. Any other exception
        // is reported as plain failed, and both failure paths return -1.
        try {
            context.port().open(port_name, baud_rate);
            context.set_connection(std::make_unique<host_stream>(context.port()));
            set_port_state(context, port_open);
            return 0;
        } catch (const serial_exception& failure) {
            set_port_state(context, port_serial_failure);
            context.show_message("cannot open " + port_name + ": " + failure.reason());
            context.report(open_failure_status(failure.system_error()), failure.reason());
        } catch (...) {
            set_port_state(context, port_other_failure);
            context.report(result_status::failed, "cannot open " + port_name);
        }
        return -1;
    }
};

class disconnect_command : public main_command_base {
public:
    disconnect_command() : main_command_base("disconnect", "disconnect serial port") {}

    // The stream is dropped before the port closes, so it never refers to a closed port. Any words
    // after the name are ignored, and 0 is returned.
    int execute(engine_context& context, const word_list&) override {
        context.set_connection(nullptr);
        context.port().close();
        set_port_state(context, port_closed);
        return 0;
    }
};

} // namespace

void add_connection_commands(command_table& table) {
    table.add(std::make_unique<connect_command>());
    table.add(std::make_unique<disconnect_command>());
}

} // namespace cldb
