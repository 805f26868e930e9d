// The adapter's engine: the debugger core's session (record, host with the board lines, engine) as the
// console and the window have it. Requests are posted through it and the adapter waits for each typed
// result, then reads the shared record. The engine's console output is kept per command, to be shown
// (the REPL, the output events); what the adapter decides, it decides from the typed result.
#pragma once

#include "core/debugger_session.h"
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
    bool failed = false;  // its typed result is not ok (it did not happen, failed, or was abandoned)
    std::string output;   // what it wrote to the engine's console, to be shown
    cldb::command_result result;
    // Why it failed, for the user: the result's message, else what the command printed.
    std::string reason() const;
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
    command_outcome run(q8core::operation op, std::chrono::milliseconds limit = default_limit);
    // The core's connection sequence (a launch stops the target, an attach reads its status).
    q8core::connection_outcome connect(const std::string& port, const std::string& baud,
                                       q8core::bring_up depth);

    // The shared record; read it only between commands.
    const cldb::memory_map& record() const { return session_->record(); }
    cldb::memory_map& record() { return session_->record(); }
    // Messages the engine showed the user since the last call (a line that could not be opened).
    std::vector<std::string> take_messages();

private:
    class host;
    host* host_ = nullptr;
    std::unique_ptr<q8core::debugger_session> session_;
};

} // namespace q8dap
