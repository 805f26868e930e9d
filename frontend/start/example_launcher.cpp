/*
 * Turns an example from the catalog into a program on the board. copy_example copies the example's
 * files into a work folder and skips any already there. assemble_example then runs the marlox
 * assembler in that folder under a time limit and returns either the .rom and .lst paths or a
 * problem text. open_example chains these with the application: it points the workspace's project
 * at the new files, offers the connect dialog when no board is connected, downloads, and reloads
 * the listing. Each step reports failure as a string the caller can show in one box.
 */
#include "frontend/start/example_launcher.h"

#include "config/installation_settings.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>

#include <filesystem>

namespace nimbrel {

namespace fs = std::filesystem;

namespace {

// Reload Listing: opens the listing the download named.
constexpr int reload_listing_command = 33015;
// marlox ends in well under a second on the largest example; a hung one is not waited for longer.
constexpr int assembler_time_limit_ms = 30000;

// The files that belong to an example: itself, the include files of its folder and its own companions.
bool belongs_to(const fs::path& file, const std::string& name) {
    // Every .inc file of the folder counts, whatever its name. The other extensions count only
    // when the stem equals the example's name, so "counter" takes counter.asm and counter.cfg but
    // not timer.asm.
    const std::string extension = file.extension().string();
    return extension == ".inc" || (file.stem() == name && (extension == ".asm" || extension == ".stim" ||
                                                           extension == ".cldb" || extension == ".cfg"));
}

// Returns an empty string on success, else the message for the user. create_directories reports no
// error when the folder already exists, so opening the same example again reuses the folder.
std::string copy_example(const example_program& example, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return "The folder " + folder.string() + " for the example cannot be made: " + error.message() + ".";
    }
    const fs::path source = fs::path(example.path).parent_path();
    // A read error of the directory iterator ends the loop and is reported after it. Per-file
    // checks use their own error codes, so they never end the listing.
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        std::error_code kind_error;
        if (!belongs_to(file, example.name) || !fs::is_regular_file(file, kind_error)) {
            continue;
        }
        const fs::path target = folder / file.filename();
        // A file already in the work folder is kept, so edits to an earlier copy survive opening
        // the example again.
        if (fs::exists(target, kind_error)) {
            continue;
        }
        // Copied under a temporary name and renamed, so a full disk never leaves half a source behind.
        const fs::path partial = folder / (file.filename().string() + ".part");
        std::error_code copy_error;
        // overwrite_existing lets a .part file left by an earlier failed copy be replaced instead
        // of failing this one.
        fs::copy_file(file, partial, fs::copy_options::overwrite_existing, copy_error);
        if (!copy_error) {
            // The owner gains read and write permission, so a copy of a read-only installed file
            // can be edited in the work folder.
            fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                            copy_error);
        }
        if (!copy_error) {
            fs::rename(partial, target, copy_error);
        }
        // A failure in copy, permissions or rename removes the temporary file (its own error is
        // ignored) and stops at this file. Files copied before it stay and are skipped next time.
        if (copy_error) {
            fs::remove(partial, kind_error);
            return "The example file " + file.string() + " cannot be copied to " + folder.string() + ": " +
                   copy_error.message() + ".";
        }
    }
    if (error) {
        return "The examples folder " + source.string() + " cannot be read: " + error.message() + ".";
    }
    return {};
}

void status(CNimbrelApp& app, const std::string& text) {
    if (CMainFrame* frame = app.main_frame()) {
        frame->statusBar()->showMessage(QString::fromStdString(text));
    }
}

} // namespace

// Builds <generic data>/<organisation>/<application>/examples/<name> from Qt's writable data
// location. An empty result makes assemble_example refuse before touching the disk.
std::string example_work_folder(const std::string& name) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        return {};
    }
    return (data + "/" + settings_organisation + "/" + settings_application + "/examples/" +
            QString::fromStdString(name))
        .toStdString();
}

