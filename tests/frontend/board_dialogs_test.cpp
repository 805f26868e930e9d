// The board configuration dialogs against the simulated board (offscreen): Configure Target/Emulator
// beside what the board reports, the firmware update in the board's flash monitor with its progress
// dialog, and the texts of the paths that install nothing.
#include "app_fixture.h"
#include "board_test_support.h"

#include "board/board.h"
#include "config/target_emulator_equalizer.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/configure_target_emulator.h"
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/main_frame.h"
#include "frontend/output_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "q8/default_modules.h"

#include <algorithm>
#include <filesystem>

using namespace nimbrel_test;
using nimbrel::ConfigureTargetEmulator;
namespace fs = std::filesystem;

namespace {

bool is_red(const nimbrel::Staticex* label) {
    return label->background() == QColor(255, 0, 0);
}

} // namespace

TEST(ConfigureTargetEmulator, ShowsTheChipBesideTheBoardAndOkSelectsIt) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    tvusb_dbmodel& database = fixture.app->database();
    target_model* opening_chip = fixture.app->workspace().current_target();
    ASSERT_NE(opening_chip, nullptr);
    std::string board_personality;
    target_model* chosen = nullptr;
    int runs = 0;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (++runs > 1) {
            return int(QDialog::Rejected); // the equalizer asking again
        }
        auto& dialog = dynamic_cast<ConfigureTargetEmulator&>(opened);
        EXPECT_EQ(dialog.windowTitle(), "Configure Target/Emulator");
        EXPECT_EQ(dialog.chip_text().toStdString(), opening_chip->chip_name);
        EXPECT_EQ(dialog.field_text(ConfigureTargetEmulator::connection_field), "Connected");
        EXPECT_FALSE(dialog.connect_button()->isEnabled());
        EXPECT_TRUE(dialog.update_button()->isEnabled());
        const auto& version = fixture.model().record().board_configuration.version();
        board_personality = dialog.strings()[ConfigureTargetEmulator::board_personality_field];
        EXPECT_EQ(board_personality, version.element(4));
        EXPECT_EQ(dialog.strings()[ConfigureTargetEmulator::platform_board_field],
                  version.element(0) + "." + version.element(2));
        EXPECT_EQ(dialog.strings()[ConfigureTargetEmulator::board_platform_config_field],
                  fixture.model().record().board_configuration.header('F').display_text());

        dialog.choose_default();
        EXPECT_EQ(dialog.chip_text(), "DEFAULT");
        EXPECT_EQ(dialog.field_text(ConfigureTargetEmulator::cpu_type_field).toStdString(),
                  database.default_target()->cpu_type);
        // One chip whose personality board is the board's, one whose board differs.
        target_model* same = nullptr;
        target_model* other = nullptr;
        for (const auto& [name, chip] : database.chips()) {
            bool equal = chip->personality_board_number == std::stoi(board_personality);
            (equal ? same : other) = chip.get();
        }
        EXPECT_NE(same, nullptr) << board_personality;
        EXPECT_NE(other, nullptr);
        if (same) {
            dialog.select_chip_name(QString::fromStdString(same->chip_name));
            EXPECT_FALSE(is_red(dialog.personality_label()));
        }
        if (other) {
            dialog.select_chip_name(QString::fromStdString(other->chip_name));
            EXPECT_EQ(dialog.chip_text().toStdString(), other->chip_name);
            EXPECT_TRUE(is_red(dialog.personality_label()));
            EXPECT_EQ(dialog.personality_label()->text().toStdString(),
                      other->personality_board_number_text());
        }
        // A name without a loaded chip keeps the chosen chip and says so.
        chosen = dialog.chosen();
        fixture.boxes.shown.clear();
        dialog.select_chip_name("NO SUCH CHIP");
        EXPECT_EQ(dialog.chosen(), chosen);
        EXPECT_EQ(fixture.boxes.shown.size(), 1u);
        dialog.choose_current();
        EXPECT_EQ(dialog.chosen(), opening_chip);
        dialog.select_chip_name(QString::fromStdString(chosen->chip_name));
        return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
    ASSERT_TRUE(fixture.frame().run_command(target_command));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(fixture.app->workspace().current_target(), chosen);
    EXPECT_EQ(fixture.app->workspace().project().chip_name, chosen->chip_name);
    EXPECT_NE(fixture.frame().windowTitle().toStdString().find(chosen->chip_name), std::string::npos);
    // The equalizer asked for the dialog again exactly when the chosen chip's modules differ from the
    // board's.
    const auto& board = fixture.model().record().board_configuration;
    bool differ = target_emulator_equalizer::modules_differ(
        *chosen, {board.header('N'), board.header('M'), board.header('F')});
    EXPECT_EQ(runs, differ ? 2 : 1);
}

