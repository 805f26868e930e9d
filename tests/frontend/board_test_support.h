// Shared steps of the board maintenance tests: connecting to the simulated board, bringing it up in its
// flash monitor, answering the list dialogs and following an installation job and its progress dialog.
#pragma once

#include "app_fixture.h"

#include "board/board.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/gui_engine_host.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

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

// Stops the engine thread in a write's progress notification after `at_page` pages, before it looks at
// the cancel flag, until released: the window is looked at while the write certainly runs, between
// two pages.
class write_pause {
public:
    write_pause(nimbrel::gui_engine_host& host, const cldb::memory_map& record, std::uint32_t at_page) {
        // Direct: the slot runs on the engine's thread, inside the notification.
        connection_ = QObject::connect(
            &host, &nimbrel::gui_engine_host::notification, &host,
            [this, &record, at_page](int code) {
                if (code != cldb::notify_flash_progress || record.flash_pages_done < at_page) {
                    return;
                }
                std::unique_lock wait(lock_);
                if (paused_ || released_) {
                    return;
                }
                paused_ = true;
                wait.unlock();
                changed_.notify_all();
                wait.lock();
                changed_.wait(wait, [this] { return released_; });
            },
            Qt::DirectConnection);
    }
    ~write_pause() {
        release();
        QObject::disconnect(connection_);
    }
    // Runs the event loop until the engine waits here.
    bool reached() {
        return wait_for(
            [this] {
                std::lock_guard look(lock_);
                return paused_;
            },
            std::chrono::seconds(120));
    }
    void release() {
        {
            std::lock_guard done(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool released_ = false;
    QMetaObject::Connection connection_;
};

// With Q8_USER_PATH_SHOTS set to a folder, a picture of the screen (on X) or of the window; a recorded
// message box is shown for the picture as the user would see it.
inline void take_shot(app_fixture& fixture, const std::string& name, const shown_box* box = nullptr) {
    const char* folder = std::getenv("Q8_USER_PATH_SHOTS");
    if (!folder || !*folder) {
        return;
    }
    std::unique_ptr<QMessageBox> shown;
    if (box) {
        shown = std::make_unique<QMessageBox>(
            box->icon == nimbrel::message_icon::information ? QMessageBox::Information : QMessageBox::Warning,
            QString::fromStdString(box->caption), QString::fromStdString(box->text), QMessageBox::Ok,
            &fixture.frame());
        shown->show();
    }
    if (!nimbrel::board_flash_job::write_running(*fixture.app)) {
        fixture.settle(); // (a write held between two pages would keep the engine busy)
    }
    // The picture waits for the windows to be on the screen and their pending paints to be done.
    QWindow* window = fixture.frame().windowHandle();
    wait_for([&] {
        auto on_screen = [](const QWindow* each) {
            return each == nullptr || !each->isVisible() || each->isExposed();
        };
        return on_screen(window) && (!shown || on_screen(shown->windowHandle()));
    });
    QApplication::processEvents();
    QPixmap picture = QGuiApplication::platformName() == "xcb"
                          ? QGuiApplication::primaryScreen()->grabWindow(0)
                          : fixture.frame().grab();
    picture.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

} // namespace nimbrel_test
