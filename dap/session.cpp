/*
 * Carries one debug session from the client's requests to the board: handle_message checks each
 * body and dispatches it through the handlers table to an on_ member, which answers through out_.
 * launch or attach opens the board into link_ through open_board, loads the program or symbols,
 * responds and then sends "initialized"; configurationDone then starts the target, reports a stop,
 * or leaves an attached target as it found it. running_ tracks whether the target runs, finished_
 * (set by disconnect) refuses every later request but another disconnect, and shut_down, also run
 * by the destructor, stops a running target and drops the link.
 */
#include "dap/session.h"

#include "dap/assemble.h"
#include "engine/requests.h"
#include "engine/symbol_file.h"
#include "formats/safe_files.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <utility>

namespace q8dap {

namespace {

// A missing key or a value that is not a string gives an empty string, which callers treat as left
// out.
std::string text_of(const QJsonObject& arguments, const char* key) {
    return arguments.value(key).toString().toStdString();
}

bool ends_with_asm(const std::string& path) {
    // The extension is compared lowercased, so "main.ASM" counts as assembly source.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".asm";
}

// The path made absolute against the adapter's working folder (launch configurations mostly give
// absolute ones).
std::string absolute_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::absolute(path, error);
    // A path that cannot be made absolute is used as given; otherwise lexically_normal folds its
    // "." and ".." parts.
    return error ? path : result.lexically_normal().string();
}

// The launch or attach arguments' port (SIM when left out) and line speed (57600 when left out, as a
// number or as text).
std::pair<std::string, std::string> port_and_baud(const QJsonObject& arguments) {
    std::string port = arguments.contains("port") ? text_of(arguments, "port") : "SIM";
    const QJsonValue baud_value = arguments.value("baud");
    // A number such as 115200 becomes "115200"; a value that is neither a number nor text, such as
    // null or true, falls back to 57600.
    std::string baud = baud_value.isDouble()   ? std::to_string(baud_value.toInteger())
                       : baud_value.isString() ? baud_value.toString().toStdString()
                                               : "57600";
    return {port, baud};
}

} // namespace

session::session(session_options options, outbox& out) : options_(std::move(options)), out_(out) {}

session::~session() {
    shut_down();
}

void session::shut_down() {
    if (link_) {
        // Stop and disconnect get 3 s each instead of the 20 s default. A second call finds no
        // link and only clears running_.
        if (running_) {
            // The target is left stopped, as a debugger that goes away leaves it.
            link_->run(cldb::requests::stop(), std::chrono::seconds(3));
        }
        link_->run(cldb::requests::disconnect(), std::chrono::seconds(3));
        link_.reset();
    }
    running_ = false;
}

const std::map<QString, session::handler>& session::handlers() {
    // Built once on first use; a command name missing from it is refused by handle_message before
    // any state is touched.
    static const std::map<QString, handler> table{
        {"initialize", &session::on_initialize},
        {"launch", &session::on_launch},
        {"attach", &session::on_attach},
        {"configurationDone", &session::on_configuration_done},
        {"disconnect", &session::on_disconnect},
        {"terminate", &session::on_terminate},
        {"threads", &session::on_threads},
        {"setBreakpoints", &session::on_set_breakpoints},
        {"setFunctionBreakpoints", &session::on_set_function_breakpoints},
        {"setInstructionBreakpoints", &session::on_set_instruction_breakpoints},
        {"setExceptionBreakpoints", &session::on_set_exception_breakpoints},
        {"continue", &session::on_continue},
        {"next", &session::on_next},
        {"stepIn", &session::on_step_in},
        {"stepOut", &session::on_step_out},
        {"pause", &session::on_pause},
        {"stackTrace", &session::on_stack_trace},
        {"scopes", &session::on_scopes},
        {"variables", &session::on_variables},
        {"setVariable", &session::on_set_variable},
        {"readMemory", &session::on_read_memory},
        {"writeMemory", &session::on_write_memory},
        {"disassemble", &session::on_disassemble},
        {"evaluate", &session::on_evaluate},
    };
    return table;
}

void session::framing_problem(const std::string& problem) {
    out_.refuse(0, "", "unreadable message: " + problem);
}

