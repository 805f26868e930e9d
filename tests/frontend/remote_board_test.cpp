// The window with a board on the network (q8board --listen, over RFC 2217). Connecting shows each wait
// of the board's start-up with the seconds left; Update Firmware offers to hold the boot button through
// a reset, which this board answers. Killed while the target runs (the status poll finds out) or while
// it is stopped (the next step does), the board's line is lost: the window gives one notice, says LINE
// LOST, polls no more and refuses the board's commands with a status-bar line; Disconnect closes the
// line, and Reconnect to the board started again on the same port brings back the program, its
// breakpoint and the open windows.
#include "app_fixture.h"
#include "board_test_support.h"
#include "remote_board_support.h"

#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/connect_wait_line.h"
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/lost_line.h"
#include "frontend/output_window.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;
using q8board::testing::ProgramProcess;
using q8board::testing::q8board_program;

namespace {

constexpr int open_registers = 32854;

std::string all_boxes(const recording_boxes& boxes) {
    std::string texts;
    for (const shown_box& box : boxes.shown) {
        texts += "[" + box.caption + "] " + box.text + "\n";
    }
    return texts;
}

std::size_t boxes_saying(const recording_boxes& boxes, const std::string& words) {
    return static_cast<std::size_t>(
        std::count_if(boxes.shown.begin(), boxes.shown.end(),
                      [&](const shown_box& box) { return box.text.find(words) != std::string::npos; }));
}

// The wait lines as the seconds run down, on an engine clock at real time and twice as fast.
TEST(ConnectWaitLine, NamesTheWaitAndItsSecondsLeft) {
    using nimbrel::start_up_wait;
    struct row {
        start_up_wait wait;
        std::int64_t elapsed_ms;
        double factor;
        const char* text;
    };
    const row rows[] = {
        {start_up_wait::none, 0, 1.0, ""},
        {start_up_wait::board_starting, 0, 1.0, "Board reset, it starts up: 6 s left"},
        {start_up_wait::board_starting, 0, 2.0, "Board reset, it starts up: 3 s left"},
        {start_up_wait::board_starting, 5500, 1.0, "Board reset, it starts up: 1 s left"},
        {start_up_wait::board_starting, 6000, 1.0,
         "Board reset, waiting for the end of its start-up: at most 9 s left"},
        {start_up_wait::board_starting, 16000, 1.0,
         "Board reset, waiting for the end of its start-up: at most 0 s left"},
    };
    for (const row& each : rows) {
        EXPECT_EQ(nimbrel::wait_text(each.wait, each.elapsed_ms, each.factor).toStdString(), each.text)
            << each.elapsed_ms << " ms at " << each.factor;
    }
    // Which wait the record shows: the simulated board has none worth a line.
    using view = nimbrel::connection_view;
    EXPECT_EQ(nimbrel::wait_of(view{cldb::phase_waiting_for_board, cldb::port_open, 5, false}),
              start_up_wait::board_starting);
    EXPECT_EQ(nimbrel::wait_of(view{cldb::phase_waiting_for_board, cldb::port_open, 5, true}),
              start_up_wait::none);
    EXPECT_EQ(nimbrel::wait_of(view{cldb::phase_waiting_for_board, cldb::port_closed, 5, false}),
              start_up_wait::none);
    EXPECT_EQ(nimbrel::wait_of(view{cldb::phase_opening_port, cldb::port_opening, 4, false}),
              start_up_wait::none);
    EXPECT_EQ(nimbrel::wait_of(view{cldb::phase_reading_data, cldb::port_open, 5, false}),
              start_up_wait::none);
}

// Connecting through the dialog, the user sees the board's start-up waits count down; Update Firmware
// then offers the reset with the boot button held, which a board on the network answers too.
TEST(RemoteBoard, ConnectCountsDownTheStartUpAndUpdateFirmwareOffersTheBootButton) {
    application();
    std::string address;
    std::unique_ptr<ProgramProcess> board = start_remote_board("127.0.0.1:0", address);
    ASSERT_FALSE(address.empty()) << board->error_output();
    app_fixture window({}, {}, {}, remote_clock_factor);
    ASSERT_TRUE(window.started);
    window.app->workspace().communication().comm_port = "rfc2217://" + address;

    std::vector<std::string> waits;
    window.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        return follow_dialog(dialog, [&](QDialog& shown) {
            press(shown, QDialogButtonBox::Ok);
            // Each new line the dialog shows while the connection runs (the event loop turns meanwhile).
            wait_for([&] {
                const std::string line = dialog.wait_line().toStdString();
                if (!line.empty() && (waits.empty() || waits.back() != line)) {
                    waits.push_back(line);
                }
                return !dialog.connecting();
            });
        });
    };
    ASSERT_TRUE(window.frame().run_command(command_id::connect));
    window.boxes.dialog_answer = nullptr;
    ASSERT_TRUE(window.model().is_connected()) << window.model().owner()->last_failure();
    auto shown = [&](const std::string& start) {
        return std::count_if(waits.begin(), waits.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    // The reset's start-up (3 s at this clock) counted down to its end.
    EXPECT_GE(shown("Board reset, it starts up: "), 2) << ::testing::PrintToString(waits);
    EXPECT_TRUE(std::find(waits.begin(), waits.end(), "Board reset, it starts up: 1 s left") != waits.end())
        << ::testing::PrintToString(waits);

    bool offered = false;
    window.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::config_list_dialog*>(&opened)) {
            return choose_first(opened);
        }
        return follow_dialog(opened, [&](QDialog& not_ready) {
            offered = not_ready.findChild<QPushButton*>("HoldBootButtonAndReset") != nullptr;
            press(not_ready, QDialogButtonBox::Cancel);
        });
    };
    ASSERT_TRUE(run_board_command(window, firmware_command));
    EXPECT_EQ(window.boxes.dialogs.back(), "Development Board Not Ready");
    EXPECT_TRUE(offered);
    EXPECT_TRUE(window.boxes.shown.empty());
}

