// The emulator model against the simulated board: the connection sequence, the predicates of the menus
// and tool bars, run/stop/step, memory edits, the status poll and the engine notification's delivery.
#include "frontend/cldbthread.h"
#include "frontend_test_support.h"

#include "config/errorclass.h"
#include "engine/memory_map.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace nimbrel_test;
using nimbrel::emulatormodel;

namespace {

// INC A; INC A; INC A; HALT at 0, and INC A; JMP 0 (an endless loop) at 0x10.
void load_programs(q8board::Board& board) {
    const std::uint8_t program[] = {0x21, 0x21, 0x21, 0x00};
    const std::uint8_t loop[] = {0x21, 0x80, 0x10};
    ASSERT_TRUE(board.write_memory('A', 0, program));
    ASSERT_TRUE(board.write_memory('A', 0x10, loop));
}

struct enable_states {
    bool run;
    bool step;
    bool stop;
};

enable_states states(const emulatormodel& model) {
    return {model.run_allowed(), model.step_allowed(), model.stop_allowed()};
}

} // namespace

TEST(EmulatorModel, BeforeConnectingNothingIsAllowedAndCommandsReportNotConnected) {
    model_fixture fixture;
    auto before = states(fixture.model);
    EXPECT_FALSE(before.run || before.step || before.stop);
    EXPECT_FALSE(fixture.model.is_connected());
    EXPECT_FALSE(fixture.model.is_idle());
    try {
        fixture.model.run();
        FAIL() << "run while not connected was accepted";
    } catch (const Errorclass& error) {
        EXPECT_EQ(error.code(), 0x6000);
        EXPECT_NE(error.report().find("Emulator not connected run Run->Connect"), std::string::npos);
    }
    // Download without a program file shows the system's text for error 2 and sends nothing.
    fixture.model.download();
    ASSERT_EQ(fixture.boxes.shown.size(), 1U);
    EXPECT_EQ(fixture.boxes.shown[0].text.rfind("Error 2\n ", 0), 0U) << fixture.boxes.shown[0].text;
}

TEST(EmulatorModel, ConnectsToTheSimulatedBoardRunsStopsAndSteps) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    ASSERT_EQ(model.record().connect_phase, 4) << model.owner()->last_failure();
    EXPECT_EQ(model.owner()->connection_result(), nimbrel::connected);
    EXPECT_TRUE(model.is_connected());
    EXPECT_EQ(model.record().port_state, 0x8300);
    EXPECT_FALSE(model.status().version_text().empty());
    auto stopped = states(model);
    EXPECT_TRUE(stopped.run && stopped.step && !stopped.stop);

    load_programs(*fixture.host.simulated_board());
    model.set_register("PC", 0x10);
    fixture.settle();
    model.run();
    fixture.settle();
    auto running = states(model);
    EXPECT_TRUE(!running.run && !running.step && running.stop);
    EXPECT_TRUE(model.emulator_state() & nimbrel::state_running);

    model.stop();
    fixture.settle();
    auto after_stop = states(model);
    EXPECT_TRUE(after_stop.run && after_stop.step && !after_stop.stop);
    std::uint16_t pc = model.registers().value("PC") & 0x3FFF;
    EXPECT_TRUE(pc == 0x10 || pc == 0x11) << pc;

    // Step re-reads the registers: the program counter moves to the next instruction.
    model.set_register("PC", 0x10);
    fixture.settle();
    int register_updates = 0;
    QObject::connect(&model, &emulatormodel::find_pc_requested, [&] { ++register_updates; });
    model.step();
    fixture.settle();
    EXPECT_EQ(model.registers().value("PC") & 0x3FFF, 0x11);
    EXPECT_GT(register_updates, 0);
}

TEST(EmulatorModel, TargetStoppingByItselfIsNoticedByThePollAndReloadsTheViews) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    // The register window is open: a stop reads the registers again.
    nimbrel::read_claim register_window(model, {&model.registers()});
    ASSERT_TRUE(fixture.connect());
    ASSERT_EQ(model.record().connect_phase, 4);
    load_programs(*fixture.host.simulated_board());
    model.set_register("PC", 0);
    model.set_register("A", 0);
    fixture.settle();
    model.run();
    // Nothing but the once-a-second status poll and the model's reaction to it reads the registers.
    ASSERT_TRUE(wait_for([&] { return model.registers().value("A") == 3 && model.run_allowed(); }))
        << "A=" << model.registers().value("A") << " status=" << std::hex << model.record().board_status
        << " seen=" << model.status().board_status()
        << " board=" << fixture.host.simulated_board()->status_word();
    EXPECT_EQ(model.record().board_status & 0xFF, 2U); // stopped by HALT
}

