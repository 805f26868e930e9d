/*
 * Installs the board's software and restarts its firmware through a self-deleting board_flash_job
 * that lives as a child of the main window. A job moves through chained callbacks: a readiness
 * check of the flash monitor, an optional reset into that monitor, a module table read, one flash
 * write with a progress dialog, a second table read and a report. Each step posts requests to the
 * emulator model and continues only once the model's after_requests callback fires, either because
 * the engine has run them or because the time limit has passed. The job and the engine share the
 * model's memory_map record, which holds the handshake flags and table rows that every decision
 * reads. Only one unended job runs at a time, and the status poll stays paused from the job's
 * construction until end() or destruction.
 */
#include "frontend/dialogs/board_flash.h"

#include "config/errorclass.h"
#include "engine/memory_map.h"
#include "engine/requests.h"
#include "formats/flash_module.h"
#include "formats/platform_image.h"
#include "frontend/cldbthread.h"
#include "frontend/dialogs/config_list_dialogs.h"
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"
#include "frontend/dialogs/wait_configure_dlg.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <memory>

namespace nimbrel {

namespace {

// Shown when a selection dialog is accepted with no name chosen.
constexpr const char* nothing_selected_text = "No platform was selected, configuration cancelled";
// Appended to the messages of a firmware start that fails.
constexpr const char* recovery_text =
    "To recover, run Tools > Update Firmware (or Tools > Platform... with the installation's platform "
    "image xr5207_platform.s28 when the table is lost); \"Restoring a board\" in flash.md has the steps.";

// How long the flash monitor's status may take to come back before the board counts as not ready, and
// how long an installation waits for a flash command still running. Every exchange of the engine ends
// within its own time-outs, so these only guard against an engine that has gone away.
constexpr std::chrono::seconds ready_check_limit{30};
constexpr std::chrono::seconds earlier_commands_limit{10};
// A whole platform image takes minutes on a real line; this only guards against a lost engine.
constexpr std::chrono::minutes write_limit{60};
// The table row that the firmware version, validity and start checks all read.
constexpr std::size_t firmware_row = 3;
// The operand of the "flash goto" request that start_firmware sends.
constexpr const char* firmware_entry = "0x4600";

// Formats two version parts as two-digit upper-case hex, joined by a dot: (2, 5) gives "02.05" and
// (10, 0) gives "0A.00".
std::string version_text(unsigned major, unsigned minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X", major, minor);
    return text;
}

// The S0 version of a module file, or nothing when the file cannot be read as one.
std::optional<std::pair<unsigned, unsigned>> file_version(const std::string& path) {
    // The peek rejects a file that does not begin with 'S' before a load is tried, and a loaded
    // module without a "VER" header item also counts as unreadable.
    std::ifstream file(path, std::ios::binary);
    cldb::SRecModule module;
    if (!file || file.peek() != 'S' || !module.load(file) || module.header_items().count("VER") == 0) {
        return std::nullopt;
    }
    return std::make_pair(unsigned{module.major_version()}, unsigned{module.minor_version()});
}

// Does nothing when the model has no owning thread, so pausing and resuming are both harmless
// without one.
void set_status_poll(CNimbrelApp& app, bool on) {
    if (Cldbthread* owner = app.model().owner()) {
        owner->set_started(on);
    }
}

} // namespace

// Decodes a 64-bit table row: bits 16 to 31 are the module id, bits 8 to 15 the major version and
// bits 0 to 7 the minor version.
std::string table_row_version(const cldb::memory_map& record, std::size_t row) {
    if (row >= record.flash_rows.size()) {
        return {};
    }
    const std::uint64_t word = record.flash_rows[row];
    const auto id = static_cast<std::uint16_t>(word >> 16);
    // A row counts only when the engine marked it read and it names a nonzero id, so the rows that
    // read_table zeroes give empty text.
    if ((word & cldb::flash_row_read) == 0 || id == 0) {
        return {};
    }
    // For example, a read row whose low 32 bits are 0x00070205 gives the name of id 7 followed by
    // " 02.05".
    return cldb::module_name_of_id(id) + " " + version_text((word >> 8) & 0xFF, word & 0xFF);
}

// Sorts each row that table_row_version can name into a valid or a not-valid list, keeping table
// order and separating entries with ", ".
std::string table_state_text(const cldb::memory_map& record) {
    std::string good;
    std::string bad;
    // Row 0 is never listed. The loop starts at row 1.
    for (std::size_t row = 1; row < record.flash_rows.size(); ++row) {
        const std::string module = table_row_version(record, row);
        if (module.empty()) {
            continue;
        }
        std::string& list = (record.flash_rows[row] & cldb::flash_row_valid) != 0 ? good : bad;
        list += (list.empty() ? "" : ", ") + module;
    }
    // No named row at all means the table read gave nothing usable, which is a different case from
    // a table whose modules are all invalid.
    if (good.empty() && bad.empty()) {
        return "the board's Module Control Table could not be read";
    }
    return "valid: " + (good.empty() ? std::string("none") : good) +
           "\nnot valid: " + (bad.empty() ? std::string("none") : bad);
}

// As a child of the main frame, the job is found by running() and deleted along with the frame.
board_flash_job::board_flash_job(CNimbrelApp& app, bool pause_poll)
    : QObject(app.main_frame()), app_(app), pause_poll_(pause_poll) {
    setObjectName("BoardFlashJob");
    if (pause_poll_) {
        set_status_poll(app_, false);
    }
}

// Both end() and the destructor restore the poll, and end() clears pause_poll_ so the poll is
// switched on only once.
board_flash_job::~board_flash_job() {
    // Whatever way the job ends, the poll gets its flag back.
    if (pause_poll_) {
        set_status_poll(app_, true);
    }
    // The progress dialog has its own parent window, so it is scheduled for deletion here rather
    // than left behind.
    if (progress_) {
        progress_->deleteLater();
    }
}

// Only direct children of the main frame are searched. A job that has ended but waits for
// deleteLater is skipped, so a new job can start at once.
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

bool board_flash_job::write_running(CNimbrelApp& app) {
    board_flash_job* job = running(app);
    return job != nullptr && job->writing();
}

// Ending twice is harmless. The second call returns before it touches the poll or schedules a
// second deletion.
void board_flash_job::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (pause_poll_) {
        set_status_poll(app_, true);
        pause_poll_ = false;
    }
    // Deletion waits for the event loop, so a callback that is still running can call end() and
    // then return through the job.
    deleteLater();
}