void session::handle_message(const std::string& body) {
    QJsonParseError error{};
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    // The checks run in order: valid JSON, an object, a request, a known command, object
    // arguments, then a session not yet ended. The first check that fails is refused, and nothing
    // else happens.
    if (error.error != QJsonParseError::NoError) {
        out_.refuse(0, "",
                    "the message is not JSON: " + error.errorString().toStdString() + " at byte " +
                        std::to_string(error.offset));
        return;
    }
    if (!document.isObject()) {
        out_.refuse(0, "", "the message is not a JSON object");
        return;
    }
    const QJsonObject message = document.object();
    // seq and command are read before the type check, so even a refused non-request is answered
    // with its own number.
    const int seq = message.value("seq").toInt();
    const QString command = message.value("command").toString();
    if (message.value("type").toString() != "request") {
        // Responses to reverse requests and stray events need no answer; anything else is told.
        if (message.value("type").toString() != "response") {
            out_.refuse(seq, command.toStdString(),
                        "only requests are taken, not \"" + message.value("type").toString().toStdString() +
                            "\"");
        }
        return;
    }
    auto found = handlers().find(command);
    if (found == handlers().end()) {
        out_.refuse(seq, command.toStdString(), "unknown request \"" + command.toStdString() + "\"");
        return;
    }
    const QJsonValue arguments = message.value("arguments");
    // Missing or null arguments pass, and toObject then hands the handler an empty object.
    if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject()) {
        out_.refuse(seq, command.toStdString(),
                    "the arguments of \"" + command.toStdString() + "\" must be a JSON object");
        return;
    }
    // After disconnect, only another disconnect is answered normally; it finds no link and just
    // responds.
    if (finished_ && command != "disconnect") {
        out_.refuse(seq, command.toStdString(), "the session has ended");
        return;
    }
    (this->*(found->second))(message, arguments.toObject());
}

void session::on_initialize(const QJsonObject& request, const QJsonObject& arguments) {
    // A client that does not say it supports invalidated or memory events is taken as not
    // supporting them.
    initialized_ = true;
    client_invalidated_events_ = arguments.value("supportsInvalidatedEvent").toBool(false);
    client_memory_events_ = arguments.value("supportsMemoryEvent").toBool(false);
    // Only what the adapter really does is claimed.
    QJsonObject capabilities{
        {"supportsConfigurationDoneRequest", true},
        {"supportsFunctionBreakpoints", true},
        {"supportsInstructionBreakpoints", true},
        {"supportsSetVariable", true},
        {"supportsReadMemoryRequest", true},
        {"supportsWriteMemoryRequest", true},
        {"supportsDisassembleRequest", true},
        {"supportsEvaluateForHovers", true},
        {"supportsTerminateRequest", true},
        {"supportSuspendDebuggee", false},
        {"supportTerminateDebuggee", false},
        {"supportsSteppingGranularity", false},
        {"supportsConditionalBreakpoints", true},
        {"supportsHitConditionalBreakpoints", true},
        {"supportsLogPoints", true},
        {"supportsRestartRequest", false},
        {"supportsStepBack", false},
        {"supportsCompletionsRequest", false},
        {"supportsExceptionInfoRequest", false},
        {"supportsDataBreakpoints", false},
        {"supportsGotoTargetsRequest", false},
        {"exceptionBreakpointFilters", QJsonArray{}},
    };
    out_.respond(request, capabilities);
}

std::string session::open_board(const std::string& port, const std::string& baud, bool stop_target) {
    // A new link is made on each call. On any failure below it is reset, so need_board refuses
    // later requests and may_open_board lets the client try again.
    link_ = std::make_unique<engine_link>(options_.clock_factor, options_.open_line);
    port_ = port;
    // The one connection sequence: open, the board's start-up, then a stop (launch) or a status read
    // (attach) that proves the board answers.
    q8core::connection_outcome connected = link_->connect(
        port, baud, stop_target ? q8core::bring_up::stop_target : q8core::bring_up::read_status);
    std::string reason;
    // When the port itself could not be opened, the engine's last message is used as the reason;
    // without one, the connection's own message is appended to a generic text.
    if (connected.step == q8core::connection_step::open_port) {
        std::vector<std::string> messages = link_->take_messages();
        reason = !messages.empty() ? messages.back()
                                   : "cannot open the port " + port +
                                         (connected.message.empty() ? "" : ": " + connected.message);
    } else if (!connected.ok() && stop_target) {
        reason = "the board on " + port + " does not answer (" + connected.message + ")";
    } else if (!connected.ok()) {
        reason = "the board on " + port + " does not answer";
    }
    if (!reason.empty()) {
        link_.reset();
    }
    return reason;
}

void session::set_symbols(std::shared_ptr<const cldb::symbol_table> table, std::vector<std::string> folders) {
    // The table is handed to the record while it is still held here and is moved into the source
    // map only afterwards; a moved-from shared_ptr would be empty.
    if (link_) {
        link_->record().debug().set_symbols(table);
    }
    sources_ = source_map(std::move(table), std::move(folders));
}

