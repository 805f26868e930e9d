// The engine on the simulated board's SIM port, as every engine and command test needs it: a host whose
// console is a string, clocks that run `speed` times real time, the board behind "SIM" (a test may wrap
// each line it opens, to inject faults), and a runner that posts a line split by the engine's own word
// splitter and waits on the engine's events for it to finish.
#pragma once

#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"
#include "link/serial_exception.h"
#include "link/sim_line_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace cldb::test {

// Clocks run 50 times real time: the board's start-up and the engine's 3 s wait pass in tens of ms.
inline constexpr double default_speed = 50.0;

class sim_host : public engine_host {
public:
    using line_wrapper = std::function<std::unique_ptr<line_backend>(std::unique_ptr<line_backend>)>;

    explicit sim_host(double speed = default_speed)
        : speed(speed), engine_time(speed),
          board_clock(std::make_shared<q8board::AcceleratedBoardClock>(speed)),
          board(std::make_shared<q8board::Board>(board_clock)) {}

    std::ostream& console() override { return out; }
    engine_clock& clock() override { return engine_time; }
    std::unique_ptr<line_backend> open_line(const std::string& name) override {
        if (!is_simulated_port_name(name)) {
            throw serial_exception(serial_open_failed, 2, "no such port");
        }
        auto line = open_simulated_line(board, speed);
        return wrap_line ? wrap_line(std::move(line)) : std::move(line);
    }

    std::string maintenance_log_path() const override { return log_path; }
    // Runs on the engine's thread, in order with the command's steps.
    void post_notification(int code) override {
        if (on_notification) {
            on_notification(code);
        }
    }
    std::function<void(int)> on_notification;

    std::string output() const { return out.str(); }
    void clear_output() { out.str(""); }

    // Where flash writes are logged; empty: nowhere.
    std::string log_path;

    double speed;
    std::ostringstream out;
    accelerated_engine_clock engine_time;
    // The board's clock: a test lets board time pass on it (its sleeps last 1/speed of real time).
    std::shared_ptr<q8board::AcceleratedBoardClock> board_clock;
    std::shared_ptr<q8board::Board> board;
    line_wrapper wrap_line;
};

// Posts the line's words and waits until the engine has run them; false when it did not finish in time
// (a hang).
inline bool run_line(cldbmain& engine, const std::string& line,
                     std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    cldbmain::post(&engine, split_words(line));
    return engine.wait_until_idle(limit);
}

// A GoogleTest fixture: the engine started on a SIM host; connect() brings the board up.
class EngineOnSim : public ::testing::Test {
protected:
    explicit EngineOnSim(double speed = default_speed) : host(speed) {}

    // Connects at 57600 and waits for the board's start-up; with `monitor` the boot button is held so
    // the board comes up in its flash monitor. The frame record and the output start empty afterwards.
    void connect(bool monitor = false) {
        host.board->set_boot_button(monitor);
        engine.start();
        run("connect sim 57600");
        ASSERT_EQ(record.port_state, port_open);
        ASSERT_TRUE(engine.wait_until_ready(std::chrono::seconds(60)));
        host.board->set_boot_button(false);
        host.board->clear_frame_record();
        host.clear_output();
    }
    void run(const std::string& line) { ASSERT_TRUE(run_line(engine, line)) << line; }

    sim_host host;
    memory_map record{"SIMSHARED"};
    cldbmain engine{host, record, make_command_table()};
};

} // namespace cldb::test