void board_flash_job::check_ready(const std::string& not_connected_message, std::function<void(bool)> then) {
    emulatormodel& model = app_.model();
    // When the board is not connected, the message appears and then(false) runs synchronously,
    // before any request is sent.
    if (!model.is_connected()) {
        app_.boxes().show(message_icon::stop, "Error", not_connected_message);
        then(false);
        return;
    }
    const cldb::memory_map& record = model.record();
    try {
        // The command clears the busy flag and the progress byte itself as it starts.
        model.send_words(cldb::requests::flash_status());
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
        then(false);
        return;
    }
    // "flash status" leaves the progress byte at 1 only when the monitor answered ready.
    model.after_requests(this, ready_check_limit, [&model, &record, then = std::move(then)](bool done) {
        // A false done means the limit passed before the engine ran the request. That counts as
        // not ready, whatever the progress byte holds.
        const bool ready = done && record.flash_progress != 0;
        if (ready) {
            model.board_seen_in_monitor();
        }
        then(ready);
    });
}

// Loops through itself: each OK of the dialog, with or without a reset into the monitor, runs the
// whole check again. Only Cancel or a ready answer ends the loop.
void board_flash_job::wait_until_ready(std::function<void(bool)> then) {
    check_ready(not_connected_text, [this, then = std::move(then)](bool ready) {
        if (ready) {
            then(true);
            return;
        }
        // The boot-button answer decides only whether the dialog offers the reset choice.
        ask_boot_button([this, then](bool offer_reset) {
            DevBrdNotReadyDlg not_ready(app_.main_frame(), offer_reset);
            if (app_.boxes().run_dialog(not_ready) != QDialog::Accepted) {
                then(false);
                return;
            }
            if (not_ready.reset_chosen()) {
                reset_into_monitor([this, then] { wait_until_ready(then); });
                return;
            }
            wait_until_ready(then);
        });
    });
}

