// The user's path when the board on the network goes away: connected over RFC 2217 to q8board, the
// program downloaded with its listing and running, the board is killed. The window says LINE LOST and
// refuses F11 in its status bar; the board is started again on the same port, Debug > Reconnect counts
// the board's start-up down in the Connect dialog and brings back the program and its breakpoint.
//
// With Q8_USER_PATH_SHOTS set to a folder, each step leaves a picture of the screen there
// (lost-board-*.png), as the rest of the user's path does (user_path_on_xvfb.sh).
#include "app_fixture.h"
#include "remote_board_support.h"

#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/lost_line.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

void use_dark_palette(); // user_path_test.cpp

namespace {

void take_lost_board_shot(app_fixture& running, const std::string& name, bool settle = true) {
    const char* folder = std::getenv("Q8_USER_PATH_SHOTS");
    if (!folder || !*folder) {
        return;
    }
    if (settle) {
        running.settle();
    }
    QApplication::processEvents();
    QPixmap picture = QGuiApplication::platformName() == "xcb"
                          ? QGuiApplication::primaryScreen()->grabWindow(0)
                          : running.frame().grab();
    picture.save(QString::fromStdString(std::string(folder) + "/lost-board-" + name + ".png"));
}

} // namespace

TEST(UserPath, BoardLostWhileRunningThenReconnectedOnTheSamePort) {
    application();
    if (const char* palette = std::getenv("Q8_USER_PATH_PALETTE");
        palette && std::string(palette) == "dark") {
        use_dark_palette();
    }
    QTemporaryDir work;
    const std::string program = assemble_spin(work.path().toStdString());
    ASSERT_FALSE(program.empty());
    const std::string listing = work.path().toStdString() + "/spin.lst";
    std::string address;
    auto board = start_remote_board("127.0.0.1:0", address);
    ASSERT_FALSE(address.empty()) << board->error_output();

    app_fixture window({}, {}, {}, remote_clock_factor);
    ASSERT_TRUE(window.started);
    nimbrel::CMainFrame& frame = window.frame();
    nimbrel::emulatormodel& model = window.model();
    frame.resize(1100, 800);
    window.app->workspace().communication().comm_port = "rfc2217://" + address;
    ASSERT_TRUE(window.connect());
    ASSERT_TRUE(model.is_connected()) << model.owner()->last_failure();
    window.app->workspace().project().executable_file_name = program;
    window.app->workspace().project().listing_file_name = listing;
    nimbrel::download_program(*window.app, listing);
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return window.app->loaded_program() == program;
    }));
    frame.run_command(33015); // Reload Listing: the program's listing opens
    model.set_breakpoint(spin_never_reached);
    ASSERT_TRUE(frame.run_command(command_id::run));
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return model.target_running();
    }));

    board->signal(SIGKILL);
    ASSERT_TRUE(board->wait_exit(std::chrono::seconds(10)));
    ASSERT_TRUE(wait_for([&] { return model.line_lost(); }));
    window.settle();
    // F11 as the user presses it: refused in the status bar, nothing sent, no second notice.
    QTest::keyClick(&frame, Qt::Key_F11);
    window.settle();
    EXPECT_EQ(frame.pane_text(1), "LINE LOST");
    EXPECT_EQ(frame.pane_text(0), nimbrel::lost_line_watch::refusal_text);
    EXPECT_EQ(window.boxes.shown.size(), 1u);
    take_lost_board_shot(window, "1-line-lost");

    std::string again;
    board = start_remote_board(address, again);
    ASSERT_EQ(again, address) << board->error_output();
    bool pictured = false;
    window.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        return follow_dialog(dialog, [&](QDialog&) {
            // The dialog started at once; the picture shows the start-up counting down.
            bool started = false;
            wait_for([&] {
                started = started || dialog.connecting();
                return !dialog.wait_line().isEmpty() || (started && !dialog.connecting());
            });
            if (dialog.connecting()) {
                take_lost_board_shot(window, "2-reconnecting", false);
                pictured = true;
            }
        });
    };
    ASSERT_TRUE(frame.run_command(command_id::reconnect));
    window.boxes.dialog_answer = nullptr;
    EXPECT_TRUE(pictured);
    ASSERT_TRUE(model.is_connected());
    ASSERT_TRUE(wait_for([&] {
        window.settle();
        return window.app->loaded_program() == program &&
               model.breakpoints().addresses().count(spin_never_reached) == 1;
    }));
    EXPECT_EQ(frame.pane_text(1), "CONNECTED");
    take_lost_board_shot(window, "3-reconnected");
}