std::string session::load_symbols(const std::string& program, const std::string& symbols,
                                  const std::string& listing) {
    // Symbol files and listings are read whole: a device or a FIFO would never end or never come.
    constexpr std::uintmax_t companion_limit = 16 * 1024 * 1024;
    // A named symbol file takes the place of whatever pload brought, and it is size-checked
    // against 16 MiB before it is opened.
    if (!symbols.empty()) {
        if (std::string problem = cldb::bounded_file_problem(symbols, companion_limit); !problem.empty()) {
            return "cannot read the symbol file " + symbols + ": " + problem;
        }
        std::ifstream in(symbols, std::ios::binary);
        if (!in) {
            return "cannot read the symbol file " + symbols;
        }
        std::vector<cldb::symbol_file_problem> problems;
        auto table = std::make_shared<cldb::symbol_table>(cldb::read_symbol_file(in, problems));
        if (!problems.empty()) {
            std::string text = "the symbol file " + symbols + " was not loaded:";
            for (const auto& problem : problems) {
                text += "\n" + symbols + (problem.line > 0 ? "(" + std::to_string(problem.line) + ")" : "") +
                        ": " + problem.message;
            }
            return text;
        }
        table->set_origin(symbols);
        // The source map gets the symbol file's folder and the program's folder, in that order.
        set_symbols(std::move(table), {std::filesystem::path(symbols).parent_path().string(),
                                       std::filesystem::path(program).parent_path().string()});
        return "";
    }
    // pload took the program's companions into the record already.
    std::shared_ptr<const cldb::symbol_table> table = link_->record().debug().symbols();
    // Both callers have a link here: launch calls after the download, and attach only with a
    // symbol file named, which returns above. Labels from a listing are used only when pload left
    // no symbols at all.
    if (table->empty() && !listing.empty()) {
        if (std::string problem = cldb::bounded_file_problem(listing, companion_limit); !problem.empty()) {
            return "cannot read the listing " + listing + ": " + problem;
        }
        std::ifstream in(listing, std::ios::binary);
        if (!in) {
            return "cannot read the listing " + listing;
        }
        auto labels = std::make_shared<cldb::symbol_table>(cldb::read_listing_labels(in));
        labels->set_origin(listing);
        table = std::move(labels);
    }
    // The first folder is that of the table's origin, or the program's when the table has no
    // origin.
    std::string origin = table->origin().empty() ? program : table->origin();
    set_symbols(table, {std::filesystem::path(origin).parent_path().string(),
                        std::filesystem::path(program).parent_path().string()});
    return "";
}

bool session::may_open_board(const QJsonObject& request) {
    if (!options_.boards_allowed) {
        out_.fail(request, "this session cannot open boards");
        return false;
    }
    // A second launch or attach while connected is refused rather than replacing the link.
    if (link_) {
        out_.fail(request, "the session is already connected to a board");
        return false;
    }
    return true;
}

void session::on_launch(const QJsonObject& request, const QJsonObject& arguments) {
    if (!may_open_board(request)) {
        return;
    }
    std::string program = text_of(arguments, "program");
    if (program.empty()) {
        out_.fail(request, "launch needs \"program\": the program image (.hex, .rom, S-records) or its .asm");
        return;
    }
    program = absolute_path(program);
    // An .asm program is assembled first and the .hex beside it is loaded instead. The assembler's
    // messages go out as console output, or as stderr when assembling fails.
    if (ends_with_asm(program)) {
        assembly assembled = assemble(options_.marlox, program);
        out_.output(assembled.messages, assembled.ok ? "console" : "stderr");
        if (!assembled.ok) {
            out_.fail(request,
                      "assembling " + program + " failed; the assembler's messages are in the output");
            return;
        }
        program = cldb::companion_file(program, ".hex");
    }
    std::error_code error;
    if (!std::filesystem::exists(program, error)) {
        out_.fail(request, "the program " + program + " does not exist");
        return;
    }
    if (std::string problem = cldb::regular_file_problem(program); !problem.empty()) {
        out_.fail(request, "the program " + program + " cannot be loaded: " + problem);
        return;
    }
    const auto [port, baud] = port_and_baud(arguments);
    // Run Without Debugging: the program runs from its start; nothing stops it but itself.
    no_debug_ = arguments.value("noDebug").toBool(false);
    // stopOnEntry has no effect under noDebug, so a run without debugging never stops at entry.
    stop_on_entry_ = !no_debug_ && arguments.value("stopOnEntry").toBool(false);
    if (std::string problem = open_board(port, baud, true); !problem.empty()) {
        out_.output(problem, "stderr");
        out_.fail(request, problem);
        return;
    }
    // open_board was called with stop_target, so the target was stopped during bring-up before
    // this download.
    command_outcome loaded = link_->run(cldb::requests::pload(program));
    if (loaded.failed) {
        out_.output(loaded.output, "stderr");
        std::string problem = "downloading " + program + " failed";
        // shut_down disconnects and drops the link so the client may launch again; running_ is
        // still false here, so no stop is sent.
        shut_down();
        out_.fail(request, problem + "; the debugger's messages are in the output");
        return;
    }
    out_.output(loaded.output);
    // Named companions must be there; the listing beside the program is taken only when it is.
    const std::string symbols = text_of(arguments, "symbols");
    std::string listing = text_of(arguments, "listing");
    if (listing.empty()) {
        std::error_code missing;
        listing = cldb::companion_file(program, ".lst");
        if (!std::filesystem::exists(listing, missing)) {
            listing.clear();
        }
    }
    std::string problem = load_symbols(program, symbols.empty() ? symbols : absolute_path(symbols),
                                       listing.empty() ? listing : absolute_path(listing));
    // Symbol problems are only shown as stderr output; the launch still succeeds without symbols.
    if (!problem.empty()) {
        out_.output(problem, "stderr");
    }
    // The response comes first and "initialized" after it, so the client sends its breakpoints and
    // configurationDone to a launched session.
    out_.respond(request);
    out_.event("initialized");
}

