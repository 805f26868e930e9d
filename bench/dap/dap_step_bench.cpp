// The adapter's step latency against the console's, both through a nimbrel process on pipes at real
// clock speed on the simulated board, stepping the endless loop of bench/dap/step_calls.asm, which
// meets a CALL every other step:
//   adapter: from writing a "next" request to reading its "stopped" event;
//   console: from writing "stepover" to reading its result line.
// Prints median and 95th percentile of plain steps and of steps over a CALL for both, their ratios, and
// the board exchanges each kind of step costs (counted in-process from the simulated board's frame
// record, through the adapter's session and through the console's engine path).
// Usage: dap_step_bench [steps]
#include "board/board.h"
#include "dap/framing.h"
#include "dap/session.h"
#include "engine/requests.h"
#include "link/sim_line_backend.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Sorts a copy and takes the element at size / 2, so with an even count it picks the upper of the
// two middle values: four times 1, 2, 3, 4 give index 2, the value 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The index is 95 percent of the count, rounded down and capped at the last element: 400 times
// give index 380, the 381st smallest; 5 times give index 4, which is the slowest.
double p95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

// The program's first three steps set the stack up; from then on every other step is over a CALL.
constexpr int setup_steps = 3;

// Step times split by kind.
struct step_times {
    // Filled in alternation by the timing loops: even indices go to call and odd ones to plain, so
    // both vectors end up the same length.
    std::vector<double> plain;
    std::vector<double> call;
};