struct lost_case {
    const char* name;
    bool running;          // killed while the target runs (else while it is stopped)
    bool disconnect_first; // Disconnect before Reconnect
};

// The case by its name in test listings.
void PrintTo(const lost_case& which, std::ostream* out) {
    *out << which.name;
}

class LostBoard : public ::testing::TestWithParam<lost_case> {};

TEST_P(LostBoard, OneNoticeNoPollRefusedCommandsAndReconnectRestoresTheSession) {
    const lost_case& which = GetParam();
    application();
    QTemporaryDir work;
    const std::string program = assemble_spin(work.path().toStdString());
    ASSERT_FALSE(program.empty());

    std::string address;
    std::unique_ptr<ProgramProcess> board = start_remote_board("127.0.0.1:0", address);
    ASSERT_FALSE(address.empty()) << board->error_output();
    const std::string port = "rfc2217://" + address;

    app_fixture window({}, {}, {}, remote_clock_factor);
    ASSERT_TRUE(window.started);
    nimbrel::emulatormodel& model = window.model();
    nimbrel::CMainFrame& frame = window.frame();
    window.app->workspace().communication().comm_port = port;
    ASSERT_TRUE(window.connect());
    ASSERT_TRUE(model.is_connected()) << model.owner()->last_failure();

    // The session a restarted board must get back: a program, a breakpoint and an open window.
    window.app->workspace().project().executable_file_name = program;
    nimbrel::download_program(*window.app, "");
    window.settle();
    ASSERT_TRUE(wait_for([&] { return window.app->loaded_program() == program; }));
    model.set_breakpoint(spin_never_reached);
    ASSERT_TRUE(frame.run_command(open_registers));
    window.settle();
    ASSERT_EQ(model.breakpoints().addresses().count(spin_never_reached), 1u);
    const std::size_t windows_open = frame.mdi_area()->subWindowList().size();

    if (which.running) {
        ASSERT_TRUE(frame.run_command(command_id::run));
        ASSERT_TRUE(wait_for([&] {
            window.settle();
            return model.target_running();
        }));
    }
    const std::size_t boxes_before = window.boxes.shown.size();
    board->signal(SIGKILL);
    ASSERT_TRUE(board->wait_exit(std::chrono::seconds(10)));
    if (!which.running) {
        // Stopped, nothing is sent until the user steps.
        frame.run_command(command_id::step);
    }
    ASSERT_TRUE(wait_for([&] { return model.line_lost(); }));
    window.settle();

    // The poll has stopped: the owner passes three idle seconds and sends nothing.
    nimbrel::Cldbthread& owner = *model.owner();
    const std::uint64_t polls = owner.polls_sent();
    const std::uint64_t ticks = owner.idle_ticks();
    ASSERT_TRUE(wait_for([&] { return owner.idle_ticks() >= ticks + 3; }));
    EXPECT_EQ(owner.polls_sent(), polls);
    EXPECT_FALSE(owner.requests_pending());

    // Every command that needs the board is refused in the status bar; none sends or shows a box.
    for (int id : {command_id::step, command_id::step, command_id::run, command_id::refresh,
                   command_id::download, command_id::reset}) {
        EXPECT_FALSE(frame.run_command(id)) << id;
    }
    window.settle();
    EXPECT_EQ(frame.pane_text(0), nimbrel::lost_line_watch::refusal_text);
    EXPECT_EQ(frame.pane_text(1), "LINE LOST");
    EXPECT_FALSE(frame.action(command_id::step)->isEnabled());
    EXPECT_TRUE(frame.action(command_id::disconnect)->isEnabled());
    EXPECT_TRUE(frame.action(command_id::reconnect)->isEnabled());
    // One notice in all, saying what failed and what to do.
    ASSERT_EQ(window.boxes.shown.size(), boxes_before + 1) << all_boxes(window.boxes);
    EXPECT_EQ(boxes_saying(window.boxes, "Debug > Reconnect"), 1u);
    // The link's words say what failed (a failed write: "Serial Writqe Fail: the connection ...").
    EXPECT_EQ(boxes_saying(window.boxes, "the connection to " + port + " was lost"), 1u)
        << all_boxes(window.boxes);
    // The Debug window tells the failure once too, not once for every request queued behind it.
    const QString debug_lines = frame.output()->debug()->toPlainText();
    EXPECT_EQ(debug_lines.count("the serial line failed"), 1) << debug_lines.toStdString();

    if (which.disconnect_first) {
        ASSERT_TRUE(frame.run_command(command_id::disconnect));
        ASSERT_TRUE(wait_for([&] { return model.record().port_state == -1; }));
        window.settle();
        EXPECT_FALSE(model.line_lost());
        EXPECT_EQ(frame.pane_text(1), "NOT CONNECTED");
        EXPECT_TRUE(frame.action(command_id::reconnect)->isEnabled());
    }

    // The board comes back on the same port; Reconnect brings the session back.
    std::string again;
    board = start_remote_board(address, again);
    ASSERT_EQ(again, address) << board->error_output();
    ASSERT_TRUE(frame.run_command(command_id::reconnect));
    ASSERT_TRUE(model.is_connected()) << model.owner()->last_failure();
    EXPECT_EQ(window.boxes.dialogs.back(), "Connect to target");
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return window.app->loaded_program() == program &&
               model.breakpoints().addresses().count(spin_never_reached) == 1;
    }));
    EXPECT_EQ(frame.pane_text(1), "CONNECTED");
    EXPECT_EQ(frame.mdi_area()->subWindowList().size(), windows_open);
    EXPECT_EQ(window.boxes.shown.size(), boxes_before + 1);
    // The program is the board's again: it runs (the status poll follows it) and stops on request.
    ASSERT_TRUE(frame.run_command(command_id::run));
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return model.target_running();
    }));
    ASSERT_TRUE(frame.run_command(command_id::stop));
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return !model.target_running();
    }));
    EXPECT_EQ(window.boxes.shown.size(), boxes_before + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostBoard,
                         ::testing::Values(lost_case{"Running", true, false},
                                           lost_case{"StoppedThenDisconnected", false, true}),
                         [](const ::testing::TestParamInfo<lost_case>& info) { return info.param.name; });

} // namespace