void session::on_attach(const QJsonObject& request, const QJsonObject& arguments) {
    if (!may_open_board(request)) {
        return;
    }
    const auto [port, baud] = port_and_baud(arguments);
    if (std::string problem = open_board(port, baud, false); !problem.empty()) {
        out_.output(problem, "stderr");
        out_.fail(request, problem);
        return;
    }
    attached_ = true;
    // Attach leaves the target as it was: running_ follows the running bit of the status read
    // during bring-up.
    running_ = (link_->record().board_status & cldb::board_status_bit::running) != 0;
    std::string program = text_of(arguments, "program");
    std::string symbols = text_of(arguments, "symbols");
    // Without a named symbol file, the .sym beside the program is used only if it exists. With
    // neither, no symbols are loaded and the attach still succeeds.
    if (symbols.empty() && !program.empty()) {
        symbols = cldb::companion_file(absolute_path(program), ".sym");
        std::error_code error;
        if (!std::filesystem::exists(symbols, error)) {
            symbols.clear();
        }
    }
    if (!symbols.empty()) {
        if (std::string trouble = load_symbols(program, absolute_path(symbols), ""); !trouble.empty()) {
            out_.output(trouble, "stderr");
        }
    }
    out_.respond(request);
    out_.event("initialized");
}

void session::on_configuration_done(const QJsonObject& request, const QJsonObject&) {
    configured_ = true;
    // The response goes out before the target is started or a stop is reported.
    out_.respond(request);
    if (!link_) {
        return;
    }
    // An attached target is never started here: a stopped one is reported as paused, and a running
    // one is left running.
    if (attached_) {
        if (!running_) {
            report_stop("pause");
        }
        return;
    }
    // With stopOnEntry, the target stays stopped from the launch's bring-up and only the stop is
    // reported.
    if (stop_on_entry_) {
        report_stop("entry");
        return;
    }
    if (no_debug_) {
        // Breakpoints an earlier session left on the board would stop a run without debugging.
        link_->run(cldb::requests::break_clear_all());
    }
    command_outcome started = link_->run(cldb::requests::run());
    // A failed start under noDebug ends the run; otherwise it is reported as a pause, and running_
    // stays false.
    if (started.failed) {
        out_.output("the target did not start: " + started.output, "stderr");
        if (no_debug_) {
            end_run_without_debugging();
            return;
        }
        report_stop("pause");
        return;
    }
    running_ = true;
}

void session::on_disconnect(const QJsonObject& request, const QJsonObject&) {
    shut_down();
    // finished_ is set only here; afterwards handle_message refuses every request but disconnect.
    finished_ = true;
    out_.respond(request);
}

void session::on_terminate(const QJsonObject& request, const QJsonObject&) {
    // Unlike disconnect, terminate leaves finished_ unset, so a later launch or attach is still
    // taken.
    shut_down();
    out_.respond(request);
    out_.event("terminated");
}

void session::on_threads(const QJsonObject& request, const QJsonObject&) {
    out_.respond(request,
                 QJsonObject{{"threads", QJsonArray{QJsonObject{{"id", 1}, {"name", "Q8 target"}}}}});
}

bool session::need_board(const QJsonObject& request) {
    if (!link_) {
        out_.fail(request, "no board is connected: launch or attach first");
        return false;
    }
    return true;
}

// need_board is checked first, so a request without a board gets that message rather than the one
// about running.
bool session::need_stopped_target(const QJsonObject& request) {
    if (!need_board(request)) {
        return false;
    }
    if (running_) {
        out_.fail(request, "the target is running: pause it first");
        return false;
    }
    return true;
}

// Engine messages go out as "important" output; with no link there is nothing to take.
void session::forward_messages() {
    if (!link_) {
        return;
    }
    for (const std::string& message : link_->take_messages()) {
        out_.output(message, "important");
    }
}

} // namespace q8dap
