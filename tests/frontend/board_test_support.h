// Shared steps of the board maintenance tests: connecting to the simulated board, bringing it up in its
// flash monitor, answering the list dialogs and following an installation job and its progress dialog.
#pragma once

#include "app_fixture.h"

#include "board/board.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/wait_configure_dlg.h"

#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>

namespace nimbrel_test {

inline constexpr int target_command = 32885;
inline constexpr int firmware_command = 33013;
inline constexpr int platform_command = 33014;

inline bool engine_ready(app_fixture& fixture) {
    return wait_for([&] {
        int state = fixture.model().record().engine_state;
        return state == 4 || state == 7;
    });
}

inline bool connected(app_fixture& fixture) {
    if (!engine_ready(fixture) || !fixture.connect()) {
        return false;
    }
    fixture.settle();
    return fixture.model().is_connected();
}

// Waits until the installation job of the last board command has ended: the job waits for the engine
// through the event loop, so the command returns while the board is still answering.
inline bool board_job_ended(app_fixture& fixture) {
    QPointer<nimbrel::board_flash_job> job = fixture.frame().findChild<nimbrel::board_flash_job*>();
    if (!job) {
        return true;
    }
    QSignalSpy gone(job.data(), &QObject::destroyed);
    return gone.wait(120000) || job.isNull();
}

inline bool run_board_command(app_fixture& fixture, int id) {
    return fixture.frame().run_command(id) && board_job_ended(fixture);
}

// Selects the first name of a list dialog and presses OK.
inline int choose_first(QDialog& dialog) {
    return follow_dialog(dialog, [](QDialog& opened) {
        auto& list = dynamic_cast<nimbrel::config_list_dialog&>(opened);
        list.list()->setCurrentRow(0);
        press(opened, QDialogButtonBox::Ok);
    });
}

// Connects and brings the simulated board up in its flash monitor (boot button held through a reset);
// the button is released again, so the next reset starts the firmware.
inline bool in_flash_monitor(app_fixture& fixture) {
    if (!connected(fixture)) {
        return false;
    }
    auto board = fixture.app->host().simulated_board();
    board->set_boot_button(true);
    fixture.model().send_batch("resetemulator");
    fixture.settle();
    board->set_boot_button(false);
    fixture.boxes.dialogs.clear();
    return board->mode() == q8board::BoardMode::flash_monitor;
}

// The progress dialog of a write as the window opens it (not modal, so the test goes on meanwhile):
// its text, and the highest value its bar showed by the time it closed.
struct progress_watch {
    explicit progress_watch(recording_boxes& boxes) {
        boxes.dialog_opened = [this](QDialog& opened) {
            auto* progress = dynamic_cast<nimbrel::WaitConfigureDlg*>(&opened);
            if (!progress) {
                return;
            }
            dialog = progress;
            text = progress->text();
            ++opened_count;
            QObject::connect(progress, &QDialog::finished, progress,
                             [this, progress] { highest = progress->highest_value(); });
        };
    }
    QPointer<nimbrel::WaitConfigureDlg> dialog;
    QString text;
    int highest = -1;
    int opened_count = 0;
};

} // namespace nimbrel_test
