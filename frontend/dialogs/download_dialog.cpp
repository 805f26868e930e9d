/*
 * Downloads the workspace's program to the board. A dialog names the program and its listing, the
 * files are checked, the connect dialog runs when no board is connected, and then the model is
 * asked to download. A download_watch made before the send collects the refusals reported in the
 * typed results. On the model's requests_done it either records the program as loaded or shows
 * what failed, then deletes itself. The listing field follows the program while it holds a
 * proposal, and the workspace keeps which program a proposal was made for so a later dialog can
 * propose again.
 */
#include "frontend/dialogs/download_dialog.h"

#include "frontend/cldbthread.h"

#include "config/errorclass.h"
#include "config/installation_settings.h"
#include "config/workspace_model.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include <filesystem>

namespace nimbrel {

namespace {

// Run through the main frame after each download; dialog_commands maps this number to
// reload_listings.
constexpr int reload_listing_command = 33015;
// How long the status bar says that a download finished.
constexpr int finished_message_ms = 6000;

// Follows a download in the status bar: it ends when the model reports that the engine has run
// everything sent; the download's typed result, which arrives before that report, says whether the
// engine refused the file or a packet, and why.
class download_watch : public QObject {
public:
    // When there is a main frame, the watch is its child, so it is deleted with the window even if
    // requests_done never arrives.
    download_watch(CNimbrelApp& app, std::string file, std::string listing)
        : QObject(app.main_frame()), app_(app), file_(std::move(file)), listing_(std::move(listing)) {
        status("Downloading " + file_ + " ...");
        // The board's program is being replaced: until it has gone through, no listing is its own.
        app_.clear_loaded_program();
        emulatormodel& model = app_.model();
        connect(&model, &emulatormodel::requests_done, this, [this] { finish(); });
    }

    // The download's result: a refused file or packet is a problem to tell.
    void loaded(const cldb::command_result& result) {
        // An ok result adds nothing. Each failure adds one line, using the status name when the
        // engine gave no message, so problems_ holds one line per refused file or packet.
        if (!result.ok()) {
            problems_ +=
                (result.message.empty() ? std::string(cldb::status_name(result.status)) : result.message) +
                "\n";
        }
    }

private:
    void finish() {
        // requests_done can fire again for later requests before deleteLater takes effect; only
        // the first report counts.
        if (finished_) {
            return;
        }
        finished_ = true;
        if (problems_.empty()) {
            // Only a download without refusals becomes the app's loaded program, which
            // offer_program_on_connect compares against so it does not offer the same program
            // again.
            app_.set_loaded_program(file_, listing_);
            // Said for a while, not for the rest of the session.
            status("Download of " + file_ + " finished", finished_message_ms);
        } else {
            // No timeout here: the failure stays in the status bar until another message replaces
            // it.
            status("Download of " + file_ + " failed");
            app_.boxes().show(message_icon::exclamation, "Download",
                              "The program " + file_ + " was not loaded:\n" + problems_);
        }
        // Deferred deletion, because finish runs inside the model's signal; once the watch is
        // gone, the QPointer held by the download callback reads null and later results are
        // dropped.
        deleteLater();
    }
    void status(const std::string& text, int timeout_ms = 0) {
        if (CMainFrame* frame = app_.main_frame()) {
            frame->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
        }
    }