// Not connected: the board fields say so, Connect is offered and Update is not; Cancel changes nothing.
TEST(ConfigureTargetEmulator, NotConnectedOffersConnectAndCancelKeepsTheChip) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    target_model* opening_chip = fixture.app->workspace().current_target();
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<ConfigureTargetEmulator&>(opened);
        EXPECT_EQ(dialog.field_text(ConfigureTargetEmulator::connection_field), "Not Connected");
        EXPECT_EQ(dialog.field_text(ConfigureTargetEmulator::board_personality_field), "Not Installed");
        EXPECT_TRUE(dialog.connect_button()->isEnabled());
        EXPECT_FALSE(dialog.update_button()->isEnabled());
        dialog.choose_default();
        return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Cancel); });
    };
    ASSERT_TRUE(fixture.frame().run_command(target_command));
    EXPECT_EQ(fixture.app->workspace().current_target(), opening_chip);
}

TEST(BoardFirmware, UpdateInTheFlashMonitorRunsToTheEndAndResetsTheBoard) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    auto board = fixture.app->host().simulated_board();
    // The boot button held through a reset brings the board up in its flash monitor.
    board->set_boot_button(true);
    fixture.model().send_batch("resetemulator");
    fixture.settle();
    ASSERT_EQ(board->mode(), q8board::BoardMode::flash_monitor);
    board->set_boot_button(false);
    fixture.boxes.dialogs.clear();

    progress_watch progress(fixture.boxes);
    fixture.boxes.dialog_answer = [&](QDialog& opened) { return choose_first(opened); };
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    const QString installing = progress.text;
    const int highest = progress.highest;
    const std::string name = fixture.app->database().emulators.at(0);
    const std::string path =
        fixture.app->settings().database_directory + fixture.app->database().emulator_files.at(name);
    EXPECT_EQ(fixture.boxes.dialogs, (std::vector<std::string>{"Configure Development Board Emulator",
                                                               "Configuring Development Board"}));
    // The board's firmware beside the chosen one.
    EXPECT_EQ(installing.toStdString(),
              "Installing " + name + "\nfrom " + path + "\nBoard firmware 01.02, chosen 02.05");
    EXPECT_EQ(highest, 100);
    EXPECT_EQ(fixture.model().record().flash_busy, 1);
    fixture.settle();
    // Reset afterwards: only a reset takes the board out of the monitor, into the firmware.
    EXPECT_EQ(board->mode(), q8board::BoardMode::firmware);
    EXPECT_TRUE(fixture.model().is_connected());
    EXPECT_TRUE(fixture.model().owner()->started());
    // The end names the new versions.
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Board Updated");
    EXPECT_NE(fixture.boxes.shown[0].text.find("valid: boot code 01.00, firmware 02.05"), std::string::npos)
        << fixture.boxes.shown[0].text;
}

