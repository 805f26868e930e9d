// Soak driver: the engine on the simulated board, fed random commands while faults come and go (reply
// bytes dropped, corrupted or delayed, a silent board, board resets, line noise as a flood or a
// trickle). Every command must end: one that has not ended after the hang limit is reported as a hang.
// Memory (resident set) is sampled as it goes. With --fault-times it instead runs each fault of the
// fault-injection table once in real time and prints how long the command took to fail.
//
// Usage: soak_driver [--duration SECONDS] [--short] [--speed FACTOR] [--seed N] [--report SECONDS]
//        soak_driver --fault-times
#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "link/sim_line_backend.h"
#include "tests/support/noisy_line.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace cldb;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

// Console output is dropped after each command.
class soak_host : public engine_host {
public:
    // The one speed factor goes to the engine's clock, the board's clock and every line opened, so
    // engine, board and line share one time scale. The board and its clock are made once here and
    // held by the host, so every line opened later leads to the same board.
    explicit soak_host(double speed)
        : speed_(speed), engine_time_(speed),
          board_clock(std::make_shared<q8board::AcceleratedBoardClock>(speed)),
          board(std::make_shared<q8board::Board>(board_clock)) {}
    std::ostream& console() override { return out; }
    engine_clock& clock() override { return engine_time_; }
    // Each call wraps a new simulated line to the host's one board in a noisy_line and keeps a
    // plain pointer to it in `noise` before handing ownership to the engine. So `noise` is null
    // until a line has been opened, and it points at the last line opened.
    std::unique_ptr<line_backend> open_line(const std::string&) override {
        auto line =
            std::make_unique<test::noisy_line>(open_simulated_line(board, speed_), board_clock, speed_);
        noise = line.get();
        return line;
    }

    double speed_;
    accelerated_engine_clock engine_time_;
    std::shared_ptr<q8board::AcceleratedBoardClock> board_clock;
    std::shared_ptr<q8board::Board> board;
    // Not owning; the soak and fault-times code use it without a null check, so they may only run
    // after connect() has succeeded.
    test::noisy_line* noise = nullptr;
    std::ostringstream out;
};