    CNimbrelApp& app_;
    std::string file_;
    std::string listing_;
    std::string problems_;
    bool finished_ = false;
};

// An empty path stays empty, and a path that absolute() cannot resolve comes back as typed.
// Example: "out/../prog.rom" in folder /w becomes "/w/prog.rom".
std::string full_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path full =
        path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// False for an empty name, a directory, or any filesystem error, since the error_code overload
// reports instead of throwing.
bool is_file(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

DownloadDialog::DownloadDialog(const std::string& program_file, const std::string& listing_file,
                               message_boxes& boxes, QWidget* parent, bool listing_is_proposal)
    : QDialog(parent), boxes_(boxes) {
    setObjectName("DownloadDialog");
    setWindowTitle("Download file to Emulator");
    // Room for a full path in each field.
    setMinimumWidth(520);
    auto* layout = new QGridLayout(this);
    program_ = new QLineEdit(QString::fromStdString(program_file), this);
    // An empty listing argument is replaced by the proposal derived from the program, which may
    // itself be empty.
    std::string listing = listing_file.empty() ? proposed_listing(program_file) : listing_file;
    listing_ = new QLineEdit(QString::fromStdString(listing), this);
    // proposed_ stays empty for a listing the caller chose, and in that case only an emptied field
    // counts as a proposal in listing_is_proposal.
    if (listing_file.empty() || listing_is_proposal) {
        proposed_ = listing_->text();
    }
    program_browse_ = new QPushButton("...", this);
    listing_browse_ = new QPushButton("...", this);
    layout->addWidget(new QLabel("Download program file to emulator", this), 0, 0, 1, 2);
    layout->addWidget(program_, 1, 0);
    layout->addWidget(program_browse_, 1, 1);
    layout->addWidget(new QLabel("Associated listing file", this), 2, 0, 1, 2);
    layout->addWidget(listing_, 3, 0);
    layout->addWidget(listing_browse_, 3, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, 4, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(program_browse_, &QPushButton::clicked, this, [this] {
        browse(program_, "Program file", "rom files (*.rom *.hex);;bin files (*.bin);;All Files (*)");
    });
    connect(listing_browse_, &QPushButton::clicked, this,
            [this] { browse(listing_, "Listing file", "listing files (*.lst);;All Files (*)"); });
    // Only program edits are followed: editing the listing field changes nothing until the next
    // program change tests it against proposed_.
    connect(program_, &QLineEdit::textChanged, this, [this] { program_changed(); });
}

bool DownloadDialog::listing_is_proposal() const {
    return listing_->text() == proposed_;
}

// A listing the user chose stays; an empty one or the earlier proposal follows the program.
void DownloadDialog::program_changed() {
    // Example: the field shows the proposal "a.LST" and the program becomes "b.rom", so the field
    // becomes "b.LST" if that file exists, or empty if not. A listing typed by the user, such as
    // "x.lst", stays.
    if (!listing_->text().isEmpty() && listing_->text() != proposed_) {
        return;
    }
    proposed_ = QString::fromStdString(proposed_listing(program_file()));
    listing_->setText(proposed_);
}

std::string DownloadDialog::program_file() const {
    return program_->text().toStdString();
}

std::string DownloadDialog::listing_file() const {
    return listing_->text().toStdString();
}

void DownloadDialog::browse(QLineEdit* field, const char* caption, const char* filter) {
    // When ask_file gives no file, the field keeps its text.
    if (auto file = boxes_.ask_file(caption, filter, false)) {
        field->setText(QString::fromStdString(*file));
    }
}

std::string DownloadDialog::listing_name_for(const std::string& program_file) {
    // Names of four characters or fewer give nothing. An extension of at most three characters
    // after the last dot becomes ".LST", so "prog.rom" and "prog.x" both give "prog.LST".
    // Otherwise the name comes back unchanged, so "program" and "a.b.hexx" stay as they are.
    if (program_file.size() <= 4) {
        return {};
    }
    std::size_t dot = program_file.rfind('.');
    if (dot != std::string::npos && dot >= program_file.size() - 4) {
        return program_file.substr(0, dot) + ".LST";
    }
    return program_file;
}

std::string DownloadDialog::existing_listing_name(const std::string& derived) {
    const std::string upper = ".LST";
    // Only names ending in upper-case ".LST" get the lower-case try. The upper-case name wins if
    // anything exists under it; "prog.lst" is used only when it is a regular file, and otherwise
    // the derived name returns even if nothing exists.
    if (derived.size() < upper.size() ||
        derived.compare(derived.size() - upper.size(), upper.size(), upper) != 0) {
        return derived;
    }
    std::error_code error;
    if (std::filesystem::exists(derived, error)) {
        return derived;
    }
    std::string lower = derived.substr(0, derived.size() - upper.size()) + ".lst";
    return std::filesystem::is_regular_file(lower, error) ? lower : derived;
}

std::string DownloadDialog::proposed_listing(const std::string& program_file) {
    std::string derived = listing_name_for(program_file);
    // Whatever CNimbrelDoc::is_listing_path rejects, such as a name listing_name_for returned
    // unchanged, gives no proposal; past that, only a listing file that exists is proposed.
    if (!CNimbrelDoc::is_listing_path(derived)) {
        return {};
    }
    std::string existing = existing_listing_name(derived);
    return is_file(existing) ? existing : std::string();
}

std::optional<std::string> missing_program_text(const std::string& program_file) {
    // An empty name is reported before a missing file. nullopt means the program can be sent.
    if (program_file.empty()) {
        return "No program file is named: nothing was downloaded.";
    }
    if (!is_file(program_file)) {
        return "The program file " + program_file + " does not exist: nothing was downloaded.";
    }
    return std::nullopt;
}

std::string listing_age_warning(const std::string& program_file, const std::string& listing_file) {
    // No warning when either file is missing, or when either time cannot be read.
    if (!is_file(program_file) || !is_file(listing_file)) {
        return {};
    }
    std::error_code error;
    auto program_time = std::filesystem::last_write_time(program_file, error);
    auto listing_time = std::filesystem::last_write_time(listing_file, error);
    // Equal times give no warning; a listing written even one second before the program warns.
    if (error || listing_time >= program_time) {
        return {};
    }
    return "The listing file " + listing_file + " is older than the program file " + program_file +
           ": breakpoints may land on the wrong lines until the program is assembled again.";
}

void download_program(CNimbrelApp& app, const std::string& listing) {
    const std::string& file = app.workspace().project().executable_file_name;
    // Watching starts before the program is sent: the engine may report on it before send returns. Not
    // connected, the model refuses and the board keeps what it holds.
    QPointer<download_watch> watch =
        app.model().is_connected() ? new download_watch(app, file, listing) : nullptr;
    try {
        // The callback holds a QPointer, not the watch itself: when no watch was made, or it has
        // already finished and gone, each result is dropped.
        app.model().download([watch](const cldb::command_result& result) {
            if (watch) {
                watch->loaded(result);
            }
        });
    } catch (const Errorclass& error) {
        // The watch is deleted at once, since no requests_done will follow a download that threw;
        // deleting a null pointer does nothing.
        delete watch;
        report_error(app.boxes(), error);
    }
}

bool offer_program_on_connect(CNimbrelApp& app) {
    project_model& project = app.workspace().project();
    const std::string program = project.executable_file_name;
    // The offer is skipped, returning false, when the user setting is off, no board is connected,
    // the program file is missing, or download_watch already recorded this program as loaded.
    if (!read_user_settings().download_on_connect || !app.model().is_connected() || !is_file(program) ||
        app.loaded_program() == program) {
        return false;
    }
    std::string listing = project.listing_file_name;
    if (!is_file(listing)) {
        // A listing named in the project that no longer exists gives way to the proposal, which
        // may be empty.
        listing = DownloadDialog::proposed_listing(program);
    }
    const std::string question = "The board does not hold the workspace's program " + program +
                                 ": it has not been downloaded since the debugger started.\nDownload it now?";
    // On No the reminder stays in the status bar with no timeout, and nothing is sent.
    if (!app.boxes().ask_yes_no("Download", question)) {
        if (CMainFrame* frame = app.main_frame()) {
            frame->statusBar()->showMessage(
                QString::fromStdString("The board does not hold the program " + program));
        }
        return false;
    }
    // The listing goes with the program as the Download dialog would have proposed it, so Reload
    // Listing opens it.
    if (project.listing_file_name != listing) {
        project.listing_file_name = listing;
        project.listing_proposed_for = program;
    }
    download_program(app, listing);
    if (CMainFrame* frame = app.main_frame()) {
        // Runs as soon as download_program returns, whether or not the download later succeeds.
        frame->run_command(reload_listing_command);
    }
    return true;
}

void run_download_command(CNimbrelApp& app) {
    project_model& project = app.workspace().project();
    // A listing proposed for another program (the program was named elsewhere since) is proposed again.
    const bool proposal = !project.listing_proposed_for.empty();
    // Example: a listing proposed for "a.rom" while the program is now "b.rom" is stale, so the
    // dialog gets an empty listing and proposes one for "b.rom". A listing the user chose has
    // listing_proposed_for empty and is never stale.
    const bool stale = proposal && project.listing_proposed_for != project.executable_file_name;
    DownloadDialog dialog(project.executable_file_name, stale ? std::string() : project.listing_file_name,
                          app.boxes(), app.main_frame(), proposal);
    if (app.boxes().run_dialog(dialog) != QDialog::Accepted) {
        return;
    }
    // Kept as full paths: the workspace is saved with them and may be opened from another folder.
    project.executable_file_name = full_path(dialog.program_file());
    project.listing_file_name = full_path(dialog.listing_file());
    // Recorded as a proposal only when the field still holds the dialog's proposal at OK.
    project.listing_proposed_for =
        dialog.listing_is_proposal() ? project.executable_file_name : std::string();
    CMainFrame* frame = app.main_frame();
    // The files are checked before anything else: connecting first would only delay the complaint.
    if (auto missing = missing_program_text(project.executable_file_name)) {
        if (frame) {
            frame->statusBar()->showMessage(QString::fromStdString("Download failed: " + *missing));
        }
        app.boxes().show(message_icon::exclamation, "Download", *missing);
        return;
    }
    std::string listing = project.listing_file_name;
    // Only the local copy is cleared: project.listing_file_name keeps the missing name.
    if (!listing.empty() && !is_file(listing)) {
        app.boxes().show(message_icon::exclamation, "Download",
                         "The listing file " + listing +
                             " does not exist: the program is downloaded without a listing, and no open "
                             "listing shows its program counter.");
        listing.clear();
    }
    if (std::string warning = listing_age_warning(project.executable_file_name, listing); !warning.empty()) {
        app.boxes().show(message_icon::exclamation, "Download", warning);
    }
    if (!app.model().is_connected()) {
        // The dialog's result is not checked: download_program runs even when the connection
        // failed, and without a connection it makes no watch.
        run_connect_dialog(app);
    }
    download_program(app, listing);
    if (frame) {
        frame->run_command(reload_listing_command);
    }
}

} // namespace nimbrel