TEST(BoardFirmware, NotConnectedAndNotReadyPathsShowTheirTexts) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::string not_connected =
        "Nimbrel not connected to development board\nplease do run->connect first";
    QStringList not_ready_texts;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
            return choose_first(opened);
        }
        for (QLabel* label : opened.findChildren<QLabel*>()) {
            not_ready_texts.append(label->text());
        }
        return follow_dialog(opened, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
    // Not connected: the message, the Not Ready dialog, and after its OK the message once more.
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    EXPECT_EQ(fixture.boxes.dialogs, (std::vector<std::string>{"Configure Development Board Emulator",
                                                               "Development Board Not Ready"}));
    ASSERT_EQ(fixture.boxes.shown.size(), 2u);
    for (const shown_box& box : fixture.boxes.shown) {
        EXPECT_EQ(box.text, not_connected);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, nimbrel::message_icon::stop);
    }
    EXPECT_TRUE(not_ready_texts.contains("Hold down the yellow reset button."));
    EXPECT_TRUE(not_ready_texts.contains("Release the yellow reset button"));

    // OK without a selection sends nothing.
    fixture.boxes.shown.clear();
    fixture.boxes.dialog_answer = [](QDialog& opened) {
        return follow_dialog(opened, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].text, "No platform was selected, configuration cancelled");
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Information");

    // The platform command stops at the short text.
    fixture.boxes.shown.clear();
    fixture.boxes.dialogs.clear();
    ASSERT_TRUE(run_board_command(fixture, platform_command));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].text, "Nimbrel not connected to development board");
    EXPECT_TRUE(fixture.boxes.dialogs.empty());

    // Connected, but the board runs its firmware, not the flash monitor: Not Ready, and Cancel ends it.
    fixture.boxes.dialog_answer = {};
    ASSERT_TRUE(connected(fixture));
    fixture.boxes.shown.clear();
    fixture.boxes.dialogs.clear();
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
            return choose_first(opened);
        }
        return follow_dialog(opened, [](QDialog& shown) { press(shown, QDialogButtonBox::Cancel); });
    };
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    EXPECT_EQ(fixture.boxes.dialogs, (std::vector<std::string>{"Configure Development Board Emulator",
                                                               "Development Board Not Ready"}));
    EXPECT_TRUE(fixture.boxes.shown.empty());
    EXPECT_TRUE(fixture.model().owner()->started());
    EXPECT_EQ(fixture.model().record().flash_progress, 0);
}

// The port chosen as "sim" (any letter case) is the simulated board: both board commands' Not Ready
// dialogs offer to hold its boot button through a reset, as they do for "SIM", and only there.
TEST(BoardFirmware, NotReadyOffersTheResetOnTheSimulatedBoardWhateverTheLetterCase) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.app->workspace().communication().comm_port = "sim";
    ASSERT_TRUE(connected(fixture));
    EXPECT_TRUE(fixture.model().on_simulated_board());
    for (int command : {firmware_command, platform_command}) {
        int offered = -1; // -1: no Not Ready dialog
        fixture.boxes.dialog_answer = [&](QDialog& opened) {
            if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
                return choose_first(opened);
            }
            if (dynamic_cast<nimbrel::DevBrdNotReadyDlg*>(&opened)) {
                return follow_dialog(opened, [&](QDialog& shown) {
                    offered = shown.findChild<QPushButton*>("HoldBootButtonAndReset") != nullptr ? 1 : 0;
                    press(shown, QDialogButtonBox::Cancel);
                });
            }
            ADD_FAILURE() << "unexpected dialog " << opened.windowTitle().toStdString();
            return int(QDialog::Rejected);
        };
        ASSERT_TRUE(run_board_command(fixture, command));
        EXPECT_EQ(offered, 1) << "command " << command;
    }
    // Disconnected, the same port is no board at all: nothing to reset.
    fixture.model().send_words({"disconnect"});
    fixture.settle();
    EXPECT_FALSE(fixture.model().on_simulated_board());
}

