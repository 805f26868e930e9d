// Installing the board's software: the readiness check of the flash monitor, the installation with its
// progress dialog, the firmware update (ConfigEmulatorCmd) and the platform command (ConfigPlatformCmd).
#pragma once

#include "engine/command_base.h"
#include "frontend/dialogs/wait_configure_dlg.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <optional>

#include <functional>
#include <string>

namespace cldb {
class memory_map;
}

namespace nimbrel {

class CNimbrelApp;

// The texts for a readiness check while the board is not connected.
inline constexpr const char* not_connected_text =
    "Nimbrel not connected to development board\nplease do run->connect first";
inline constexpr const char* platform_not_connected_text = "Nimbrel not connected to development board";

// One installation from its readiness check to its end. Its steps wait for the engine through the
// model's signals, so the window goes on while the board answers; each step continues with a callback
// on the window's thread. A child of the main window; it deletes itself at the end.
class board_flash_job : public QObject {
    Q_OBJECT
public:
    // With `pause_poll`, the once-a-second status poll stays out of the way for the job's life.
    board_flash_job(CNimbrelApp& app, bool pause_poll);
    ~board_flash_job() override;
    // A job that has not ended yet, or null: one installation at a time.
    static board_flash_job* running(CNimbrelApp& app);
    // Whether a job's write runs now: the window refuses what would disturb it until it ends.
    static bool write_running(CNimbrelApp& app);

    // Sends "flash status"; `then(true)` once the engine has run it and the flash monitor answered
    // ready. A board that is not connected gets `not_connected_message` (stop icon) and then(false) at once.
    void check_ready(const std::string& not_connected_message, std::function<void(bool)> then);
    // The check, repeated after each OK of "Development Board Not Ready"; then(false) after Cancel.
    void wait_until_ready(std::function<void(bool)> then);
    // How a write ended: done, or the engine's lines that say what failed and what the board holds now.
    struct install_result {
        bool done = false;
        bool cancelled = false;
        std::string report;
    };
    // Once the engine has run what was sent before, sends one "flash fwrite" request and shows the
    // progress dialog (not modal: the window goes on) until the engine has finished it; then
    // `then(result)`.
    void install(const cldb::word_list& request, const std::string& text,
                 std::function<void(const install_result&)> then);
    bool writing() const { return writing_; }
    // The progress dialog of the write (null before it and once the job is gone).
    WaitConfigureDlg* progress() const { return progress_; }
    // Reads the module table ("flash mct", quiet) into the record; then `then()` on this thread.
    void read_table(std::function<void()> then);
    // On a board that answers the boot-button request: holds its boot button through a reset, then
    // releases it (the flash monitor takes the release); then `then()`.
    void reset_into_monitor(std::function<void()> then);
    // Whether the connected board answers the boot-button request, so reset_into_monitor can bring it
    // up in its flash monitor (asks it to release the button, which changes nothing); false when not
    // connected. `then` follows on the window's thread.
    void ask_boot_button(std::function<void(bool)> then);
    // Leaves the flash monitor: reads the module table, starts a valid firmware ("flash goto") and
    // lets the window read the versions again; otherwise names the modules that are not valid and how
    // to recover. then(true) once the firmware runs.
    void start_firmware(std::function<void(bool)> then);
    // The job is over: it is deleted at the next turn of the event loop.
    void end();
    bool ended() const { return ended_; }

private:
    // The engine has ended the write (or `ended` is false: the time limit passed first).
    void write_ended(bool ended, const std::function<void(const install_result&)>& then);

    CNimbrelApp& app_;
    bool pause_poll_;
    bool ended_ = false;
    bool writing_ = false;
    QPointer<WaitConfigureDlg> progress_;

    // The engine's output while a write runs, for the report of a failed one.
    // Why the write failed, from its typed result (nothing while it went through).
    std::optional<std::string> write_failure_;
};

// "firmware 02.05" of a record's table row, or empty when the row was not read or names no module.
std::string table_row_version(const cldb::memory_map& record, std::size_t row);
// The modules the record's table lists: "valid: ...; not valid: ...".
std::string table_state_text(const cldb::memory_map& record);
// The Platform command's file filter: the picked platform's images first, then any S-record file.
std::string platform_image_filter(const std::string& platform_name);

// Tools > Start Firmware and the status bar's button in the flash monitor: start_firmware in a job of
// its own (nothing while another job runs).
void run_start_firmware(CNimbrelApp& app);

// Update Firmware (33013).
class ConfigEmulatorCmd {
public:
    explicit ConfigEmulatorCmd(CNimbrelApp& app);
    // Runs the choice at once; the installation goes on in a board_flash_job.
    void run();

private:
    CNimbrelApp& app_;
    std::string database_directory_;
};

// The platform command (33014): the platform image the user names, installed with the kind "all".
class ConfigPlatformCmd {
public:
    explicit ConfigPlatformCmd(CNimbrelApp& app) : app_(app) {}
    // Starts the readiness check; the rest goes on in a board_flash_job.
    void run();
    // The platform's choice, the file's check, the confirmation and the write.
    static void choose_and_write(CNimbrelApp& app, board_flash_job* job);

private:
    CNimbrelApp& app_;
};

} // namespace nimbrel
