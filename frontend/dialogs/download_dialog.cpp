#include "frontend/dialogs/download_dialog.h"

#include "frontend/cldbthread.h"

#include "config/errorclass.h"
#include "config/workspace_model.h"
#include "frontend/command_table.h"
#include "frontend/emulatormodel.h"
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

constexpr int reload_listing_command = 33015;

// Follows a download in the status bar: it ends when the model reports that the engine has run
// everything sent; the engine's "fwrite:" lines in the meantime are its reasons for refusing the file or
// a packet, and they arrive before that report.
class download_watch : public QObject {
public:
    download_watch(CNimbrelApp& app, std::string file)
        : QObject(app.main_frame()), app_(app), file_(std::move(file)) {
        status("Downloading " + file_ + " ...");
        emulatormodel& model = app_.model();
        connect(&model, &emulatormodel::engine_output, this, [this](const QString& text) {
            for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
                if (line.startsWith("fwrite: ")) {
                    problems_ += line.toStdString() + "\n";
                }
            }
        });
        connect(&model, &emulatormodel::requests_done, this, [this] { finish(); });
    }

private:
    void finish() {
        if (finished_) {
            return;
        }
        finished_ = true;
        if (problems_.empty()) {
            status("Download of " + file_ + " finished");
        } else {
            status("Download of " + file_ + " failed");
            app_.boxes().show(message_icon::exclamation, "Download",
                              "The program " + file_ + " was not loaded:\n" + problems_);
        }
        deleteLater();
    }
    void status(const std::string& text) {
        if (CMainFrame* frame = app_.main_frame()) {
            frame->statusBar()->showMessage(QString::fromStdString(text));
        }
    }

    CNimbrelApp& app_;
    std::string file_;
    std::string problems_;
    bool finished_ = false;
};

bool is_file(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

DownloadDialog::DownloadDialog(const std::string& program_file, const std::string& listing_file,
                               message_boxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes) {
    setObjectName("DownloadDialog");
    setWindowTitle("Download file to Emulator");
    auto* layout = new QGridLayout(this);
    program_ = new QLineEdit(QString::fromStdString(program_file), this);
    std::string listing =
        listing_file.empty() ? existing_listing_name(listing_name_for(program_file)) : listing_file;
    listing_ = new QLineEdit(QString::fromStdString(listing), this);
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
}

std::string DownloadDialog::program_file() const {
    return program_->text().toStdString();
}

std::string DownloadDialog::listing_file() const {
    return listing_->text().toStdString();
}

void DownloadDialog::browse(QLineEdit* field, const char* caption, const char* filter) {
    if (auto file = boxes_.ask_file(caption, filter, false)) {
        field->setText(QString::fromStdString(*file));
    }
}

std::string DownloadDialog::listing_name_for(const std::string& program_file) {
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

std::string listing_age_warning(const std::string& program_file, const std::string& listing_file) {
    if (!is_file(program_file) || !is_file(listing_file)) {
        return {};
    }
    std::error_code error;
    auto program_time = std::filesystem::last_write_time(program_file, error);
    auto listing_time = std::filesystem::last_write_time(listing_file, error);
    if (error || listing_time >= program_time) {
        return {};
    }
    return "The listing file " + listing_file + " is older than the program file " + program_file +
           ": breakpoints may land on the wrong lines until the program is assembled again.";
}

void run_download_command(CNimbrelApp& app) {
    project_model& project = app.workspace().project();
    DownloadDialog dialog(project.executable_file_name, project.listing_file_name, app.boxes(),
                          app.main_frame());
    if (app.boxes().run_dialog(dialog) != QDialog::Accepted) {
        return;
    }
    project.executable_file_name = dialog.program_file();
    project.listing_file_name = dialog.listing_file();
    if (std::string warning = listing_age_warning(project.executable_file_name, project.listing_file_name);
        !warning.empty()) {
        app.boxes().show(message_icon::exclamation, "Download", warning);
    }
    CMainFrame* frame = app.main_frame();
    if (!app.model().is_connected() && frame) {
        frame->run_command(command_id::connect);
    }
    const std::string& file = project.executable_file_name;
    // Watching starts before the program is sent: the engine may report on it before send returns.
    QPointer<download_watch> watch = is_file(file) ? new download_watch(app, file) : nullptr;
    try {
        app.model().download();
        if (!watch && frame) {
            frame->statusBar()->showMessage(
                QString::fromStdString("Download failed: the program file " + file + " does not exist"));
        }
    } catch (const Errorclass& error) {
        delete watch;
        report_error(app.boxes(), error);
    }
    if (frame) {
        frame->run_command(reload_listing_command);
    }
}

} // namespace nimbrel