TEST(EmulatorModel, TwoByteEditSendsTheLowByteFirstAndReachesTheBoard) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    // The reads that follow the connection have reached the image.
    fixture.settle();
    auto board = fixture.host.simulated_board();
    board->clear_frame_record();
    model.write_memory(model.data(), 0x10, 0x1234, 2);
    fixture.settle();
    EXPECT_EQ(model.data().byte(0x10), 0x12);
    EXPECT_EQ(model.data().byte(0x11), 0x34);
    EXPECT_EQ(model.data().byte_state(0x10), nimbrel::emulator_memory::state_written);
    EXPECT_EQ(model.data().edit_count(), 2);
    EXPECT_TRUE(model.data().dirty());
    EXPECT_EQ(board->read_memory('C', 0x10, 2), (std::vector<std::uint8_t>{0x12, 0x34}));
    // Two memory-write frames ('M' 'W' area, address high first, data), index 17 before index 16.
    std::vector<std::vector<std::uint8_t>> writes;
    for (const auto& frame : board->frame_record()) {
        if (frame.size() >= 7 && frame[0] == 'M' && frame[1] == 'W') {
            writes.emplace_back(frame.begin(), frame.begin() + 7);
        }
    }
    std::vector<std::vector<std::uint8_t>> expected = {{'M', 'W', 'C', 0, 0, 0x11, 0x34},
                                                       {'M', 'W', 'C', 0, 0, 0x10, 0x12}};
    EXPECT_EQ(writes, expected);
}

TEST(EmulatorModel, BoardThatNeverEndsItsStartUpFailsTheConnection) {
    q8board::BoardOptions options;
    options.start_up_time = std::chrono::hours(1);
    auto clock = std::make_shared<q8board::AcceleratedBoardClock>(clock_factor);
    model_fixture fixture(std::make_shared<q8board::Board>(clock, options));
    ASSERT_TRUE(fixture.connect());
    EXPECT_EQ(fixture.model.record().connect_phase, 6);
    EXPECT_EQ(fixture.model.owner()->connection_result(), nimbrel::connection_failed);
    EXPECT_EQ(fixture.model.owner()->last_failure(), "Reset Emulator Fail");
    EXPECT_FALSE(fixture.model.is_connected());
    EXPECT_FALSE(fixture.model.run_allowed());
}

TEST(EmulatorModel, NotificationsPostedFromAnotherThreadArriveInOrderOnTheGuiThread) {
    model_fixture fixture;
    std::vector<int> received;
    bool on_gui_thread = true;
    QObject::connect(&fixture.host, &nimbrel::gui_engine_host::notification, &fixture.model, [&](int code) {
        received.push_back(code);
        on_gui_thread = on_gui_thread && QThread::currentThread() == application().thread();
    });
    std::vector<int> sent;
    std::thread poster([&] {
        for (int index = 0; index < 200; ++index) {
            int code = 100 + index; // codes the model ignores
            sent.push_back(code);
            fixture.host.post_notification(code);
        }
    });
    poster.join();
    ASSERT_TRUE(wait_for([&] { return received.size() >= sent.size(); }));
    std::vector<int> ours;
    std::copy_if(received.begin(), received.end(), std::back_inserter(ours),
                 [](int code) { return code >= 100; });
    EXPECT_EQ(ours, sent);
    EXPECT_TRUE(on_gui_thread);
}

TEST(EmulatorModel, StoppingTheEngineEndsBothThreadsWithinTheLimit) {
    model_fixture fixture;
    ASSERT_TRUE(fixture.connect());
    fixture.model.run();
    EXPECT_TRUE(fixture.model.stop_engine(std::chrono::milliseconds(1000)));
    EXPECT_EQ(fixture.model.owner(), nullptr);
    EXPECT_FALSE(fixture.model.is_connected());
}

TEST(EmulatorModel, StatusLosingTheRunningBitSendsExactlyOneRefresh) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    // The FIFO window is open: each stop reads the FIFO again.
    nimbrel::read_claim fifo_window(model, {&model.fifo()});
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    auto board = fixture.host.simulated_board();
    board->clear_frame_record();
    auto fifo_reads = [&] {
        int count = 0;
        for (const auto& frame : board->frame_record()) {
            // A refresh reads the FIFO in blocks; its first block starts at address 0.
            count += frame.size() >= 6 && frame[0] == 'M' && frame[1] == 'R' && frame[2] == 'D' &&
                     frame[3] == 0 && frame[4] == 0 && frame[5] == 0;
        }
        return count;
    };
    // As the status poll would see it: running, then stopped by itself; then the same word again.
    model.record().board_status = 0x10800000;
    model.handle_notification(14);
    model.record().board_status = 0x10000002;
    model.handle_notification(14);
    model.handle_notification(14);
    fixture.settle();
    EXPECT_EQ(fifo_reads(), 1);
    // A word without the run bit before it reloads nothing.
    model.record().board_status = 0x00800000;
    model.handle_notification(14);
    model.record().board_status = 0x00000000;
    model.handle_notification(14);
    fixture.settle();
    EXPECT_EQ(fifo_reads(), 1);
}