// A child process with its standard input and output on pipes.
class child {
public:
    // Pipe in carries the parent's writes to the child's standard input, and pipe out carries the
    // child's standard output back. The child changes to the folder so that relative names such as
    // step_calls.hex resolve there. It exits with 126 when that fails and with 127 when execv
    // fails; execv takes argv[0] as a path and does no search.
    explicit child(const std::vector<std::string>& arguments, const std::string& folder) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // The child drops the parent's ends so that, once the parent closes its write end, the
            // child's input reaches end of file.
            close(in[1]);
            close(out[0]);
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& each : arguments) {
                argv.push_back(const_cast<char*>(each.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Without closing these copies, the parent would hold a writer on its own read pipe, and
        // read would never report that the child had ended.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    // Closing to_ before waitpid gives the child end of input; waiting first could block for good
    // on a child that is still reading.
    ~child() {
        close(to_);
        close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // A pipe write may take only part of the buffer, so the loop resumes from the bytes already
    // done; zero or an error is taken as the child having gone.
    void write_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t count = ::write(to_, bytes.data() + done, bytes.size() - done);
            if (count <= 0) {
                std::fprintf(stderr, "dap_step_bench: the child stopped reading\n");
                std::exit(1);
            }
            done += static_cast<std::size_t>(count);
        }
    }
    // Some bytes; exits when the child is gone.
    std::string read_some() {
        // One read returns whatever is ready, up to 64 KiB. That can be part of a message or
        // several messages, so callers buffer and search the result.
        char buffer[65536];
        ssize_t count = ::read(from_, buffer, sizeof buffer);
        if (count <= 0) {
            std::fprintf(stderr, "dap_step_bench: the child ended early\n");
            std::exit(1);
        }
        return std::string(buffer, static_cast<std::size_t>(count));
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

class adapter {
public:
    // Runs nimbrel with --dap in the given folder. Requests go out framed by q8dap::frame, and
    // replies are split back into messages by reader_.
    explicit adapter(const std::string& folder) : process_({Q8_BINARY_DIR "/bin/nimbrel", "--dap"}, folder) {}

    void send(const QString& command, const QJsonObject& arguments = {}) {
        QJsonObject message{
            {"seq", ++seq_}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
        process_.write_all(q8dap::frame(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString()));
    }
    // Reads messages until an event of that name (or a failed response, which ends the run).
    QJsonObject wait_for_event(const QString& name) {
        for (;;) {
            // Complete messages already buffered are handled before any new read. Successful
            // responses and events with other names are dropped.
            while (auto item = reader_.next()) {
                QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(item->text)).object();
                if (message.value("type") == "response" && !message.value("success").toBool()) {
                    std::fprintf(stderr, "dap_step_bench: %s failed: %s\n",
                                 qPrintable(message.value("command").toString()),
                                 qPrintable(message.value("message").toString()));
                    std::exit(1);
                }
                if (message.value("type") == "event" && message.value("event") == name) {
                    return message;
                }
            }
            reader_.feed(process_.read_some());
        }
    }

private:
    child process_;
    q8dap::message_reader reader_;
    int seq_ = 0;
};

// Follows the handshake order the code expects: initialize and launch with stopOnEntry, wait for
// initialized, then configurationDone and the entry stop. After that come the untimed set-up
// steps.
step_times adapter_steps(const std::string& folder, int steps) {
    adapter dap(folder);
    dap.send("initialize", {{"adapterID", "q8"}});
    dap.send("launch",
             {{"program", QString::fromStdString(folder + "/step_calls.asm")}, {"stopOnEntry", true}});
    dap.wait_for_event("initialized");
    dap.send("configurationDone");
    dap.wait_for_event("stopped");
    for (int index = 0; index < setup_steps; ++index) {
        dap.send("next", {{"threadId", 1}});
        dap.wait_for_event("stopped");
    }
    step_times times;
    // Each time spans the write of the request, the pipe round trip and the parsing; 200 steps
    // give 400 nexts, split 200 per kind by parity.
    for (int index = 0; index < 2 * steps; ++index) {
        auto start = clock_type::now();
        dap.send("next", {{"threadId", 1}});
        dap.wait_for_event("stopped");
        double taken = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        (index % 2 == 0 ? times.call : times.plain).push_back(taken);
    }
    dap.send("disconnect");
    return times;
}

step_times console_steps(const std::string& folder, int steps) {
    child console({Q8_BINARY_DIR "/bin/nimbrel", "--console"}, folder);
    std::string pending;
    // Old result lines end without a line end; the debugging words' lines end with one.
    auto wait_for_line = [&](const std::string& text) {
        for (;;) {
            std::size_t at = pending.find(text);
            std::size_t end = at == std::string::npos ? at : pending.find('\n', at);
            if (end != std::string::npos) {
                pending.erase(0, end + 1);
                return;
            }
            pending += console.read_some();
        }
    };
    // Waiting for the version reply makes sure the connect and the download have finished before
    // any step is sent. The hex file is the one the adapter run assembled in the same folder.
    console.write_all("connect SIM 57600\npload step_calls.hex\nversion\n");
    wait_for_line("version reply status");
    for (int index = 0; index < setup_steps; ++index) {
        console.write_all("stepover\n");
        wait_for_line("stepover:");
    }
    step_times times;
    for (int index = 0; index < 2 * steps; ++index) {
        auto start = clock_type::now();
        console.write_all("stepover\n");
        wait_for_line("stepover:");
        double taken = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        (index % 2 == 0 ? times.call : times.plain).push_back(taken);
    }
    return times;
}

// Board exchanges per step, counted on a board this process owns (a fast clock: only counts matter).
struct exchange_counts {
    // Average frames the board received per step of each kind.
    double plain = 0;
    double call = 0;
};

// Passed alike to the board clock, the adapter session and the simulated line.
constexpr double count_speed = 50.0;
// Gives 20 counted steps, 10 of each kind.
constexpr int counted_steps = 10;

std::shared_ptr<q8board::Board> counting_board() {
    return std::make_shared<q8board::Board>(std::make_shared<q8board::AcceleratedBoardClock>(count_speed));
}

// Steps `step` 2 * counted_steps times after the set-up steps, counting the frames the board received.
exchange_counts count_exchanges(q8board::Board& board, const std::function<void()>& step) {
    for (int index = 0; index < setup_steps; ++index) {
        step();
    }
    exchange_counts counts;
    for (int index = 0; index < 2 * counted_steps; ++index) {
        board.clear_frame_record();
        step();
        (index % 2 == 0 ? counts.call : counts.plain) += static_cast<double>(board.frame_record().size());
    }
    counts.plain /= counted_steps;
    counts.call /= counted_steps;
    return counts;
}

exchange_counts adapter_exchanges(const std::string& folder) {
    auto board = counting_board();
    q8dap::session_options options;
    options.clock_factor = count_speed;
    options.marlox = Q8_BINARY_DIR "/bin/marlox";
    // The port name is ignored: every line opens onto the same board, so all frames land in the
    // record count_exchanges reads.
    options.open_line = [board](const std::string&) { return cldb::open_simulated_line(board, count_speed); };
    int stops = 0;
    q8dap::message_reader reader;
    // Receives the session's framed output, exits on any failed response and counts the stopped
    // events.
    q8dap::outbox out([&](const std::string& framed) {
        reader.feed(framed);
        while (auto item = reader.next()) {
            QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(item->text)).object();
            if (message.value("type") == "response" && !message.value("success").toBool()) {
                std::fprintf(stderr, "dap_step_bench: %s failed: %s\n",
                             qPrintable(message.value("command").toString()),
                             qPrintable(message.value("message").toString()));
                std::exit(1);
            }
            stops += message.value("event") == "stopped" ? 1 : 0;
        }
    });
    q8dap::session dap(options, out);
    int seq = 0;
    auto send = [&](const QString& command, const QJsonObject& arguments) {
        QJsonObject message{
            {"seq", ++seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
        dap.handle_message(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    };
    send("initialize", {{"adapterID", "q8"}});
    send("launch", {{"program", QString::fromStdString(folder + "/step_calls.asm")}, {"stopOnEntry", true}});
    send("configurationDone", {});
    exchange_counts counts = count_exchanges(*board, [&] {
        const int before = stops;
        send("next", {{"threadId", 1}});
        // The count is checked as soon as handle_message returns, so a next whose stopped event
        // has not been sent by then ends the run.
        if (stops != before + 1) {
            std::fprintf(stderr, "dap_step_bench: a next did not stop\n");
            std::exit(1);
        }
    });
    send("disconnect", {});
    return counts;
}

exchange_counts console_exchanges(const std::string& folder) {
    auto board = counting_board();
    q8dap::engine_link engine(
        count_speed, [board](const std::string&) { return cldb::open_simulated_line(board, count_speed); });
    auto run = [&](const cldb::word_list& words) {
        q8dap::command_outcome outcome = engine.run(words);
        if (outcome.failed) {
            std::fprintf(stderr, "dap_step_bench: %s failed: %s\n", words[0].c_str(), outcome.output.c_str());
            std::exit(1);
        }
    };
    // Connects with q8core::bring_up::open_only and exits when that does not report ok. pload then
    // downloads the hex file; only the stepover commands are counted.
    if (!engine.connect("SIM", "57600", q8core::bring_up::open_only).ok()) {
        std::fprintf(stderr, "dap_step_bench: the board did not start\n");
        std::exit(1);
    }
    run({"pload", folder + "/step_calls.hex"});
    return count_exchanges(*board, [&] { run({"stepover"}); });
}

void print_line(const char* what, const std::vector<double>& times) {
    std::printf("%-34s median %7.3f ms  p95 %7.3f ms  (fastest %.3f, slowest %.3f)\n", what, median(times),
                p95(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char** argv) {
    // At least 5 steps; a non-numeric argument gives atoi 0 and so 5. The default is 200.
    const int steps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dap_step_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Q8_SOURCE_DIR "/bench/dap/step_calls.asm", folder / "step_calls.asm");
    // The console downloads the program the adapter assembled.
    step_times dap = adapter_steps(folder.string(), steps);
    // The console runs second because it loads step_calls.hex, which the adapter run produced.
    step_times console = console_steps(folder.string(), steps);
    exchange_counts dap_exchanges = adapter_exchanges(folder.string());
    exchange_counts console_counts = console_exchanges(folder.string());
    // Removed only after all four measurements, since the in-process runs also read step_calls.asm
    // and step_calls.hex from it.
    std::filesystem::remove_all(folder);
    std::printf("steps: %d of each kind per front end, SIM, real clock speed\n", steps);
    print_line("adapter next -> stopped, plain", dap.plain);
    print_line("console stepover -> line, plain", console.plain);
    print_line("adapter next -> stopped, CALL", dap.call);
    print_line("console stepover -> line, CALL", console.call);
    // A ratio above 1 means the adapter took longer than the console.
    std::printf("ratio adapter / console, plain    median %.2f  p95 %.2f\n",
                median(dap.plain) / median(console.plain), p95(dap.plain) / p95(console.plain));
    std::printf("ratio adapter / console, CALL     median %.2f  p95 %.2f\n",
                median(dap.call) / median(console.call), p95(dap.call) / p95(console.call));
    std::printf("exchanges per step, plain         adapter %.1f  console %.1f\n", dap_exchanges.plain,
                console_counts.plain);
    std::printf("exchanges per step, CALL          adapter %.1f  console %.1f\n", dap_exchanges.call,
                console_counts.call);
    return 0;
}
