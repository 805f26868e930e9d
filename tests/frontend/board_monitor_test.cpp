// The window and the board's flash monitor (offscreen, simulated board): a write that leaves the main
// window usable while it refuses what would disturb the write, the offer to start the firmware whenever
// the board answers from its monitor, and no firmware version text shown while no firmware runs.
#include "app_fixture.h"
#include "board_test_support.h"

#include "engine/memory_map.h"
#include "frontend/about_box.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/emulator_submodels.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace nimbrel_test;

namespace {

constexpr const char* monitor_text = nimbrel::emulator_status::monitor_version_text;

QToolButton* start_button(app_fixture& fixture) {
    return fixture.frame().findChild<QToolButton*>("StartFirmwareButton");
}

QAction* start_action(app_fixture& fixture) {
    return fixture.frame().findChild<QAction*>("StartFirmwareAction");
}

// The offer is there for the user to find: the status bar's button shown and the Tools menu's item on.
bool start_offered(app_fixture& fixture) {
    fixture.frame().update_command_ui();
    return start_button(fixture) && !start_button(fixture)->isHidden() && start_action(fixture) &&
           start_action(fixture)->isEnabled();
}

QMenu* menu_named(app_fixture& fixture, const QString& title) {
    for (QAction* entry : fixture.frame().menuBar()->actions()) {
        if (entry->text() == title) {
            return entry->menu();
        }
    }
    return nullptr;
}

} // namespace

// During a write the main window's menus open on a click, a window opens, and what would disturb the
// write is refused with a word in the status bar (also closing the program); Escape stops the write
// between pages, and the firmware cut short is named when the user asks to start it.
TEST(BoardFlashWrite, TheMainWindowStaysUsableWhileWhatWouldDisturbTheWriteIsRefused) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(in_flash_monitor(fixture));
    auto board = fixture.app->host().simulated_board();
    progress_watch progress(fixture.boxes);
    fixture.boxes.dialog_answer = [](QDialog& opened) { return choose_first(opened); };
    {
        write_pause pause(fixture.app->host(), fixture.model().record(), 5);
        ASSERT_TRUE(fixture.frame().run_command(firmware_command));
        ASSERT_TRUE(pause.reached());
        ASSERT_TRUE(wait_for([&] { return progress.dialog != nullptr; }));
        EXPECT_FALSE(progress.dialog->isModal());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(nimbrel::board_flash_job::write_running(*fixture.app));

        // A click on the menu bar opens the Tools menu, whose board items wait for the write.
        QMenu* tools = menu_named(fixture, "&Tools");
        ASSERT_NE(tools, nullptr);
        QMenuBar* bar = fixture.frame().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
        EXPECT_TRUE(wait_for([&] { return tools->isVisible(); }));
        fixture.frame().update_command_ui();
        take_shot(fixture, "firmware-7-menus-open-during-a-write");
        EXPECT_FALSE(fixture.frame().action(firmware_command)->isEnabled());
        EXPECT_FALSE(start_action(fixture)->isEnabled());
        tools->hide();

        // What reaches the board (or ends the connection or the program) is refused, and says why.
        const int refused[] = {nimbrel::command_id::reset,
                               nimbrel::command_id::connect,
                               nimbrel::command_id::run,
                               nimbrel::command_id::download,
                               firmware_command,
                               platform_command,
                               nimbrel::command_id::refresh,
                               nimbrel::command_id::exit};
        for (int id : refused) {
            fixture.frame().statusBar()->clearMessage();
            EXPECT_FALSE(fixture.frame().action(id)->isEnabled()) << id;
            EXPECT_FALSE(fixture.frame().run_command(id)) << id;
            EXPECT_TRUE(
                fixture.frame().pane_text(0).startsWith("Not while the board's flash is being written"))
                << id << ": " << fixture.frame().pane_text(0).toStdString();
        }
        EXPECT_FALSE(fixture.frame().close());
        EXPECT_TRUE(fixture.frame().isVisible());
        ASSERT_FALSE(fixture.boxes.shown.empty());
        EXPECT_EQ(fixture.boxes.shown.back().caption, "Flash Write Running");
        fixture.boxes.shown.clear();

        // What only the window does goes on: a window opens, the status bar hides and comes back.
        const auto windows = fixture.frame().mdi_area()->subWindowList().size();
        EXPECT_TRUE(fixture.frame().run_command(32854));
        EXPECT_EQ(fixture.frame().mdi_area()->subWindowList().size(), windows + 1);
        EXPECT_TRUE(fixture.frame().run_command(nimbrel::command_id::status_bar));
        EXPECT_TRUE(fixture.frame().run_command(nimbrel::command_id::status_bar));

        // Escape in the progress window asks the engine to stop before its next page.
        QTest::keyClick(progress.dialog.data(), Qt::Key_Escape);
        EXPECT_TRUE(progress.dialog->cancel_asked());
        EXPECT_TRUE(progress.dialog->isVisible()); // until the engine has stopped
    }
    // Released, the engine stops before its next page.
    ASSERT_TRUE(board_job_ended(fixture));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Update Cancelled");
    EXPECT_EQ(fixture.model().record().flash_pages_done, 5u);
    fixture.frame().update_command_ui();
    EXPECT_TRUE(fixture.frame().action(nimbrel::command_id::reset)->isEnabled());
    EXPECT_TRUE(fixture.frame().run_command(nimbrel::command_id::status_bar));

    // The firmware cut short cannot start: the window names it and the way back.
    EXPECT_TRUE(wait_for([&] { return start_offered(fixture); }));
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "BOOT MONITOR"; }));
    fixture.boxes.shown.clear();
    start_button(fixture)->click();
    ASSERT_TRUE(board_job_ended(fixture));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    take_shot(fixture, "firmware-9-firmware-cannot-start", &fixture.boxes.shown[0]);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Firmware Cannot Start");
    EXPECT_NE(fixture.boxes.shown[0].text.find("not valid: firmware 01.02"), std::string::npos)
        << fixture.boxes.shown[0].text;
    EXPECT_NE(fixture.boxes.shown[0].text.find("Tools > Update Firmware"), std::string::npos);
    EXPECT_NE(fixture.boxes.shown[0].text.find("xr5207_platform.s28"), std::string::npos);
    EXPECT_EQ(board->mode(), q8board::BoardMode::flash_monitor);
    EXPECT_TRUE(start_offered(fixture)); // offered again, not pressed on the user
}