// The model's word that the engine has run everything sent: done only once the engine itself is idle;
// a continuation runs once, and not at all when its context is gone.
TEST(EmulatorModel, RequestsDoneComesOnceTheEngineHasRunEverythingSent) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    EXPECT_FALSE(model.requests_pending());

    QSignalSpy done(&model, &emulatormodel::requests_done);
    model.refresh_all();
    // Whether the requests are still pending at this point depends on how fast the engine is; the
    // continuation below must run once they are done either way.
    // The engine's own idleness is not asserted inside the continuation: the owner's status poll may
    // have posted its next request by then.
    int runs = 0;
    bool finished = false;
    model.after_requests(&model, std::chrono::seconds(60), [&](bool result) {
        ++runs;
        finished = result;
    });
    auto* context = new QObject;
    bool dropped_ran = false;
    model.after_requests(context, std::chrono::seconds(60), [&](bool) { dropped_ran = true; });
    delete context;

    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(model.requests_pending());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(finished);

    // Another round of requests ends with another word; the first continuation does not run again.
    model.set_register("A", 7);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(model.registers().value("A"), 7);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(dropped_ran);
}

// With nothing pending the continuation still waits for the event loop, so the caller's next lines run
// first.
TEST(EmulatorModel, AfterRequestsWithNothingPendingRunsAtTheNextTurnOfTheEventLoop) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    ASSERT_FALSE(model.requests_pending());
    std::vector<bool> results;
    model.after_requests(&model, std::chrono::seconds(60), [&](bool result) { results.push_back(result); });
    EXPECT_TRUE(results.empty());
    ASSERT_TRUE(wait_for([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
}

// The window never waits on the engine: while a run-to that never arrives keeps the engine busy, the
// window's thread still handles its events, an edit posted meanwhile returns at once and shows its value
// from the view's own state, and once the engine is free the edit reaches the board and the record.
TEST(EmulatorModel, TheWindowsThreadNeverWaitsOnABusyEngine) {
    model_fixture fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    auto board = fixture.host.simulated_board();
    load_programs(*board);
    model.set_register("PC", 0x10);
    fixture.settle();

    // The engine is busy until it is told to give up: the loop at 0x10 never reaches 0x3ff.
    model.send_words({"runto", "0x3ff", "3600"});
    ASSERT_TRUE(wait_for([&] { return (board->status_word() & 0x800000u) != 0; }));
    nimbrel::Cldbthread& owner = *model.owner();
    ASSERT_FALSE(owner.wait_engine_idle(std::chrono::milliseconds(0)));

    bool timer_ran = false;
    QTimer::singleShot(0, [&] { timer_ran = true; });
    ASSERT_TRUE(wait_for([&] { return timer_ran; }));
    EXPECT_FALSE(owner.wait_engine_idle(std::chrono::milliseconds(0)));

    nimbrel::emulator_memory& data = model.data();
    const std::size_t in_record = data.image_position() + 0x20;
    ASSERT_NE(model.record().published_byte(in_record), 0xAB);
    model.write_memory(data, 0x20, 0xAB, 1);
    // Back at once, with the engine still on the run-to: the view shows the edit, the record does not.
    EXPECT_FALSE(owner.wait_engine_idle(std::chrono::milliseconds(0)));
    EXPECT_TRUE(data.pending(0x20));
    EXPECT_EQ(data.byte(0x20), 0xAB);
    EXPECT_NE(model.record().published_byte(in_record), 0xAB);

    // Abort ends the run-to; the edit follows it to the board, and the engine stores it in the record.
    owner.abort_connection();
    fixture.settle();
    ASSERT_TRUE(wait_for([&] { return !data.pending(0x20); }));
    EXPECT_EQ(model.record().published_byte(in_record), 0xAB);
    EXPECT_EQ(data.byte(0x20), 0xAB);
    EXPECT_EQ(board->read_memory('C', 0x20, 1), (std::vector<std::uint8_t>{0xAB}));
}