// Sends "generic K 0" and reports whether the engine's typed result was ok. The post callback and
// the later after_requests callback share the answer through a shared flag.
void board_flash_job::ask_boot_button(std::function<void(bool)> then) {
    emulatormodel& model = app_.model();
    // The flag stays false when no result arrives before the limit, so a silent board gets no
    // reset offer.
    auto answered = std::make_shared<bool>(false);
    try {
        model.post(q8core::ops::words({"generic", "K", "0"}),
                   [answered](const cldb::command_result& result) { *answered = result.ok(); });
    } catch (const Errorclass&) {
        // Not connected: there is no board to ask.
        then(false);
        return;
    }
    // after_requests' own bool is ignored: only the posted command's result matters.
    model.after_requests(this, ready_check_limit,
                         [answered, then = std::move(then)](bool) { then(*answered); });
}

// The whole body waits until earlier requests have run. A send that throws is reported, gives then
// with done false and the error text, and opens no dialog.
void board_flash_job::install(const cldb::word_list& request, const std::string& text,
                              std::function<void(const install_result&)> then) {
    // A flash command still running (the enable step) would set the busy flag when it ends and close
    // this installation's progress dialog early: let it finish first.
    app_.model().after_requests(
        this, earlier_commands_limit, [this, request, text, then = std::move(then)](bool) {
            emulatormodel& model = app_.model();
            cldb::memory_map& record = model.record();
            // A failure left from an earlier install must not mark this write as failed.
            write_failure_.reset();
            // The result callback may fire after end() has deleted the job. The guarded pointer
            // turns that case into a no-op.
            QPointer<board_flash_job> self(this);
            try {
                // The engine resets the flash handshake before the write: it alone writes the record.
                model.post_task([](cldb::engine_context& context) {
                    cldb::memory_map& flags = context.record();
                    flags.flash_busy = 0;
                    flags.flash_progress = 0;
                    flags.flash_pages_done = 0;
                    flags.flash_pages_total = 0;
                    flags.flash_cancel = 0;
                });
                // The failure text is the engine's message, or the status name when the message is
                // empty. A successful result leaves write_failure_ empty.
                model.post(q8core::ops::words(request), [self](const cldb::command_result& result) {
                    if (self && !result.ok()) {
                        self->write_failure_ = result.message.empty()
                                                   ? std::string(cldb::status_name(result.status))
                                                   : result.message;
                    }
                });
            } catch (const Errorclass& error) {
                report_error(app_.boxes(), error);
                then({false, false, error.what()});
                return;
            }
            // From here until write_ended, write_running() reports true for this job.
            writing_ = true;
            // Opened from a modal dialog (Configure Target/Emulator), the progress belongs to it: a
            // window of the blocked main window could not be cancelled.
            QWidget* modal = QApplication::activeModalWidget();
            progress_ = new WaitConfigureDlg(record, QString::fromStdString(text),
                                             modal ? modal : static_cast<QWidget*>(app_.main_frame()));
            // The dialog follows the model's flash progress signal. The connection goes away when
            // either object is destroyed.
            connect(&model, &emulatormodel::flash_progress, progress_.data(), &WaitConfigureDlg::follow);
            // The write gets its own, much longer limit. A false ended here means that limit
            // passed.
            model.after_requests(this, write_limit, [this, then](bool ended) { write_ended(ended, then); });
            app_.boxes().open_dialog(*progress_);
        });
}

