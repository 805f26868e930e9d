// The adapter's engine: the same owner set-up as the console (a host with the board lines, the shared
// record, the engine thread with the whole command table). Requests become word lists posted to it; the
// adapter waits for each and then reads the shared record. The engine's console output is kept per
// command, for the REPL and for the reasons of failures.
#pragma once

#include "engine/cldbmain.h"
#include "engine/command_base.h"
#include "engine/engine_host.h"
#include "engine/memory_map.h"
#include "link/line_backend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace q8dap {

// Opens the board's line by its port name ("SIM", a device, rfc2217://...) or throws serial_exception;
// the owner decides which lines exist (the program gives the one choice of a line by name).
using line_opener = std::function<std::unique_ptr<cldb::line_backend>(const std::string& name)>;

// How one posted command ended.
struct command_outcome {
    bool finished = true; // false: it had not ended within its limit and was abandoned
    bool failed = false;  // it did not happen (the engine counted it as failed), or was abandoned
    std::string output;   // what it wrote to the engine's console
};

class engine_link {
public:
    // The longest a command may take before it is abandoned: longer than the debugging words' own 10 s
    // limit, so those end by themselves first.
    static constexpr std::chrono::milliseconds default_limit{20000};

    engine_link(double clock_factor, line_opener open_line);
    ~engine_link();
    engine_link(const engine_link&) = delete;
    engine_link& operator=(const engine_link&) = delete;

    // Posts the words and waits until they ran (or the limit passed: the exchange is abandoned).
    command_outcome run(const cldb::word_list& words, std::chrono::milliseconds limit = default_limit);
    // Waits until the engine has seen the board's start-up end; false when it did not within the limit.
    bool wait_until_ready(std::chrono::milliseconds limit);

    // The shared record; read it only between commands.
    const cldb::memory_map& record() const { return *record_; }
    cldb::memory_map& record() { return *record_; }
    // Messages the engine showed the user since the last call (a line that could not be opened).
    std::vector<std::string> take_messages();

private:
    class host;
    std::unique_ptr<host> host_;
    std::unique_ptr<cldb::memory_map> record_;
    std::unique_ptr<cldb::cldbmain> engine_;
};

} // namespace q8dap