// Escape, the close button and Cancel each ask the engine to stop between pages; the window stays
// until the write has ended.
TEST(BoardFlashWrite, EscapeCloseAndCancelAskToStopAndTheProgressStaysUntilTheEnd) {
    application();
    cldb::memory_map record("PROGRESS_TEST");
    record.flash_pages_total = 10;
    record.flash_pages_done = 3;
    const std::function<void(nimbrel::WaitConfigureDlg&)> ways[] = {
        [](nimbrel::WaitConfigureDlg& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](nimbrel::WaitConfigureDlg& dialog) { dialog.close(); },
        [](nimbrel::WaitConfigureDlg& dialog) { dialog.cancel_button()->click(); },
    };
    int way = 0;
    for (const auto& stop : ways) {
        record.flash_cancel = 0;
        nimbrel::WaitConfigureDlg dialog(record, "Installing", nullptr);
        dialog.show();
        dialog.follow();
        stop(dialog);
        EXPECT_TRUE(dialog.cancel_asked()) << way;
        EXPECT_EQ(record.flash_cancel, 1) << way;
        EXPECT_TRUE(dialog.isVisible()) << way;
        EXPECT_FALSE(dialog.cancel_button()->isEnabled()) << way;
        EXPECT_TRUE(dialog.pages_text().contains("stopping after this page")) << way;
        dialog.finish();
        EXPECT_FALSE(dialog.isVisible()) << way;
        ++way;
    }
}

// Connected to a board that came up in its flash monitor: BOOT MONITOR, no firmware version shown, and
// Start Firmware offered; pressed, the firmware runs and its version is read.
TEST(BoardMonitor, ConnectingInTheMonitorOffersToStartTheFirmware) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(engine_ready(fixture));
    auto board = fixture.app->host().simulated_board();
    board->set_boot_button(true);
    ASSERT_TRUE(connected(fixture));
    board->set_boot_button(false);
    ASSERT_EQ(board->mode(), q8board::BoardMode::flash_monitor);
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "BOOT MONITOR"; }))
        << fixture.frame().pane_text(1).toStdString();
    EXPECT_TRUE(start_offered(fixture));
    take_shot(fixture, "firmware-8-connected-in-the-monitor");
    EXPECT_EQ(fixture.model().status().version_text(), monitor_text);
    EXPECT_EQ(nimbrel::about_texts(fixture.model()).platform_board[0], "Flash Monitor");
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;

    start_action(fixture)->trigger();
    ASSERT_TRUE(board_job_ended(fixture));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
    EXPECT_EQ(board->mode(), q8board::BoardMode::firmware);
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "CONNECTED"; }));
    EXPECT_TRUE(wait_for([&] {
        return fixture.model().status().version_text().find("FIRMWARE 01.02") != std::string::npos;
    })) << fixture.model().status().version_text();
    EXPECT_FALSE(start_offered(fixture));
}

// A reset into the monitor after the connection: the old version text goes, the offer comes; a new
// firmware written meanwhile is the version shown once it runs.
TEST(BoardMonitor, TheVersionShownIsTheMonitorsUntilTheFirmwareRunsAgain) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    ASSERT_NE(fixture.model().status().version_text().find("FIRMWARE 01.02"), std::string::npos)
        << fixture.model().status().version_text();
    EXPECT_FALSE(start_offered(fixture));
    fixture.model().send_batch("generic K 1");
    fixture.model().send_words({"resetemulator"});
    fixture.model().send_batch("generic K 0");
    fixture.model().send_words({"status"});
    fixture.settle();
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "BOOT MONITOR"; }));
    EXPECT_EQ(fixture.model().status().version_text(), monitor_text);
    EXPECT_TRUE(start_offered(fixture));

    const std::string newer =
        fixture.app->settings().database_directory +
        fixture.app->database().emulator_files.at(fixture.app->database().emulators.at(0));
    fixture.model().send_words(cldb::requests::flash_fwrite(cldb::requests::flash_kind::firmware, newer));
    fixture.settle();
    EXPECT_EQ(fixture.model().status().version_text(), monitor_text);

    start_button(fixture)->click();
    ASSERT_TRUE(board_job_ended(fixture));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
    EXPECT_TRUE(wait_for([&] {
        return fixture.model().status().version_text().find("FIRMWARE 02.05") != std::string::npos;
    })) << fixture.model().status().version_text();
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "CONNECTED"; }));
}