// The empty check matters: with an empty directory, beside would be just "marlox" and would be
// tested against the current directory.
std::string marlox_for(const std::string& program_directory) {
    std::error_code error;
    const fs::path beside = fs::path(program_directory) / "marlox";
    return !program_directory.empty() && fs::is_regular_file(beside, error) ? beside.string()
                                                                            : std::string("marlox");
}

// Stops at the first problem: no folder, a failed copy, an assembler that cannot start or overruns
// the limit, or one that fails. program and listing are set only after the assembler finished, so
// on earlier problems they stay empty.
assembled_example assemble_example(const example_program& example, const std::string& folder,
                                   const std::string& marlox) {
    assembled_example result;
    if (folder.empty()) {
        result.problem = "There is no data folder to put a copy of the example in.";
        return result;
    }
    if (std::string problem = copy_example(example, folder); !problem.empty()) {
        result.problem = problem;
        return result;
    }
    QProcess assembler;
    // marlox runs in the copy's folder with only the bare name, and the result is looked for there
    // as <folder>/<name>.rom.
    assembler.setWorkingDirectory(QString::fromStdString(folder));
    // Standard error is merged into standard output, so the text shown on failure includes the
    // assembler's error messages.
    assembler.setProcessChannelMode(QProcess::MergedChannels);
    // -s writes the symbol file, so the download brings the program's labels and source lines.
    assembler.start(QString::fromStdString(marlox), {"-s", QString::fromStdString(example.name)});
    if (!assembler.waitForStarted(assembler_time_limit_ms)) {
        result.problem =
            "The assembler " + marlox + " cannot be started: " + assembler.errorString().toStdString() + ".";
        return result;
    }
    // A run past the limit is killed and given one more second to end before the timeout is
    // reported.
    if (!assembler.waitForFinished(assembler_time_limit_ms)) {
        assembler.kill();
        assembler.waitForFinished(1000);
        result.problem = "The assembler did not finish " + example.name + ".asm within 30 seconds.";
        return result;
    }
    const std::string output = assembler.readAll().toStdString();
    const fs::path base = fs::path(folder) / example.name;
    result.program = base.string() + ".rom";
    result.listing = base.string() + ".lst";
    std::error_code error;
    // Success needs a normal exit, exit code 0 and a .rom file present; the listing is not
    // checked. The problem carries the whole output after a line break, and open_demonstration
    // shows only its first line.
    if (assembler.exitStatus() != QProcess::NormalExit || assembler.exitCode() != 0 ||
        !fs::is_regular_file(result.program, error)) {
        result.problem = "The assembler could not assemble " + (base.string() + ".asm") + ":\n" + output;
    }
    return result;
}

// On an assembly problem, a box is shown and the result is false. If no connection follows, the
// result is also false, but the project keeps naming the new files.
bool open_example(CNimbrelApp& app, const example_program& example) {
    status(app, "Assembling " + example.name + ".asm ...");
    const assembled_example assembled =
        assemble_example(example, example_work_folder(example.name), marlox_for(app.program_directory()));
    if (!assembled.ok()) {
        status(app, "The example " + example.name + " was not opened");
        app.boxes().show(message_icon::exclamation, "Examples", assembled.problem);
        return false;
    }
    project_model& project = app.workspace().project();
    project.executable_file_name = assembled.program;
    project.listing_file_name = assembled.listing;
    project.listing_proposed_for.clear();
    if (!app.model().is_connected()) {
        run_connect_dialog(app, true);
    }
    // Connection is checked again because the dialog may end without one.
    if (!app.model().is_connected()) {
        status(app, "Not connected: " + example.name + " was assembled but not downloaded");
        return false;
    }
    download_program(app, assembled.listing);
    if (CMainFrame* frame = app.main_frame()) {
        frame->run_command(reload_listing_command);
    }
    return true;
}

} // namespace nimbrel
