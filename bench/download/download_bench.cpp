// Downloads an 8 KB program to the simulated board with the wire time of 57600 baud modelled in both
// directions, and compares the elapsed time with the time the bytes alone need on the wire. Also counts
// the exchanges of "refreshall". Usage: download_bench [repetitions]
#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "link/sim_line_backend.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace cldb;

namespace {

constexpr int baud_rate = 57600;

class bench_host : public engine_host {
public:
    explicit bench_host(std::shared_ptr<q8board::Board> board) : board_(std::move(board)) {}
    std::ostream& console() override { return discard_; }
    std::unique_ptr<line_backend> open_line(const std::string&) override {
        return open_simulated_line(board_, 1.0, true);
    }

private:
    std::shared_ptr<q8board::Board> board_;
    std::ostringstream discard_;
};

// An Intel HEX file of `size` bytes in records of 128 bytes (one memory-write packet each).
std::string write_program(std::size_t size) {
    auto path = std::filesystem::temp_directory_path() / "q8-download-bench.hex";
    std::ofstream file(path);
    for (std::size_t address = 0; address < size; address += 128) {
        char line[16];
        unsigned sum = 128 + (address >> 8) + (address & 0xFF);
        std::snprintf(line, sizeof line, ":%02X%04X00", 128u, static_cast<unsigned>(address));
        file << line;
        for (std::size_t index = 0; index < 128; ++index) {
            // Program-like bytes, without the escape byte so the frames keep their nominal size.
            unsigned value = (address + index * 7) % 0xFF;
            value = value == 0x1B ? 0x1C : value;
            sum += value;
            std::snprintf(line, sizeof line, "%02X", value);
            file << line;
        }
        std::snprintf(line, sizeof line, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        file << line << "\n";
    }
    file << ":00000001FF\n";
    return path.string();
}

void run(cldbmain& engine, const word_list& words) {
    cldbmain::post(&engine, words);
    engine.wait_until_idle(std::chrono::minutes(5));
}

std::size_t wire_bytes(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::size_t total = 0;
    for (const auto& payload : frames) {
        total += 4 + payload.size();
        for (std::uint8_t byte : payload) {
            total += byte == 0x1B ? 1 : 0;
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    q8board::BoardOptions options;
    options.transfer_time = true;
    auto board = std::make_shared<q8board::Board>(std::make_shared<q8board::SteadyBoardClock>(), options);
    memory_map record("BENCHSHARED");
    bench_host host(board);
    cldbmain engine(host, record, make_command_table());
    engine.start();
    run(engine, {"connect", "SIM", std::to_string(baud_rate)});
    while (engine.thread_state() != engine_ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string program = write_program(8192);

    double best = 1e9;
    std::size_t frames = 0;
    std::size_t host_bytes = 0;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        board->clear_frame_record();
        auto start = std::chrono::steady_clock::now();
        run(engine, {"pload", program});
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames = board->frame_record().size();
        host_bytes = wire_bytes(board->frame_record());
    }
    // Each MW reply: ESC R, status, ESC E (the board's reply may carry more; counted as 5 bytes here).
    std::size_t reply_bytes = frames * 5;
    double ideal = static_cast<double>(host_bytes + reply_bytes) * 10.0 / baud_rate;

    board->clear_frame_record();
    run(engine, {"refreshall"});
    std::size_t refresh_exchanges = board->frame_record().size();
    std::filesystem::remove(program);

    std::printf("download of 8192 bytes at %d baud, best of %d\n", baud_rate, repetitions);
    std::printf("  memory-write exchanges      %zu (host frames %zu bytes)\n", frames, host_bytes);
    std::printf("  ideal wire time             %.3f s\n", ideal);
    std::printf("  elapsed                     %.3f s\n", best);
    std::printf("  elapsed / ideal             %.3f (target at most 1.05)\n", best / ideal);
    std::printf("refreshall exchanges          %zu\n", refresh_exchanges);
    engine.quit();
    return 0;
}