// Reads the VmRSS field of /proc/self/status. strtol skips the spaces after the six-character tag
// and stops at the " kB" unit, so the value is in kilobytes. It is -1 when the field is not found,
// which includes a status file that cannot be opened.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// The folder is named after the process id, so drivers running at the same time keep their files
// apart. create_directories does nothing when the folder already exists.
std::string scratch_folder() {
    auto folder = std::filesystem::temp_directory_path() / ("q8-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A 256-byte program as Intel HEX.
std::string write_program(const std::string& folder) {
    std::string path = folder + "/soak.hex";
    std::ofstream file(path);
    // The program has 16 records of 16 bytes, at 0x00 through 0xF0. Each data byte equals its own
    // address, and the end-of-file record follows.
    for (unsigned address = 0; address < 256; address += 16) {
        // `sum` starts with the byte count and both address bytes; the record type 00 adds
        // nothing.
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", address);
        file << line;
        for (unsigned index = 0; index < 16; ++index) {
            unsigned byte = (address + index) & 0xFF;
            sum += byte;
            std::snprintf(line, sizeof line, "%02X", byte);
            file << line;
        }
        // The checksum is the two's complement of the sum's low byte, so all the bytes of a record
        // add up to 0 mod 256. Take the record at 0x10: 16 + 0x00 + 0x10 + (0x10 through 0x1F,
        // which is 376) = 408 = 0x198, and 0x100 - 0x98 gives 0x68. The outer & 0xFF turns 0x100
        // into 00 when the sum is already a multiple of 256.
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        file << line;
    }
    file << ":00000001FF\n";
    return path;
}

// Members are built in declaration order (host, record, engine), so the engine gets a host and
// record that already exist. The constructor body starts it only after that. The destructor quits
// it before the members are destroyed in reverse order.
struct engine_under_test {
    explicit engine_under_test(double speed) : host(speed) { engine.start(); }
    ~engine_under_test() { engine.quit(); }

    // Posts the line and waits for it; false when it did not end within `limit` (a hang).
    bool run(const std::string& line, std::chrono::seconds limit) {
        cldbmain::post(&engine, split_words(line));
        return engine.wait_until_idle(limit);
    }
    bool connect() {
        // Connecting counts as done only when the command ends within 60 s, the shared record
        // shows the port open, and the engine then becomes ready within 120 s.
        if (!run("connect SIM 57600", 60s) || record.port_state != port_open) {
            return false;
        }
        return engine.wait_until_ready(120s);
    }

    soak_host host;
    memory_map record{"SOAKSHARED"};
    cldbmain engine{host, record, make_command_table()};
};

// Each pass reports when a row is due, clears the last fault, may arm a new one, runs one random
// command with a 120 s limit, and then drops the test aids. It returns 0 with no hangs and 1 when
// there were hangs that were abandoned. It returns 2 when the board does not come up, and 3 when
// an abandoned command still does not end.
int soak(double seconds, double speed, unsigned seed, double report_seconds) {
    // Ignoring SIGXFSZ makes a write past the file size limit fail with EFBIG instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string folder = scratch_folder();
    const std::string program = write_program(folder);
    engine_under_test under(speed);
    if (!under.connect()) {
        std::fprintf(stderr, "soak: the simulated board did not come up\n");
        return 2;
    }
    // One seed feeds every pick, so the same seed gives the same sequence of faults and commands.
    // pick(count) returns a value from 0 to count - 1.
    std::mt19937 random(seed);
    auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    const std::vector<std::string> commands = {"reg",
                                               "status",
                                               "step",
                                               "stop",
                                               "run",
                                               "version",
                                               "header",
                                               "refresh",
                                               "apply",
                                               "reg A 0x12",
                                               "reg PC 0x0010",
                                               "memory read data 0 64",
                                               "memory write data 0x10 1 2 3",
                                               "memory writecopy data",
                                               "memory read program 0 256",
                                               "memory fread data 0 256 " + folder + "/read.bin",
                                               "break set 0x20",
                                               "break clear all",
                                               "break print",
                                               "osc int",
                                               "interrupt enable",
                                               "generic V",
                                               "pload " + program,
                                               "sync",
                                               "memory fwriteb data " + folder + "/read.bin 0",
                                               "reset",
                                               "resetio",
                                               "flash status",
                                               "modemstatus"};
    const auto start = steady::now();
    // next_report starts at the start time, so the first pass prints a row at once, and first_rss
    // takes that first sample.
    auto next_report = start;
    std::uint64_t count = 0;
    std::uint64_t hangs = 0;
    std::uint64_t faults = 0;
    long first_rss = -1;
    long max_rss = 0;
    double longest_ms = 0;
    std::string longest_command;
    std::printf("# seconds  commands  failed  faults  hangs  rss_kb  longest_command_ms\n");
    for (;;) {
        const auto now = steady::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        // The `elapsed >= seconds` test forces a last row at the end even when one is not due. So
        // a duration of 0 prints a single row and stops.
        if (now >= next_report || elapsed >= seconds) {
            const long rss = resident_kb();
            first_rss = first_rss < 0 ? rss : first_rss;
            max_rss = std::max(max_rss, rss);
            std::printf("%9.0f %9llu %7llu %7llu %6llu %7ld %12.0f\n", elapsed,
                        static_cast<unsigned long long>(count),
                        static_cast<unsigned long long>(under.engine.failed_commands()),
                        static_cast<unsigned long long>(faults), static_cast<unsigned long long>(hangs), rss,
                        longest_ms);
            std::fflush(stdout);
            // For example, with report_seconds 60 the next row is due 60000 ms after this one.
            next_report = now + std::chrono::milliseconds(static_cast<long>(report_seconds * 1000));
        }
        if (elapsed >= seconds) {
            break;
        }
        // One command in five runs under a fault.
        under.host.board->clear_faults();
        // Clearing before each command means a fault lasts only for the one command it was armed
        // for.
        under.host.noise->set_noise(test::noisy_line::noise::none);
        if (pick(5) == 0) {
            ++faults;
            // The seven cases are equally likely, so each comes up on about one command in 35.
            switch (pick(7)) {
            case 0:
                under.host.board->add_fault({q8board::ReplyFault::Kind::drop,
                                             static_cast<std::size_t>(pick(8)),
                                             0xFF,
                                             {},
                                             1 + pick(3)});
                break;
            case 1:
                under.host.board->add_fault({q8board::ReplyFault::Kind::corrupt,
                                             static_cast<std::size_t>(pick(8)),
                                             static_cast<std::uint8_t>(1 + pick(255)),
                                             {},
                                             1});
                break;
            case 2:
                under.host.board->add_fault({q8board::ReplyFault::Kind::delay,
                                             static_cast<std::size_t>(pick(8)), 0,
                                             std::chrono::milliseconds(pick(3000)), 1});
                break;
            case 3:
                under.host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0, {}, 1 + pick(3)});
                break;
            case 4:
                under.host.board->set_lines(false, false);
                under.host.board->set_lines(true, true);
                break;
            case 5:
                under.host.noise->set_noise(test::noisy_line::noise::flood);
                break;
            // This case covers pick value 6: a trickle with a gap of 100 to 999 ms.
            default:
                under.host.noise->set_noise(test::noisy_line::noise::trickle,
                                            std::chrono::milliseconds(100 + pick(900)));
                break;
            }
        }
        // Any of the 29 command lines may be picked, with or without a fault armed.
        const std::string& line = commands[static_cast<std::size_t>(pick(static_cast<int>(commands.size())))];
        const auto began = steady::now();
        if (!under.run(line, 120s)) {
            ++hangs;
            std::printf("HANG: %s did not end within 120 s; abandoning it\n", line.c_str());
            // A hang is counted and the exchange abandoned, with 60 s more to finish. If it still
            // does not end, the run returns 3 at once, which skips the summary and leaves the
            // scratch folder behind.
            under.engine.abandon_exchange();
            if (!under.engine.wait_until_idle(60s)) {
                std::printf("HANG: %s did not end after the abandon either; giving up\n", line.c_str());
                return 3;
            }
        }
        // Wall time times the speed gives board time, which is what the summary reports. For
        // example, 200 ms of wall time at speed 10 shows as 2000 ms.
        const double took = std::chrono::duration<double, std::milli>(steady::now() - began).count() * speed;
        if (took > longest_ms) {
            longest_ms = took;
            longest_command = line;
        }
        ++count;
        // The console text and the board's record of frames are test aids that grow with every
        // command; they are dropped so the figures show the engine's own memory.
        under.host.out.str("");
        under.host.board->clear_frame_record();
    }
    std::printf(
        "# done: %llu commands, %llu failed, %llu under faults, %llu hangs; rss %ld kB at the first "
        "sample, %ld kB at most, %ld kB at the end; longest command %.0f ms (board time) was \"%s\"\n",
        static_cast<unsigned long long>(count),
        static_cast<unsigned long long>(under.engine.failed_commands()),
        static_cast<unsigned long long>(faults), static_cast<unsigned long long>(hangs), first_rss, max_rss,
        resident_kb(), longest_ms, longest_command.c_str());
    std::filesystem::remove_all(folder);
    // Only hangs decide the exit code; commands that fail, even under no fault, still give 0.
    return hangs == 0 ? 0 : 1;
}

