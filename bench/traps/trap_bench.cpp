// False hits of a conditional breakpoint: a two-instruction loop with a breakpoint whose condition never
// holds. On the simulated board (no wire time) the host's false hits per second; at 57600 baud with the
// wire time modelled in both directions, the elapsed time against the time the exchanges' bytes need on
// the wire (the peer: the line itself). Usage: trap_bench [seconds per part]
#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "link/sim_line_backend.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

using namespace cldb;

namespace {

constexpr int baud_rate = 57600;

// Counts what crosses the line: bytes both ways, and the register reads ("G" "G"), one per false hit.
struct line_counts {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> register_reads{0};
};

class counting_line : public line_backend {
public:
    counting_line(std::unique_ptr<line_backend> inner, line_counts& counts)
        : inner_(std::move(inner)), counts_(counts) {}
    void configure(std::int32_t rate) override { inner_->configure(rate); }
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        counts_.bytes += bytes.size();
        if (bytes.size() >= 4 && bytes[2] == 'G' && bytes[3] == 'G') {
            ++counts_.register_reads;
        }
        return inner_->write(bytes);
    }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        auto byte = inner_->read_byte(timeout);
        if (byte) {
            ++counts_.bytes;
        }
        return byte;
    }
    bool byte_available() override { return inner_->byte_available(); }
    int modem_status() override { return inner_->modem_status(); }
    void set_dtr(bool on) override { inner_->set_dtr(on); }
    void set_rts(bool on) override { inner_->set_rts(on); }
    void discard_input() override { inner_->discard_input(); }
    void set_line_event_signal(std::function<void()> signal) override {
        inner_->set_line_event_signal(std::move(signal));
    }
    start_up_timing start_up() const override { return inner_->start_up(); }
    bool is_simulated() const override { return inner_->is_simulated(); }
    void wait_for_target_stop(std::chrono::nanoseconds longest) override {
        inner_->wait_for_target_stop(longest);
    }
    std::string lost_reason() override { return inner_->lost_reason(); }

private:
    std::unique_ptr<line_backend> inner_;
    line_counts& counts_;
};

class bench_host : public engine_host {
public:
    bench_host(std::shared_ptr<q8board::Board> board, bool wire_time, line_counts& counts)
        : board_(std::move(board)), wire_time_(wire_time), counts_(counts) {}
    std::ostream& console() override { return discard_; }
    std::unique_ptr<line_backend> open_line(const std::string&) override {
        return std::make_unique<counting_line>(open_simulated_line(board_, 1.0, wire_time_), counts_);
    }

private:
    std::shared_ptr<q8board::Board> board_;
    bool wire_time_;
    line_counts& counts_;
    std::ostringstream discard_;
};

void run(cldbmain& engine, const word_list& words) {
    cldbmain::post(&engine, words);
    engine.wait_until_idle(std::chrono::minutes(5));
}

struct part_result {
    double seconds = 0;
    std::uint64_t false_hits = 0;
    std::uint64_t bytes = 0;
};

// The loop "inc a; jmp 0" with a breakpoint on the jump whose condition never holds (RAM 40h stays 0),
// run for `seconds` while the host reads the status as the window's poll does.
part_result measure(bool wire_time, double seconds) {
    q8board::BoardOptions options;
    options.transfer_time = wire_time;
    auto board = std::make_shared<q8board::Board>(std::make_shared<q8board::SteadyBoardClock>(), options);
    line_counts counts;
    memory_map record("TRAPBENCH");
    bench_host host(board, wire_time, counts);
    cldbmain engine(host, record, make_command_table());
    engine.start();
    run(engine, {"connect", "SIM", std::to_string(baud_rate)});
    engine.wait_until_ready(std::chrono::seconds(60));
    const std::uint8_t loop[] = {0x21, 0x80, 0x00};
    board->write_memory('A', 0, loop);
    run(engine, {"reg", "PC", "0"});
    run(engine, {"trap", "address", "1"});
    run(engine, {"trap", "condition", "1", "[40h]", "==", "1"});
    run(engine, {"run"});
    const std::uint64_t bytes_before = counts.bytes;
    const std::uint64_t hits_before = counts.register_reads;
    const auto start = std::chrono::steady_clock::now();
    part_result result;
    while ((result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < seconds) {
        run(engine, {"status"});
    }
    result.false_hits = counts.register_reads - hits_before;
    result.bytes = counts.bytes - bytes_before;
    run(engine, {"stop"});
    engine.quit();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
    const part_result sim = measure(false, seconds);
    std::printf("false hits of a conditional breakpoint, %.1f s a part\n", seconds);
    std::printf("  simulated board, host checks:   %llu false hits, %.0f per second (target at least 1e6)\n",
                static_cast<unsigned long long>(sim.false_hits), sim.false_hits / sim.seconds);
    const part_result wire = measure(true, seconds);
    const double wire_seconds = static_cast<double>(wire.bytes) * 10.0 / baud_rate;
    std::printf("  %d baud with wire time:        %llu false hits, %.1f per second, %llu bytes\n", baud_rate,
                static_cast<unsigned long long>(wire.false_hits), wire.false_hits / wire.seconds,
                static_cast<unsigned long long>(wire.bytes));
    std::printf("  elapsed %.3f s / wire time of the exchanges %.3f s = %.3f (target at most 1.2)\n",
                wire.seconds, wire_seconds, wire.seconds / wire_seconds);
    return 0;
}
