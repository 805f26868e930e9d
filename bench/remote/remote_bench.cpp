// A board on the network, timed as the user meets it. Step latency: from the window's step to every
// default window (listing, registers, data memory) showing the new state, against q8board --listen with
// its wire time at 57600 baud, beside the wire time of the exchanges those windows strictly need; the
// same through ser2net on loopback in front of q8board --pty. Download: 8 KB through RFC 2217 on
// loopback against its wire time. Same-run ratios. Usage: remote_bench [steps]
#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "link/remote_line_backend.h"
#include "tests/frontend/frontend_test_support.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int baud_rate = 57600;
constexpr std::uint8_t escape = 0x1B;

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// A program run for the bench; its first output line is read, its error output goes to `errors` (when
// given), and it is ended with SIGTERM, also when the bench itself dies, so no board or ser2net is left
// running (holding a pipe open) after a failed run.
class child_process {
public:
    explicit child_process(const std::vector<std::string>& arguments, const std::string& errors = {}) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(127);
            }
            dup2(pipe_ends[1], 1);
            if (!errors.empty()) {
                int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (log >= 0) {
                    dup2(log, 2);
                }
            }
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(pipe_ends[1]);
        output_ = fdopen(pipe_ends[0], "r");
    }
    ~child_process() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ != nullptr) {
            fclose(output_);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    std::optional<std::string> first_line() {
        char line[512];
        if (output_ == nullptr || fgets(line, sizeof line, output_) == nullptr) {
            return std::nullopt;
        }
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return text;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

// The frame as it goes on the wire: ESC, marker, the bytes with ESC doubled, ESC, 'E'.
std::size_t wire_size(const std::vector<std::uint8_t>& payload) {
    return 4 + payload.size() + static_cast<std::size_t>(std::count(payload.begin(), payload.end(), escape));
}

std::vector<std::uint8_t> frame_of(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame = {escape, 'C'};
    for (std::uint8_t byte : payload) {
        frame.push_back(byte);
        if (byte == escape) {
            frame.push_back(escape);
        }
    }
    frame.insert(frame.end(), {escape, 'E'});
    return frame;
}

// The reply's wire bytes to a request, up to and including its closing ESC 'E'.
std::size_t reply_wire_size(q8board::Board& board, const std::vector<std::uint8_t>& payload) {
    board.read(1 << 20, std::chrono::milliseconds(0));
    board.write(frame_of(payload));
    std::size_t count = 0;
    bool after_escape = false;
    for (;;) {
        int byte = board.read_byte(std::chrono::milliseconds(200));
        if (byte < 0) {
            return count;
        }
        ++count;
        if (after_escape && byte == 'E') {
            return count;
        }
        after_escape = !after_escape && byte == escape;
    }
}

// The default windows: the listing (registers, breakpoints), the registers and the data memory.
struct default_windows {
    explicit default_windows(nimbrel::emulatormodel& model)
        : listing(model, {&model.registers(), &model.breakpoint_memory()}),
          registers(model, {&model.registers()}), data(model, {&model.data()}) {}
    nimbrel::read_claim listing;
    nimbrel::read_claim registers;
    nimbrel::read_claim data;
};

// What a step costs on the wire with the default windows open: its exchanges, counted on the simulated
// board in this process, each request and reply at 10 bits a byte.
double needed_step_wire_ms(std::size_t& exchanges) {
    nimbrel_test::model_fixture fixture;
    default_windows windows(fixture.model);
    if (!fixture.connect()) {
        return -1;
    }
    fixture.settle();
    auto board = fixture.host.simulated_board();
    fixture.model.owner()->set_started(false); // no idle status poll among the step's exchanges
    board->clear_frame_record();
    fixture.model.step();
    fixture.settle();
    auto frames = board->frame_record();
    exchanges = frames.size();
    std::size_t bytes = 0;
    for (const auto& payload : frames) {
        bytes += wire_size(payload) + reply_wire_size(*board, payload);
    }
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud_rate;
}

// Steps with the default windows open on the board behind `port`: the median from step to the windows
// told of everything the step read.
double step_latency_ms(const std::string& port, int steps) {
    nimbrel::gui_engine_host host(1.0);
    nimbrel_test::recording_boxes boxes;
    nimbrel::emulatormodel model(boxes);
    target_configuration configuration;
    model.initialise(configuration);
    model.start_engine(host);
    default_windows windows(model);
    model.connect_to(port, std::to_string(baud_rate));
    bool ended = nimbrel_test::wait_for(
        [&] {
            int phase = model.record().connect_phase;
            return (phase == 4 || phase == 6) && model.status().connect_phase() == phase;
        },
        std::chrono::seconds(60));
    if (!ended || !model.is_connected()) {
        std::fprintf(stderr, "remote_bench: cannot connect to %s: %s\n", port.c_str(),
                     model.owner()->last_failure().c_str());
        return -1;
    }
    model.owner()->set_started(false);
    std::vector<double> latencies;
    for (int step = 0; step < steps; ++step) {
        nimbrel_test::wait_for([&] { return !model.requests_pending(); });
        bool shown = false;
        auto start = clock_type::now();
        double elapsed = -1;
        model.step();
        model.after_requests(&model, std::chrono::seconds(10), [&](bool done) {
            elapsed = done ? milliseconds_since(start) : -1;
            shown = true;
        });
        nimbrel_test::wait_for([&] { return shown; });
        if (elapsed > 0) {
            latencies.push_back(elapsed);
        }
    }
    model.disconnect();
    model.stop_engine(std::chrono::seconds(5));
    return median(latencies);
}

// An Intel HEX file of `size` bytes in records of 128 bytes (one memory-write packet each), without the
// escape byte so the frames keep their nominal size.
std::string write_program(const std::filesystem::path& path, std::size_t size) {
    std::ofstream file(path);
    for (std::size_t address = 0; address < size; address += 128) {
        char text[16];
        unsigned sum = 128 + (address >> 8) + (address & 0xFF);
        std::snprintf(text, sizeof text, ":%02X%04X00", 128u, static_cast<unsigned>(address));
        file << text;
        for (std::size_t index = 0; index < 128; ++index) {
            unsigned value = (address + index * 7) % 0xFF;
            value = value == escape ? escape + 1 : value;
            sum += value;
            std::snprintf(text, sizeof text, "%02X", value);
            file << text;
        }
        std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        file << text << "\n";
    }
    file << ":00000001FF\n";
    return path.string();
}

class remote_host : public cldb::engine_host {
public:
    std::ostream& console() override { return output_; }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override {
        return cldb::open_remote_line(name);
    }
    std::string output() const { return output_.str(); }

private:
    std::ostringstream output_;
};

void run(cldb::cldbmain& engine, const cldb::word_list& words) {
    cldb::cldbmain::post(&engine, words);
    engine.wait_until_idle(std::chrono::minutes(5));
}

// The 8 KB download through the port: the best elapsed time of `repetitions`.
double download_ms(const std::string& port, const std::string& program, int repetitions) {
    cldb::memory_map record("BENCHSHARED");
    remote_host host;
    cldb::cldbmain engine(host, record, cldb::make_command_table());
    engine.start();
    run(engine, {"connect", port, std::to_string(baud_rate)});
    engine.wait_until_ready(std::chrono::seconds(30));
    double best = -1;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        auto start = clock_type::now();
        run(engine, {"pload", program});
        double elapsed = milliseconds_since(start);
        if (host.output().find("return fwrite status 0") != std::string::npos) {
            best = best < 0 ? elapsed : std::min(best, elapsed);
        }
    }
    run(engine, {"disconnect"});
    engine.quit();
    return best;
}

// The download's wire time: each 128-byte MW frame and its reply (ESC R, status, ESC E: 4 bytes; 5
// counted, as the simulated board's own download bench does); `replies_ms` gets the replies' share, the
// part q8board models, and `exchanges` their number.
double download_wire_ms(const std::string& program, double& replies_ms, std::size_t& exchanges) {
    nimbrel_test::model_fixture fixture;
    if (!fixture.connect() || !fixture.model.is_connected()) {
        return -1;
    }
    auto board = fixture.host.simulated_board();
    fixture.settle();
    board->clear_frame_record();
    fixture.model.send_batch("pload " + program);
    fixture.settle();
    std::size_t bytes = 0;
    exchanges = board->frame_record().size();
    for (const auto& payload : board->frame_record()) {
        bytes += wire_size(payload) + 5;
    }
    replies_ms = static_cast<double>(exchanges * 5) * 10.0 * 1000.0 / baud_rate;
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud_rate;
}

bool listening(int port) {
    std::string probe = "bash -c 'exec 9<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null";
    return std::system(probe.c_str()) == 0;
}

std::optional<int> free_port() {
    for (int port = 20000 + getpid() % 20000; port < 65000; port += 7) {
        if (!listening(port)) {
            return port;
        }
    }
    return std::nullopt;
}

// Step latency through ser2net on a free loopback port, with these connection options, in front of
// q8board's pseudo-terminal; -1 when either would not start.
double ser2net_step_latency_ms(const char* ser2net, const QTemporaryDir& folder, const std::string& tcp,
                               const std::string& options, int steps) {
    std::optional<int> port = free_port();
    child_process pty_board({Q8BOARD_PROGRAM, "--pty"});
    std::optional<std::string> device = pty_board.first_line();
    if (!port || !device) {
        return -1;
    }
    std::string configuration = folder.filePath("ser2net.yaml").toStdString();
    std::ofstream(configuration) << "connection: &board\n"
                                 << "    accepter: telnet(rfc2217)," << tcp << ",127.0.0.1," << *port << "\n"
                                 << "    connector: serialdev," << *device << ",57600n81,local\n"
                                 << options;
    // Its error output (a missing mDNS service, for one) goes to a log beside the configuration.
    child_process server(
        {ser2net, "-n", "-d", "-u", "-c", configuration, "-P", folder.filePath("ser2net.pid").toStdString()},
        folder.filePath("ser2net.log").toStdString());
    // ser2net listens a moment after it starts.
    for (int attempt = 0; attempt < 100 && !listening(*port); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return step_latency_ms("rfc2217://127.0.0.1:" + std::to_string(*port), steps);
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    nimbrel_test::application();
    int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;

    std::size_t exchanges = 0;
    double needed = needed_step_wire_ms(exchanges);
    std::printf(
        "q8board delays only its replies by their wire time: the requests arrive as fast as the\n"
        "network brings them, so a ratio can come in under 1 (a download, mostly requests, far under).\n\n");
    std::printf("step with the default windows (listing, registers, data memory) at %d baud, median of %d\n",
                baud_rate, steps);
    std::printf("  exchanges a step needs         %zu\n", exchanges);
    std::printf("  their wire time                %.2f ms\n", needed);

    child_process board({Q8BOARD_PROGRAM, "--listen", "127.0.0.1:0"});
    std::optional<std::string> address = board.first_line();
    if (!address) {
        std::fprintf(stderr, "remote_bench: q8board gave no address\n");
        return 1;
    }
    double rfc2217 = step_latency_ms("rfc2217://" + *address, steps);
    std::fflush(stdout);
    std::printf("  q8board over RFC 2217          %.2f ms  (%.2f x the wire time; target at most 1.2)\n",
                rfc2217, rfc2217 / needed);

    std::string program = write_program(folder.filePath("download.hex").toStdString(), 8192);
    double replies = 0;
    std::size_t packets = 0;
    double wire = download_wire_ms(program, replies, packets);
    double elapsed = download_ms("rfc2217://" + *address, program, 3);
    std::printf("download of 8192 bytes through RFC 2217 on loopback, best of 3\n");
    std::printf("  wire time                      %.1f ms  (%zu exchanges)\n", wire, packets);
    std::printf("  elapsed                        %.1f ms  (%.3f x the wire time; target at most 1.1)\n",
                elapsed, elapsed / wire);
    std::printf("  of it the replies' wire time   %.1f ms  (%.3f x; the rest, %.2f ms an exchange, is the\n"
                "                                 network and the debugger)\n",
                replies, elapsed / replies, (elapsed - replies) / static_cast<double>(packets));
    std::fflush(stdout);
    const char* ser2net = "/usr/sbin/ser2net";
    if (access(ser2net, X_OK) == 0) {
        // ser2net passes on what the device sends in pieces: it waits a few character times after each
        // byte (chardelay), and the board's replies come a byte at a time at the line speed. With Nagle's
        // algorithm on ser2net's socket each piece after the first then waits for the client's delayed
        // acknowledgement (tens of milliseconds). tcp(nodelay) sends the pieces at once; chardelay off
        // sends each byte as it comes. docs/remote-boards.md recommends both for debugging.
        struct variant {
            const char* label;
            const char* tcp;
            const char* options;
        };
        const variant variants[] = {
            {"accepter tcp as it comes", "tcp", ""},
            {"accepter tcp(nodelay)", "tcp(nodelay)", ""},
            {"tcp(nodelay), chardelay: false", "tcp(nodelay)", "    options:\n        chardelay: false\n"},
        };
        std::printf("step through ser2net on loopback in front of q8board --pty, median of %d\n", steps);
        for (const variant& each : variants) {
            double through = ser2net_step_latency_ms(ser2net, folder, each.tcp, each.options, steps);
            std::printf("  %-31s%.2f ms  (%.2f x the wire time; target at most 1.2)\n", each.label, through,
                        through / needed);
            std::fflush(stdout);
        }
    } else {
        std::printf("step through ser2net: not measured (no ser2net)\n");
    }

    return 0;
}
