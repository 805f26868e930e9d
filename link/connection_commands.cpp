// "connect" and "disconnect": open the board's line with its settings and make the connection stream.
#include "engine/cldbmain.h"
#include "engine/number.h"
#include "link/host_stream.h"
#include "target/memory_map.h"

namespace cldb {

namespace {

// The values published in the shared memory map's port_state as a connect or disconnect proceeds.
enum port_state_value : std::int32_t {
    port_opening = 0x8400,
    port_open = 0x8300,
    port_serial_failure = 0x8000,
    port_other_failure = 0x8100,
    port_closed = -1,
};

// Does nothing when there is no shared memory map.
void set_port_state(std::int32_t value) {
    if (memory_map* shared = memory_map::instance()) {
        shared->port_state = value;
    }
}

class connect_command : public main_command_base {
public:
    connect_command() : main_command_base("connect", "connect serial port") {}

    int execute(const word_list& words) override {
        cldbmain* engine = cldbmain::instance();
        if (engine == nullptr) {
            return -1;
        }
        int result = 0;
        // Only the name followed by a port and a baud rate opens anything. Any other word count
        // leaves the port alone and returns 0, but the engine-state notification is posted either
        // way.
        if (word0_is_name(words) && words.size() == 3) {
            result = open_connection(*engine, words[1], read_number(words[2]));
        }
        engine->post_notification(notify_engine_state);
        return result;
    }

private:
    int open_connection(cldbmain& engine, const std::string& port_name, std::int32_t baud_rate) {
        set_port_state(port_opening);
        // Opening closes any open port first, so an old stream must not outlive a failed open.
        engine.set_connection(nullptr);
        // The stream is made only after the port has opened, and port_open is published last.
        try {
            engine.port().open(port_name, baud_rate);
            engine.set_connection(std::make_unique<host_stream>(engine.port()));
            set_port_state(port_open);
            return 0;
        } catch (const serial_exception& failure) {
            // Only a serial failure is reported to the user; any other exception is swallowed and
            // shows up only in port_state.
            set_port_state(port_serial_failure);
            engine.host().show_message("cannot open " + port_name + ": " + failure.reason());
        } catch (...) {
            set_port_state(port_other_failure);
        }
        return -1;
    }
};

class disconnect_command : public main_command_base {
public:
    disconnect_command() : main_command_base("disconnect", "disconnect serial port") {}

    int execute(const word_list&) override {
        cldbmain* engine = cldbmain::instance();
        if (engine == nullptr) {
            return -1;
        }
        // The stream is dropped before the port closes, in the same order as in open_connection.
        engine->set_connection(nullptr);
        engine->port().close();
        set_port_state(port_closed);
        return 0;
    }
};

connect_command connect;
disconnect_command disconnect;

} // namespace

} // namespace cldb
