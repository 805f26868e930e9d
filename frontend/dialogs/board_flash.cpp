#include "frontend/dialogs/board_flash.h"

#include "config/errorclass.h"
#include "engine/cldbmain.h"
#include "engine/requests.h"
#include "frontend/cldbthread.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "target/memory_map.h"

#include <QThread>

namespace nimbrel {

namespace {

constexpr const char* nothing_selected_text = "No platform was selected, configuration cancelled";

// The once-a-second status poll stays out of the way while the flash is rewritten; whatever way the
// command ends, the poll gets its flag back.
class status_poll_pause {
public:
    explicit status_poll_pause(emulatormodel& model) : owner_(model.owner()) {
        if (owner_) {
            owner_->set_started(false);
        }
    }
    ~status_poll_pause() {
        if (owner_) {
            owner_->set_started(true);
        }
    }
    status_poll_pause(const status_poll_pause&) = delete;
    status_poll_pause& operator=(const status_poll_pause&) = delete;

private:
    Cldbthread* owner_;
};

// Sleeps 50 ms at a time, at most ten times, until the engine has finished the flash command.
void poll_flash_busy(const cldb::memory_map& record) {
    for (int attempt = 0; attempt < 10 && record.flash_busy == 0; ++attempt) {
        QThread::msleep(50);
    }
}

void send(CNimbrelApp& app, const cldb::word_list& request) {
    try {
        app.model().send_words(request);
    } catch (const Errorclass& error) {
        report_error(app.boxes(), error);
    }
}

} // namespace

bool board_ready_for_flashing(CNimbrelApp& app, const std::string& not_connected_message) {
    emulatormodel& model = app.model();
    if (!model.is_connected()) {
        app.boxes().show(message_icon::stop, "Error", not_connected_message);
        return false;
    }
    cldb::memory_map& record = model.record();
    record.flash_busy = 0;
    send(app, cldb::requests::flash_status());
    poll_flash_busy(record);
    return record.flash_progress != 0;
}

bool wait_until_board_ready(CNimbrelApp& app) {
    while (!board_ready_for_flashing(app, not_connected_text)) {
        DevBrdNotReadyDlg not_ready(app.main_frame());
        if (app.boxes().run_dialog(not_ready) != QDialog::Accepted) {
            return false;
        }
    }
    return true;
}

void install_on_board(CNimbrelApp& app, const cldb::word_list& words, const std::string& text) {
    // A flash command still running (the enable step stops polling after half a second) would set the
    // busy flag when it ends and close this installation's progress dialog early: let it finish first.
    if (cldb::cldbmain* engine = cldb::cldbmain::instance()) {
        engine->wait_until_idle(std::chrono::seconds(10));
    }
    cldb::memory_map& record = app.model().record();
    record.flash_busy = 0;
    record.flash_progress = 0;
    try {
        app.model().send_words(words);
    } catch (const Errorclass& error) {
        report_error(app.boxes(), error);
        return;
    }
    WaitConfigureDlg progress(record, QString::fromStdString(text), app.main_frame());
    app.boxes().run_dialog(progress);
}

ConfigEmulatorCmd::ConfigEmulatorCmd(CNimbrelApp& app)
    : app_(app), database_directory_(app.settings().database_directory) {}

void ConfigEmulatorCmd::run() {
    status_poll_pause pause(app_.model());
    EmulatorConfigDlg choice(app_.database().emulators, app_.main_frame());
    if (app_.boxes().run_dialog(choice) != QDialog::Accepted) {
        return;
    }
    const std::string name = choice.selected_name();
    if (name.empty()) {
        app_.boxes().show(message_icon::information, "Information", nothing_selected_text);
        return;
    }
    auto file = app_.database().emulator_files.find(name);
    if (file == app_.database().emulator_files.end()) {
        app_.boxes().show(message_icon::stop, "Error", "Internal error: missing emulator file entry");
        return;
    }
    if (!board_ready_for_flashing(app_, not_connected_text)) {
        DevBrdNotReadyDlg not_ready(app_.main_frame());
        if (app_.boxes().run_dialog(not_ready) != QDialog::Accepted ||
            !board_ready_for_flashing(app_, not_connected_text)) {
            return;
        }
    }
    const std::string path = database_directory_ + file->second;
    install_on_board(app_, cldb::requests::flash_fwrite(cldb::requests::flash_kind::firmware, path),
                     "Installing " + name + "\nfrom " + path);
    try {
        app_.model().reset_emulator();
        app_.model().reset();
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
}

void ConfigPlatformCmd::run() {
    status_poll_pause pause(app_.model());
    if (!board_ready_for_flashing(app_, platform_not_connected_text)) {
        if (app_.model().is_connected()) {
            DevBrdNotReadyDlg not_ready(app_.main_frame());
            app_.boxes().run_dialog(not_ready);
        }
        return;
    }
    PlatformConfigDlg choice(app_.main_frame());
    if (app_.boxes().run_dialog(choice) != QDialog::Accepted) {
        return;
    }
    const std::string name = choice.selected_name();
    if (name.empty()) {
        app_.boxes().show(message_icon::information, "Information", nothing_selected_text);
        return;
    }
    // The platform names carry no file of their own: the user names the image of that platform.
    auto image = app_.boxes().ask_file("Platform image for " + name,
                                       "Platform images (*.s19 *.s28 *.hex *.bin);;All Files (*)", false);
    if (!image) {
        return;
    }
    cldb::memory_map& record = app_.model().record();
    record.flash_busy = 0;
    send(app_, cldb::requests::flash_enable());
    record.flash_busy = 0;
    poll_flash_busy(record);
    install_on_board(app_, cldb::requests::flash_fwrite(cldb::requests::flash_kind::all, *image),
                     "Installing " + name);
}

} // namespace nimbrel