// Each fault once, in real time; prints a table row per case with the time the command took.
int fault_times() {
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string folder = scratch_folder();
    const std::string program = write_program(folder);
    // The link and the FIFO give the last rows their files: a device and a pipe standing where a
    // file is expected.
    std::filesystem::create_symlink("/dev/zero", folder + "/zero.rom");
    ::mkfifo((folder + "/pipe.hex").c_str(), 0600);
    // Speed 1.0 keeps the board in real time, so the printed seconds are wall-clock seconds.
    engine_under_test under(1.0);
    if (!under.connect()) {
        std::fprintf(stderr, "fault-times: the simulated board did not come up\n");
        return 2;
    }
    // Each row clears the console, arms the fault, times the command with a 300 s limit, and then
    // disarms. Disarming comes after the clock is read, so cleanup is not counted, and it happens
    // even after a hang. The console text is put on one line and cut to 107 characters plus "...",
    // so no cell runs past 110 characters.
    auto timed = [&](const std::string& fault, const std::string& line, auto&& arm, auto&& disarm) {
        under.host.out.str("");
        arm();
        const auto began = steady::now();
        const bool ended = under.run(line, 300s);
        const double seconds = std::chrono::duration<double>(steady::now() - began).count();
        disarm();
        std::string shown = under.host.out.str();
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        if (shown.size() > 110) {
            shown = shown.substr(0, 107) + "...";
        }
        std::printf("| %s | `%s` | %s | %.2f s |\n", fault.c_str(), line.c_str(),
                    ended ? shown.c_str() : "HANG", seconds);
        std::fflush(stdout);
    };
    // `nothing` serves the file-system cases, which need no arming. `quiet` clears both the
    // board's faults and the line noise, so one disarm fits every board case.
    auto nothing = [] {};
    auto quiet = [&] {
        under.host.board->clear_faults();
        under.host.noise->set_noise(test::noisy_line::noise::none);
    };
    std::printf("| fault | command | what it says | time to fail |\n|---|---|---|---|\n");
    for (const char* line : {"reg", "version", "memory read program 0 256"}) {
        timed(
            "noise: flood", line, [&] { under.host.noise->set_noise(test::noisy_line::noise::flood); },
            quiet);
    }
    for (const char* line : {"reg", "step"}) {
        timed(
            "noise: trickle, a byte every 0.5 s", line,
            [&] { under.host.noise->set_noise(test::noisy_line::noise::trickle, 500ms); }, quiet);
    }
    const std::vector<std::string> mute_lines = {"version",
                                                 "reset",
                                                 "resetio",
                                                 "reloadfpga",
                                                 "header",
                                                 "run",
                                                 "stop",
                                                 "step",
                                                 "reg",
                                                 "reg A 1",
                                                 "lregwrite",
                                                 "status",
                                                 "refresh",
                                                 "apply",
                                                 "generic V",
                                                 "interrupt enable",
                                                 "osc set 1000000",
                                                 "osc int",
                                                 "break set 0x10",
                                                 "break print",
                                                 "memory read data 0 256",
                                                 "memory write data 0 1",
                                                 "memory writecopy data",
                                                 "memory fread program 0 0x2000 " + folder + "/mute.bin",
                                                 "memory fwriteb data " + program + " 0",
                                                 "pload " + program,
                                                 "flash status",
                                                 "flash mct",
                                                 "programmer blankcheck USB3 28PIN 0 1"};
    for (const std::string& line : mute_lines) {
        timed(
            "mute board", line,
            [&] {
                // The count of -1 is the same one the every-reply cases below use.
                under.host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0, {}, -1});
            },
            quiet);
    }
    // Replies spoiled without a byte lost: a data byte changed on the wire (every reply, so the read
    // asked again fails too) and replies far longer than any request allows (a fake board).
    const std::vector<std::string> read_lines = {"memory read program 0 16",
                                                 "memory fread program 0 16 " + folder + "/spoiled.bin",
                                                 "refresh",
                                                 "refreshall",
                                                 "expect RAM 0 is 00",
                                                 "break print",
                                                 "reg",
                                                 "status"};
    for (const std::string& line : read_lines) {
        timed(
            "corrupted data byte, every reply", line,
            [&] {
                under.host.board->add_fault({q8board::ReplyFault::Kind::corrupt, 5, 0x01, {}, -1});
            },
            quiet);
    }
    for (const std::string& line : read_lines) {
        timed(
            "reply of 20,000 bytes, every reply", line,
            [&] {
                under.host.board->add_fault({q8board::ReplyFault::Kind::pad, 20000, 0x11, {}, -1});
            },
            quiet);
    }
    // A full disk: the file size limit of the process stands for it (the write fails with EFBIG).
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    timed(
        "full disk (4 KB left)", "memory fread program 0 0x2000 " + folder + "/full.bin",
        [&] {
            // Only the soft limit drops to 4096 bytes and the hard limit stays. That lets the
            // disarm raise the soft limit back without privileges.
            rlimit small = old_limit;
            small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &small);
        },
        [&] { ::setrlimit(RLIMIT_FSIZE, &old_limit); });
    // The folder in the path was never created, so the command has nowhere to make its file.
    timed("missing folder", "memory fread data 0 16 " + folder + "/no-such-folder/x.bin", nothing, nothing);
    timed("device as file (link to /dev/zero)", "pload " + folder + "/zero.rom", nothing, nothing);
    timed("device as file (link to /dev/zero)", "memory fwriteb data " + folder + "/zero.rom 0", nothing,
          nothing);
    timed("pipe as file", "pload " + folder + "/pipe.hex", nothing, nothing);
    timed("pipe as file", "memory fread data 0 16 " + folder + "/pipe.hex", nothing, nothing);
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

// By default the run lasts an hour at speed 10 with seed 1 and prints a row every 60 s.
int main(int argc, char** argv) {
    double seconds = 3600;
    double speed = 10;
    unsigned seed = 1;
    double report = 60;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // Each option takes the next argument as its value; a missing value gives 0.0. A speed or
        // report of 0 falls back to 1 and 60 when soak is called.
        auto value = [&] { return index + 1 < argc ? std::atof(argv[++index]) : 0.0; };
        // --fault-times returns at once and ignores every other option.
        if (argument == "--fault-times") {
            return fault_times();
        } else if (argument == "--short") {
            seconds = 60;
            report = 10;
        } else if (argument == "--duration") {
            seconds = value();
        } else if (argument == "--speed") {
            speed = value();
        } else if (argument == "--seed") {
            seed = static_cast<unsigned>(value());
        } else if (argument == "--report") {
            report = value();
        } else {
            std::fprintf(stderr,
                         "usage: soak_driver [--duration SECONDS] [--short] [--speed FACTOR] [--seed N] "
                         "[--report SECONDS]\n       soak_driver --fault-times\n");
            return 2;
        }
    }
    return soak(seconds, speed > 0 ? speed : 1, seed, report > 0 ? report : 60);
}