// The readiness check waits for the board's answer through the event loop: the command returns before
// the flash monitor has answered, the status poll stays paused meanwhile, and no second installation
// starts while one is waiting.
TEST(BoardFirmware, ReadinessCheckLeavesTheWindowRunningAndAllowsOneInstallationAtATime) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    fixture.boxes.dialogs.clear();
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
            return choose_first(opened);
        }
        return follow_dialog(opened, [](QDialog& shown) { press(shown, QDialogButtonBox::Cancel); });
    };
    ASSERT_TRUE(fixture.frame().run_command(firmware_command));
    EXPECT_EQ(fixture.boxes.dialogs, (std::vector<std::string>{"Configure Development Board Emulator"}));
    ASSERT_NE(fixture.frame().findChild<nimbrel::board_flash_job*>(), nullptr);
    EXPECT_FALSE(fixture.model().owner()->started());

    ASSERT_TRUE(fixture.frame().run_command(firmware_command));
    ASSERT_TRUE(fixture.frame().run_command(platform_command));
    EXPECT_EQ(fixture.boxes.dialogs.size(), 1u);

    ASSERT_TRUE(board_job_ended(fixture));
    // The board runs its firmware, so the monitor's answer was "not ready".
    EXPECT_EQ(fixture.boxes.dialogs, (std::vector<std::string>{"Configure Development Board Emulator",
                                                               "Development Board Not Ready"}));
    EXPECT_TRUE(fixture.boxes.shown.empty());
    EXPECT_TRUE(fixture.model().owner()->started());
}

// "Update" installs the chosen chip's personality netlist; after the reset the board reports the chip's
// modules and the platform configuration field is no longer red.
TEST(ConfigureTargetEmulator, UpdateInstallsTheChosenChipsNetlist) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(in_flash_monitor(fixture));
    const cldb::MBinHeader board_fpga = fixture.model().record().board_configuration.header('F');
    target_model* differing = nullptr;
    for (const auto& [name, chip] : fixture.app->database().chips()) {
        if (chip->modules[2].is_valid() && chip->modules[2].display_text() != board_fpga.display_text()) {
            differing = chip.get();
            break;
        }
    }
    ASSERT_NE(differing, nullptr);
    bool red_before = false;
    bool red_after = true;
    bool progress_modal = true;
    progress_watch progress(fixture.boxes);
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<ConfigureTargetEmulator&>(opened);
        // Modal, as the program runs it.
        dialog.setWindowModality(Qt::ApplicationModal);
        return follow_dialog(dialog, [&](QDialog&) {
            dialog.select_chip_name(QString::fromStdString(differing->chip_name));
            red_before = is_red(dialog.platform_config_label());
            dialog.update_button()->click();
            // Opened from this modal dialog, the progress belongs to it (its Cancel stays reachable).
            EXPECT_TRUE(wait_for([&] { return progress.dialog != nullptr; }));
            if (progress.dialog) {
                progress_modal = progress.dialog->parentWidget() != &dialog;
            }
            EXPECT_TRUE(board_job_ended(fixture));
            wait_for([&] { return !is_red(dialog.platform_config_label()); });
            red_after = is_red(dialog.platform_config_label());
            press(dialog, QDialogButtonBox::Cancel);
        });
    };
    ASSERT_TRUE(fixture.frame().run_command(target_command));
    const std::string path = fixture.app->settings().database_directory + differing->personality;
    EXPECT_FALSE(progress_modal);
    EXPECT_EQ(progress.text.toStdString(), "Installing " + differing->chip_name + "\nfrom " + path);
    EXPECT_TRUE(red_before);
    EXPECT_FALSE(red_after);
    EXPECT_TRUE(fixture.model().record().board_configuration.header('F') == differing->modules[2]);
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