// Collects how the write ended and closes the progress dialog before handing the result on.
void board_flash_job::write_ended(bool ended, const std::function<void(const install_result&)>& then) {
    emulatormodel& model = app_.model();
    if (!ended) {
        // A lost engine: whatever still writes stops before its next page.
        model.record().flash_cancel = 1;
    }
    writing_ = false;
    install_result result;
    if (progress_) {
        // The cancel flag is read from the dialog before finish() closes it. Without a dialog,
        // cancelled stays false.
        result.cancelled = progress_->cancel_asked();
        progress_->finish();
    }
    // The write's typed result says whether it went through; its message is the report.
    result.done = ended && !write_failure_;
    // For example, a failure of "CRC error" gives the report "CRC error\n". A write that went
    // through gives an empty report.
    result.report = write_failure_ ? *write_failure_ + "\n" : std::string();
    if (!result.done) {
        // A write that stopped halfway leaves the board in its flash monitor.
        model.board_seen_in_monitor();
    }
    then(result);
}

// Posts a task that zeroes every table row, then sends "flash mct". A send error is only reported,
// and then() still follows once the limit passes or the requests have run.
void board_flash_job::read_table(std::function<void()> then) {
    emulatormodel& model = app_.model();
    try {
        // Rows of an earlier table must not outlive this read: the engine clears them first.
        model.post_task([](cldb::engine_context& context) {
            for (auto& row : context.record().flash_rows) {
                row = 0;
            }
        });
        model.send_words({"flash", "mct"});
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
    // then always runs, so callers continue to their report even after a failed read.
    model.after_requests(this, ready_check_limit, [then = std::move(then)](bool) { then(); });
}

// Sends "generic K 1", "resetemulator" and "generic K 0" in that order. Errors are reported and
// then() still follows.
void board_flash_job::reset_into_monitor(std::function<void()> then) {
    emulatormodel& model = app_.model();
    try {
        // The window's own requests: nothing of them is echoed in the output window.
        model.send_words({"generic", "K", "1"});
        model.send_words({"resetemulator"});
        model.send_words({"generic", "K", "0"});
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
    model.after_requests(this, ready_check_limit, [then = std::move(then)](bool) { then(); });
}

// When the board is not connected, the message appears and then(false) runs at once. Otherwise a
// status request comes first, so the record's board_in_monitor flag is current before any
// decision.
void board_flash_job::start_firmware(std::function<void(bool)> then) {
    emulatormodel& model = app_.model();
    if (!model.is_connected()) {
        app_.boxes().show(message_icon::stop, "Error", not_connected_text);
        then(false);
        return;
    }
    // The board's own word first: a firmware that runs already needs no start.
    try {
        model.send_words(cldb::requests::status());
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
        then(false);
        return;
    }
    // The flag is read whether or not the status request finished in time.
    model.after_requests(this, ready_check_limit, [this, then = std::move(then)](bool) {
        emulatormodel& model = app_.model();
        // A zero flag means the board is not in its flash monitor, so the start counts as done
        // without any table read.
        if (model.record().board_in_monitor == 0) {
            app_.boxes().show(message_icon::information, "Start Firmware",
                              "The board's firmware runs already (the board does not answer as its flash "
                              "monitor).");
            then(true);
            return;
        }
        // The table is read fresh, so the firmware row reflects the board now and not an earlier
        // read.
        read_table([this, then] {
            emulatormodel& model = app_.model();
            const cldb::memory_map& record = model.record();
            // A row counts as listed when it was read and names a nonzero id. A listed row must
            // also carry the valid bit before "flash goto" is sent.
            const std::uint64_t row = record.flash_rows[firmware_row];
            const bool listed =
                (row & cldb::flash_row_read) != 0 && static_cast<std::uint16_t>(row >> 16) != 0;
            // Either failure gives a message that lists the modules and explains how to recover,
            // followed by then(false).
            if (!listed || (row & cldb::flash_row_valid) == 0) {
                app_.boxes().show(
                    message_icon::stop, "Firmware Cannot Start",
                    std::string(listed
                                    ? "The board's firmware is not valid in its flash (its CRC differs from "
                                      "the Module Control Table's), so it cannot start."
                                    : "The board's Module Control Table lists no firmware, so none can "
                                      "start.") +
                        "\nThe board stays in its flash monitor (BOOT MONITOR). Its modules:\n" +
                        table_state_text(record) + "\n\n" + recovery_text);
                then(false);
                return;
            }
            try {
                // The status request sent right after the goto gives the record a fresh
                // board_in_monitor flag to check below.
                model.send_words({"flash", "goto", firmware_entry});
                model.send_words(cldb::requests::status());
            } catch (const Errorclass& error) {
                report_error(app_.boxes(), error);
                then(false);
                return;
            }
            // The firmware's answer to the status request takes the window out of BOOT MONITOR; the
            // model then reads the versions again.
            model.after_requests(this, ready_check_limit, [this, then](bool) {
                // Success is judged only by the flag: if the board still answers as its monitor,
                // the start failed.
                const bool started = app_.model().record().board_in_monitor == 0;
                if (!started) {
                    app_.boxes().show(message_icon::stop, "Firmware Did Not Start",
                                      "The board refused to start its firmware and stays in its flash "
                                      "monitor (BOOT MONITOR). Its modules:\n" +
                                          table_state_text(app_.model().record()) + "\n\n" + recovery_text);
                }
                then(started);
            });
        });
    });
}

// Returns quietly while another job runs. Otherwise the job pauses the poll and ends itself
// whatever start_firmware reports.
void run_start_firmware(CNimbrelApp& app) {
    if (board_flash_job::running(app)) {
        return;
    }
    auto* job = new board_flash_job(app, true);
    job->start_firmware([job](bool) { job->end(); });
}

// The database directory is copied from the settings when the command is built.
ConfigEmulatorCmd::ConfigEmulatorCmd(CNimbrelApp& app)
    : app_(app), database_directory_(app.settings().database_directory) {}

namespace {

// After a write: the new versions, or what failed and what the board holds now, and how to recover.
void report_install(CNimbrelApp& app, const board_flash_job::install_result& result,
                    const std::string& what) {
    // The record's table is read after the write, so the message shows what the board holds now.
    const cldb::memory_map& record = app.model().record();
    if (result.done) {
        app.boxes().show(message_icon::information, "Board Updated",
                         what + " written and checked by the board.\nThe board now holds:\n" +
                             table_state_text(record));
        return;
    }
    // A cancelled write gets its own wording. Any other failure quotes the report that write_ended
    // built.
    std::string text = result.cancelled ? "Writing " + what + " was cancelled between two pages.\n"
                                        : what + " failed:\n" + result.report;
    text +=
        "\nThe board stays in its flash monitor (BOOT MONITOR). Its modules now:\n" +
        table_state_text(record) +
        "\n\nTo recover, run Tools > Update Firmware again (or Tools > Platform... with the installation's "
        "platform image xr5207_platform.s28 when the table is lost).";
    // The hint to start the firmware is added only when the firmware row was read and is marked
    // valid.
    const std::uint64_t firmware = record.flash_rows[firmware_row];
    if ((firmware & cldb::flash_row_read) != 0 && (firmware & cldb::flash_row_valid) != 0) {
        text += " The firmware is still valid: Tools > Start Firmware (or Start Firmware in the status bar) "
                "starts it.";
    }
    app.boxes().show(result.cancelled ? message_icon::exclamation : message_icon::stop,
                     result.cancelled ? "Update Cancelled" : "Update Failed", text);
}

} // namespace

// Each way out of the dialogs, the checks and the write ends the job, so the poll resumes and
// running() lets a new job start.
void ConfigEmulatorCmd::run() {
    if (board_flash_job::running(app_)) {
        return;
    }
    // The job exists before the choice dialog, so the poll is already paused while the user
    // chooses.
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
    // The emulator's file name is appended to the stored database directory as it stands.
    const std::string path = database_directory_ + file->second;
    CNimbrelApp& app = app_;
    auto install = [job, &app, name, path] {
        // The board's firmware beside the chosen one; an older one is installed only when confirmed.
        job->read_table([job, &app, name, path] {
            const cldb::memory_map& record = app.model().record();
            const std::uint64_t row = record.flash_rows[firmware_row];
            const bool known =
                (row & cldb::flash_row_read) != 0 && static_cast<std::uint16_t>(row >> 16) != 0;
            // The low 16 bits of the row hold the version as major times 256 plus minor. For
            // example, 02.05 is 0x0205.
            const unsigned board_version = static_cast<unsigned>(row & 0xFFFF);
            const auto chosen = file_version(path);
            std::string board_text =
                known ? version_text(board_version >> 8, board_version & 0xFF) : "unknown";
            if (known && (row & cldb::flash_row_valid) == 0) {
                board_text += " (not valid)";
            }
            const std::string chosen_text = chosen ? version_text(chosen->first, chosen->second) : "unknown";
            // Asks only when both versions are known and the board's firmware is valid. For
            // example, chosen 02.03 (0x0203) against board 02.05 (0x0205) asks, and a No ends the
            // job.
            if (known && chosen && (row & cldb::flash_row_valid) != 0 &&
                (chosen->first << 8 | chosen->second) < board_version &&
                !app.boxes().ask_yes_no("Older Firmware", "The board has firmware " + board_text + "; " +
                                                              name + " is the older version " + chosen_text +
                                                              ".\nInstall the older firmware?")) {
                job->end();
                return;
            }
            const std::string what = "Firmware " + chosen_text;
            // The progress text names the chosen file and shows both versions, with "unknown" for
            // any that could not be read.
            job->install(cldb::requests::flash_fwrite(cldb::requests::flash_kind::firmware, path),
                         "Installing " + name + "\nfrom " + path + "\nBoard firmware " + board_text +
                             ", chosen " + chosen_text,
                         [job, &app, what](const board_flash_job::install_result& result) {
                             // The table is read again before the report, so the report shows what
                             // the write left on the board.
                             job->read_table([job, &app, what, result] {
                                 report_install(app, result, what);
                                 // Only after a write that went through are the emulator and the
                                 // target reset. A failed one leaves the board as it is.
                                 if (result.done) {
                                     try {
                                         app.model().reset_emulator();
                                         app.model().reset();
                                     } catch (const Errorclass& error) {
                                         report_error(app.boxes(), error);
                                     }
                                 }
                                 job->end();
                             });
                         });
        });
    };
    // Not ready: "Development Board Not Ready" once (with the offer to reset the board into its monitor
    // when it answers the boot-button request), and after its OK one more check.
    job->check_ready(not_connected_text, [job, &app, install](bool ready) {
        // A ready board goes straight to the install. Otherwise the not-ready dialog appears once
        // and, unlike wait_until_ready, only one further check follows.
        if (ready) {
            install();
            return;
        }
        job->ask_boot_button([job, &app, install](bool offer_reset) {
            DevBrdNotReadyDlg not_ready(app.main_frame(), offer_reset);
            if (app.boxes().run_dialog(not_ready) != QDialog::Accepted) {
                job->end();
                return;
            }
            // A second failed check ends the job and shows no further dialog.
            auto check_again = [job, install] {
                job->check_ready(not_connected_text, [job, install](bool ready_now) {
                    if (ready_now) {
                        install();
                    } else {
                        job->end();
                    }
                });
            };
            // A reset into the monitor runs before the second check only when the user chose it in
            // the dialog.
            if (not_ready.reset_chosen()) {
                job->reset_into_monitor(check_again);
            } else {
                check_again();
            }
        });
    });
}

// When the first check fails on a connected board, the command keeps checking through
// wait_until_ready. Without a connection, check_ready has already shown its message, so the job
// simply ends.
void ConfigPlatformCmd::run() {
    if (board_flash_job::running(app_)) {
        return;
    }
    auto* job = new board_flash_job(app_, true);
    CNimbrelApp& app = app_;
    job->check_ready(platform_not_connected_text, [job, &app](bool ready) {
        if (!ready) {
            if (app.model().is_connected()) {
                job->wait_until_ready([job, &app](bool now_ready) {
                    if (now_ready) {
                        ConfigPlatformCmd::choose_and_write(app, job);
                    } else {
                        job->end();
                    }
                });
                return;
            }
            job->end();
            return;
        }
        ConfigPlatformCmd::choose_and_write(app, job);
    });
}

std::string platform_image_filter(const std::string& platform_name) {
    return platform_name +
           " images (*platform*.s19 *platform*.s28);;S-record files (*.s19 *.s28);;All Files (*)";
}

// Runs on a job that is ready. Every cancellation or rejection ends the job, and only a complete
// image that the user confirms reaches the write.
void ConfigPlatformCmd::choose_and_write(CNimbrelApp& app, board_flash_job* job) {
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
    // The platform names carry no file of their own: the user names the image of that platform, starting
    // in the installation's database folder, where the platform images are, shown first.
    auto image = app.boxes().ask_file_in("Platform image for " + name, platform_image_filter(name),
                                         app.settings().database_directory);
    if (!image) {
        job->end();
        return;
    }
    // The whole flash, boot code and table included, is rewritten: only a complete platform image may
    // be, and only when the user agrees to what it overwrites.
    std::ifstream file(*image, std::ios::binary);
    cldb::SRecModule module;
    // The peek rejects any file that does not begin with 'S' before a load is tried.
    if (!file || file.peek() != 'S') {
        app.boxes().show(message_icon::stop, "Not a Platform Image",
                         *image +
                             " is not an S-record file, not a complete platform image; nothing was written.");
        job->end();
        return;
    }
    // The load's own result is not used. check_platform_image decides whether the module is
    // complete, and its problem text goes into the message.
    module.load(file);
    const cldb::platform_check check = cldb::check_platform_image(module);
    if (!check.complete) {
        app.boxes().show(message_icon::stop, "Not a Platform Image",
                         *image + " " + check.problem +
                             ".\nNothing was written. The installation's complete "
                             "platform image is xr5207_platform.s28 in its database folder.");
        job->end();
        return;
    }
    // The confirmation names the areas that check_platform_image reports as overwritten and the
    // number of modules in the image.
    if (!app.boxes().ask_yes_no("Overwrite the Whole Flash",
                                "Writing " + *image +
                                    " unlocks the boot area and overwrites the board's whole "
                                    "flash: " +
                                    cldb::overwritten_text(check) + " (" +
                                    std::to_string(check.modules.size()) + " modules).\nContinue?")) {
        job->end();
        return;
    }
    // The enable request goes out before the write, and install waits for it to finish before it
    // clears the handshake.
    try {
        app.model().send_words(cldb::requests::flash_enable());
    } catch (const Errorclass& error) {
        report_error(app.boxes(), error);
    }
    // The kind "all" writes the whole image. The table is then read again for the report.
    job->install(cldb::requests::flash_fwrite(cldb::requests::flash_kind::all, *image), "Installing " + name,
                 [job, &app](const board_flash_job::install_result& result) {
                     job->read_table([job, &app, result] {
                         report_install(app, result, "The platform image");
                         // The offer to start the firmware follows only a write that went through.
                         // A Yes hands the job on to start_firmware, which ends it.
                         if (result.done &&
                             app.boxes().ask_yes_no("Start the Firmware",
                                                    "The board is in its flash monitor. Start the "
                                                    "firmware now?")) {
                             job->start_firmware([job](bool) { job->end(); });
                             return;
                         }
                         job->end();
                     });
                 });
}

} // namespace nimbrel
