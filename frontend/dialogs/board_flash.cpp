#include "frontend/dialogs/board_flash.h"

#include "config/errorclass.h"
#include "engine/memory_map.h"
#include "engine/requests.h"
#include "frontend/cldbthread.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

namespace nimbrel {

namespace {

constexpr const char* nothing_selected_text = "No platform was selected, configuration cancelled";

// How long the flash monitor's status may take to come back before the board counts as not ready, and
// how long an installation waits for a flash command still running. Every exchange of the engine ends
// within its own time-outs, so these only guard against an engine that has gone away.
constexpr std::chrono::seconds ready_check_limit{30};
constexpr std::chrono::seconds earlier_commands_limit{10};

void set_status_poll(CNimbrelApp& app, bool on) {
    if (Cldbthread* owner = app.model().owner()) {
        owner->set_started(on);
    }
}

} // namespace

board_flash_job::board_flash_job(CNimbrelApp& app, bool pause_poll)
    : QObject(app.main_frame()), app_(app), pause_poll_(pause_poll) {
    setObjectName("BoardFlashJob");
    if (pause_poll_) {
        set_status_poll(app_, false);
    }
}

board_flash_job::~board_flash_job() {
    // Whatever way the job ends, the poll gets its flag back.
    if (pause_poll_) {
        set_status_poll(app_, true);
    }
}

board_flash_job* board_flash_job::running(CNimbrelApp& app) {
    if (CMainFrame* frame = app.main_frame()) {
        for (board_flash_job* job :
             frame->findChildren<board_flash_job*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!job->ended()) {
                return job;
            }
        }
    }
    return nullptr;
}

void board_flash_job::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (pause_poll_) {
        set_status_poll(app_, true);
        pause_poll_ = false;
    }
    deleteLater();
}

void board_flash_job::check_ready(const std::string& not_connected_message, std::function<void(bool)> then) {
    emulatormodel& model = app_.model();
    if (!model.is_connected()) {
        app_.boxes().show(message_icon::stop, "Error", not_connected_message);
        then(false);
        return;
    }
    cldb::memory_map& record = model.record();
    record.flash_busy = 0;
    try {
        model.send_words(cldb::requests::flash_status());
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
        then(false);
        return;
    }
    // "flash status" leaves the progress byte at 1 only when the monitor answered ready.
    model.after_requests(this, ready_check_limit, [&record, then = std::move(then)](bool done) {
        then(done && record.flash_progress != 0);
    });
}

void board_flash_job::wait_until_ready(std::function<void(bool)> then) {
    check_ready(not_connected_text, [this, then = std::move(then)](bool ready) {
        if (ready) {
            then(true);
            return;
        }
        DevBrdNotReadyDlg not_ready(app_.main_frame());
        if (app_.boxes().run_dialog(not_ready) != QDialog::Accepted) {
            then(false);
            return;
        }
        wait_until_ready(then);
    });
}

void board_flash_job::install(const cldb::word_list& request, const std::string& text,
                              std::function<void()> then) {
    // A flash command still running (the enable step) would set the busy flag when it ends and close
    // this installation's progress dialog early: let it finish first.
    app_.model().after_requests(
        this, earlier_commands_limit, [this, request, text, then = std::move(then)](bool) {
            cldb::memory_map& record = app_.model().record();
            record.flash_busy = 0;
            record.flash_progress = 0;
            try {
                app_.model().send_words(request);
            } catch (const Errorclass& error) {
                report_error(app_.boxes(), error);
                then();
                return;
            }
            WaitConfigureDlg progress(record, QString::fromStdString(text), app_.main_frame());
            app_.boxes().run_dialog(progress);
            then();
        });
}

ConfigEmulatorCmd::ConfigEmulatorCmd(CNimbrelApp& app)
    : app_(app), database_directory_(app.settings().database_directory) {}

void ConfigEmulatorCmd::run() {
    if (board_flash_job::running(app_)) {
        return;
    }
    auto* job = new board_flash_job(app_, true);
    EmulatorConfigDlg choice(app_.database().emulators, app_.main_frame());
    if (app_.boxes().run_dialog(choice) != QDialog::Accepted) {
        job->end();
        return;
    }
    const std::string name = choice.selected_name();
    if (name.empty()) {
        app_.boxes().show(message_icon::information, "Information", nothing_selected_text);
        job->end();
        return;
    }
    auto file = app_.database().emulator_files.find(name);
    if (file == app_.database().emulator_files.end()) {
        app_.boxes().show(message_icon::stop, "Error", "Internal error: missing emulator file entry");
        job->end();
        return;
    }
    const std::string path = database_directory_ + file->second;
    CNimbrelApp& app = app_;
    auto install = [job, &app, name, path] {
        job->install(cldb::requests::flash_fwrite(cldb::requests::flash_kind::firmware, path),
                     "Installing " + name + "\nfrom " + path, [job, &app] {
                         try {
                             app.model().reset_emulator();
                             app.model().reset();
                         } catch (const Errorclass& error) {
                             report_error(app.boxes(), error);
                         }
                         job->end();
                     });
    };
    // Not ready: "Development Board Not Ready" once, and after its OK one more check.
    job->check_ready(not_connected_text, [job, &app, install](bool ready) {
        if (ready) {
            install();
            return;
        }
        DevBrdNotReadyDlg not_ready(app.main_frame());
        if (app.boxes().run_dialog(not_ready) != QDialog::Accepted) {
            job->end();
            return;
        }
        job->check_ready(not_connected_text, [job, install](bool ready_now) {
            if (ready_now) {
                install();
            } else {
                job->end();
            }
        });
    });
}

void ConfigPlatformCmd::run() {
    if (board_flash_job::running(app_)) {
        return;
    }
    auto* job = new board_flash_job(app_, true);
    CNimbrelApp& app = app_;
    job->check_ready(platform_not_connected_text, [job, &app](bool ready) {
        if (!ready) {
            if (app.model().is_connected()) {
                DevBrdNotReadyDlg not_ready(app.main_frame());
                app.boxes().run_dialog(not_ready);
            }
            job->end();
            return;
        }
        PlatformConfigDlg choice(app.main_frame());
        if (app.boxes().run_dialog(choice) != QDialog::Accepted) {
            job->end();
            return;
        }
        const std::string name = choice.selected_name();
        if (name.empty()) {
            app.boxes().show(message_icon::information, "Information", nothing_selected_text);
            job->end();
            return;
        }
        // The platform names carry no file of their own: the user names the image of that platform.
        auto image = app.boxes().ask_file("Platform image for " + name,
                                          "Platform images (*.s19 *.s28 *.hex *.bin);;All Files (*)", false);
        if (!image) {
            job->end();
            return;
        }
        try {
            app.model().send_words(cldb::requests::flash_enable());
        } catch (const Errorclass& error) {
            report_error(app.boxes(), error);
        }
        job->install(cldb::requests::flash_fwrite(cldb::requests::flash_kind::all, *image),
                     "Installing " + name, [job] { job->end(); });
    });
}

} // namespace nimbrel