// The platform command refuses a module file, naming what it is, and writes nothing; a complete
// platform image is written after the user agreed to what it overwrites, and the firmware is offered.
TEST(BoardFirmware, PlatformCommandChecksTheFileAndAsksBeforeWriting) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(in_flash_monitor(fixture));
    auto board = fixture.app->host().simulated_board();
    const auto factory =
        board->with_target([](q8board::Target& target) { return target.flash.module_table(); });
    const std::string module_file =
        fixture.app->settings().database_directory +
        fixture.app->database().emulator_files.at(fixture.app->database().emulators.at(1));
    progress_watch progress(fixture.boxes);
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto* platforms = dynamic_cast<nimbrel::PlatformConfigDlg*>(&opened);
        EXPECT_NE(platforms, nullptr);
        if (!platforms) {
            return int(QDialog::Rejected);
        }
        EXPECT_EQ(platforms->list()->item(2)->text(), "June 1999 platform");
        return follow_dialog(opened, [&](QDialog&) {
            platforms->list()->setCurrentRow(2);
            press(opened, QDialogButtonBox::Ok);
        });
    };
    fixture.boxes.file_answer = module_file;
    fixture.boxes.answer_yes = true;
    ASSERT_TRUE(run_board_command(fixture, platform_command));
    // The chooser starts in the installation's database folder, the picked platform's images shown first:
    // the installation's platform image is among them, a firmware module is not.
    EXPECT_EQ(fs::path(fixture.boxes.file_folder), fs::path(fixture.app->settings().database_directory));
    EXPECT_EQ(fixture.boxes.file_filter.rfind("June 1999 platform images (", 0), 0u)
        << fixture.boxes.file_filter;
    const auto shown_first = [&](const std::string& path) {
        const QString first = QString::fromStdString(fixture.boxes.file_filter).section(";;", 0, 0);
        const QStringList patterns = first.section('(', 1).chopped(1).split(' ', Qt::SkipEmptyParts);
        const QString name = QString::fromStdString(fs::path(path).filename().string());
        return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                .match(name)
                .hasMatch();
        });
    };
    EXPECT_TRUE(shown_first(q8_installation::platform_image_path));
    EXPECT_TRUE(fs::exists(fs::path(fixture.app->settings().database_directory) /
                           fs::path(q8_installation::platform_image_path).filename()));
    EXPECT_FALSE(shown_first(module_file));
    ASSERT_EQ(fixture.boxes.shown.size(), 2u);
    EXPECT_EQ(fixture.boxes.shown[1].caption, "Not a Platform Image");
    EXPECT_EQ(fixture.boxes.shown[1].text.rfind(module_file + " is a firmware module 02.04 holding flash", 0),
              0u)
        << fixture.boxes.shown[1].text;
    EXPECT_EQ(fixture.boxes.shown[1].icon, nimbrel::message_icon::stop);
    EXPECT_TRUE(progress.text.isEmpty());
    EXPECT_EQ(board->with_target([](q8board::Target& target) { return target.flash.module_table(); }),
              factory);

    fixture.boxes.shown.clear();
    fixture.boxes.dialogs.clear();
    fixture.boxes.file_answer = q8_installation::platform_image_path;
    ASSERT_TRUE(run_board_command(fixture, platform_command));
    fixture.boxes.file_answer.reset(); // no later question (saving the workspace at exit) gets it
    fixture.boxes.answer_yes = false;
    EXPECT_EQ(fixture.boxes.dialogs,
              (std::vector<std::string>{"Configure Development Board", "Configuring Development Board"}));
    EXPECT_EQ(progress.text, "Installing June 1999 platform");
    EXPECT_EQ(progress.highest, 100);
    ASSERT_EQ(fixture.boxes.shown.size(), 4u);
    EXPECT_EQ(fixture.boxes.shown[1].caption, "Overwrite the Whole Flash");
    EXPECT_NE(fixture.boxes.shown[1].text.find("the Module Control Table, boot code, firmware, Q8 code"),
              std::string::npos)
        << fixture.boxes.shown[1].text;
    EXPECT_EQ(fixture.boxes.shown[2].caption, "Board Updated");
    EXPECT_NE(fixture.boxes.shown[2].text.find("firmware 02.05"), std::string::npos);
    EXPECT_EQ(fixture.boxes.shown[3].caption, "Start the Firmware");
    fixture.settle();
    EXPECT_TRUE(wait_for([&] { return board->mode() == q8board::BoardMode::firmware; }));
}

// The path of a user whose update was cancelled: the progress counts pages, Cancel stops between them,
// the window says BOOT MONITOR and what is valid, and Update Firmware again recovers the board.
TEST(BoardFirmware, CancelHalfwayThenRecoverByUpdatingAgain) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    auto board = fixture.app->host().simulated_board();
    // On SIM the Not Ready dialog offers to hold the boot button through a reset.
    bool offered = false;
    QString pages_seen;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
            return choose_first(opened);
        }
        if (dynamic_cast<nimbrel::DevBrdNotReadyDlg*>(&opened)) {
            return follow_dialog(opened, [&](QDialog& shown) {
                auto* reset = shown.findChild<QPushButton*>("HoldBootButtonAndReset");
                offered = reset != nullptr;
                if (reset) {
                    reset->click();
                }
            });
        }
        ADD_FAILURE() << "unexpected dialog " << opened.windowTitle().toStdString();
        return int(QDialog::Rejected);
    };
    // The progress is not modal: the command returns and the write goes on while the test watches. The
    // engine is held between pages 20 and 21 (for the picture too) while Cancel is pressed.
    progress_watch progress(fixture.boxes);
    write_pause pause(fixture.app->host(), fixture.model().record(), 20);
    ASSERT_TRUE(fixture.frame().run_command(firmware_command));
    ASSERT_TRUE(pause.reached());
    ASSERT_TRUE(
        wait_for([&] { return progress.dialog && progress.dialog->pages_text().startsWith("20 of"); }));
    take_shot(fixture, "firmware-4-update-halfway");
    progress.dialog->cancel();
    pages_seen = progress.dialog->pages_text();
    pause.release();
    ASSERT_TRUE(board_job_ended(fixture));
    EXPECT_TRUE(offered);
    // The update's own requests (the boot button held through the reset) print nothing.
    const QString debug_text = fixture.frame().output()->debug()->toPlainText();
    for (const char* request : {"generic", "resetemulator", "flash mct"}) {
        EXPECT_FALSE(debug_text.contains(request)) << request << " in\n" << debug_text.toStdString();
    }
    EXPECT_TRUE(pages_seen.contains(" of 208 pages written")) << pages_seen.toStdString();
    EXPECT_FALSE(board->boot_button());
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Update Cancelled");
    EXPECT_NE(fixture.boxes.shown[0].text.find("not valid: firmware 01.02"), std::string::npos)
        << fixture.boxes.shown[0].text;
    EXPECT_EQ(board->mode(), q8board::BoardMode::flash_monitor);
    fixture.model().send_words({"status"});
    fixture.settle();
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "BOOT MONITOR"; }))
        << fixture.frame().pane_text(1).toStdString();
    take_shot(fixture, "firmware-5-boot-monitor-after-cancel", &fixture.boxes.shown[0]);

    // Again, to the end: the board's firmware is not valid, so no downgrade question, and the reset
    // starts the new firmware.
    fixture.boxes.shown.clear();
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (dynamic_cast<nimbrel::EmulatorConfigDlg*>(&opened)) {
            return choose_first(opened);
        }
        return follow_dialog(opened, {}, std::chrono::seconds(120));
    };
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Board Updated");
    fixture.settle();
    EXPECT_EQ(board->mode(), q8board::BoardMode::firmware);
    EXPECT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "CONNECTED"; }));
    take_shot(fixture, "firmware-6-recovered-by-updating-again", &fixture.boxes.shown[0]);

    // An older firmware is asked about; No writes nothing.
    board->set_boot_button(true);
    fixture.model().send_batch("resetemulator");
    fixture.settle();
    board->set_boot_button(false);
    ASSERT_EQ(board->mode(), q8board::BoardMode::flash_monitor);
    fixture.boxes.shown.clear();
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        if (auto* list = dynamic_cast<nimbrel::config_list_dialog*>(&opened)) {
            return follow_dialog(opened, [list](QDialog& shown) {
                list->list()->setCurrentRow(1);
                press(shown, QDialogButtonBox::Ok);
            });
        }
        ADD_FAILURE() << "no write expected";
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(run_board_command(fixture, firmware_command));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].caption, "Older Firmware");
    EXPECT_NE(
        fixture.boxes.shown[0].text.find("The board has firmware 02.05; xr5207 firmware 2.04 is the older "
                                         "version 02.04"),
        std::string::npos)
        << fixture.boxes.shown[0].text;
}
