/*
 * Runs the "Connect to target" dialog: the user picks or types a port, the emulator model starts a
 * connection sequence, and status notifications drive the lines that track it. `ConnectDialogx`
 * builds the widgets, and `ConnectDialog` wires them to the model and workspace. It counts the
 * engine owner's finished sequences to tell when its own attempt has ended. Success stores the
 * port in the workspace and records remote boards in the user's settings. Failure shows a reason
 * and offers Retry. The free functions list the ports on offer and run the dialog modally.
 */
#include "frontend/dialogs/connect_dialog.h"

#include "base/protocol.h"
#include "config/errorclass.h"
#include "config/installation_settings.h"
#include "config/workspace_model.h"
#include "frontend/cldbthread.h"
#include "frontend/dialogs/connect_wait_line.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/gui_engine_host.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "link/remote_line_backend.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// Connect phases and port states that `update` tests for, compared against the values the emulator
// status reports.
constexpr int phase_connected = 4;
constexpr int phase_failed = 6;
constexpr int port_failed = cldb::port_serial_failure;
constexpr int port_closed = -1;
// The engine owner's reason for a sequence that could not open the port.
constexpr const char* port_open_failure = "Serial port open fail";
// Settings group holding the recent remote boards under the keys Board1, Board2 and onward, most
// recent first.
const char* const remote_group = "Recent Remote Boards";
const char* const by_id_folder = "/dev/serial/by-id";

} // namespace

std::vector<std::string> recent_remote_boards() {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    settings.beginGroup(remote_group);
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= recent_remote_board_capacity; ++n) {
        std::string name = settings.value(QString("Board%1").arg(n)).toString().toStdString();
        if (cldb::is_remote_port_name(name) && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// Non-remote names are ignored, and a name already listed moves to the front.
void remember_remote_board(const std::string& name) {
    if (!cldb::is_remote_port_name(name)) {
        return;
    }
    std::vector<std::string> names = recent_remote_boards();
    std::erase(names, name);
    // With a full list the last name falls past the capacity and is dropped, because only that
    // many keys are written below.
    names.insert(names.begin(), name);
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    settings.beginGroup(remote_group);
    for (std::size_t n = 1; n <= recent_remote_board_capacity; ++n) {
        QString key = QString("Board%1").arg(n);
        if (n <= names.size()) {
            settings.setValue(key, QString::fromStdString(names[n - 1]));
        } else {
            // Keys beyond the list are removed so that no stale board survives to the next read.
            settings.remove(key);
        }
    }
}

// Builds the widgets and layout shared by the connect dialogs; `ConnectDialog` wires OK, Retry and
// Abort and fills the port list.
ConnectDialogx::ConnectDialogx(QWidget* parent) : QDialog(parent) {
    setObjectName("ConnectDialog");
    setWindowTitle("Connect to target");
    // Room for a device path and for the reason of a failure in two lines.
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    port_line_ = new QLabel(this);
    engine_line_ = new QLabel(this);
    progress_line_ = new QLabel(this);
    failure_line_ = new QLabel(this);
    failure_line_->setObjectName("FailureLine");
    failure_line_->setWordWrap(true);
    port_ = new QComboBox(this);
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    // What may be typed, where a user looks: a board on the network has no entry until it was used once.
    hint_ = new QLabel("A serial port, SIM (the simulated board), or a board on the network:\n"
                       "rfc2217://HOST:PORT or tcp://HOST:PORT",
                       this);
    hint_->setObjectName("PortHint");
    layout->addWidget(title_);
    layout->addWidget(port_);
    layout->addWidget(hint_);
    // The status lines stay hidden until an attempt starts.
    for (QLabel* line : {port_line_, engine_line_, progress_line_, failure_line_}) {
        layout->addWidget(line);
        line->hide();
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    retry_ = buttons_->addButton("Retry", QDialogButtonBox::ActionRole);
    abort_ = buttons_->addButton("Abort", QDialogButtonBox::DestructiveRole);
    // Hidden once both are in: adding a button lays the box out again and shows the others.
    retry_->hide();
    abort_->hide();
    // Height left over after a longer reason was shown goes below the lines, not between them.
    layout->addStretch(1);
    layout->addWidget(buttons_);
    // Only Cancel is wired here; OK is wired in `ConnectDialog` to start a connection instead of
    // closing the dialog.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString ConnectDialogx::title_line() const {
    return title_->text();
}
QString ConnectDialogx::port_line() const {
    return port_line_->text();
}
QString ConnectDialogx::engine_line() const {
    return engine_line_->text();
}
QString ConnectDialogx::progress_line() const {
    return progress_line_->text();
}
QString ConnectDialogx::failure_line() const {
    return failure_line_->text();
}

ConnectDialog::ConnectDialog(emulatormodel& model, workspacemodel& workspace, message_boxes& boxes,
                             QWidget* parent)
    : ConnectDialogx(parent), model_(model), workspace_(workspace), boxes_(boxes) {
    const std::string& port = workspace_.communication().comm_port;
    title_->setText("Connect to port");
    port_->setToolTip("A serial port, SIM (the simulated board), or a board on the network:\n"
                      "rfc2217://HOST:PORT (a terminal server such as ser2net, or q8board --listen)\n"
                      "tcp://HOST:PORT (a raw TCP port)");
    for (const port_entry& entry : port_entries()) {
        // The item shows its label, and the port name is kept as the item's data for `activated`
        // and `findData`.
        port_->addItem(entry.label, entry.name);
    }
    // Picking an entry puts its name in the field, not its label.
    connect(port_, &QComboBox::activated, this,
            [this](int index) { port_->setEditText(port_->itemData(index).toString()); });
    // The workspace's port, picked in the list when it is there so the list opens on it.
    const QString start = port.empty() ? QString("COM1") : QString::fromStdString(port);
    if (int index = port_->findData(start); index >= 0) {
        port_->setCurrentIndex(index);
    }
    // The edit text is set after the index so the field shows the workspace's port even when no
    // entry carries it.
    port_->setEditText(start);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { start_connection(); });
    connect(abort_, &QPushButton::clicked, this, [this] { abort_connection(); });
    connect(retry_, &QPushButton::clicked, this, [this] { start_connection(); });
    wait_line_ = new connect_wait_line(model_.record(), this);
    if (auto* lines = dynamic_cast<QVBoxLayout*>(layout())) {
        // The wait line goes directly below the progress line.
        lines->insertWidget(lines->indexOf(progress_line_) + 1, wait_line_);
    }
    // Attached so that every status change reaches `update`; the destructor detaches.
    model_.status().attach(this);
}

ConnectDialog::~ConnectDialog() {
    model_.status().detach(this);
}

void ConnectDialog::set_clock_factor(double factor) {
    wait_line_->set_clock_factor(factor);
}

QString ConnectDialog::wait_line() const {
    return wait_line_->isVisible() ? wait_line_->text() : QString();
}

void ConnectDialog::start_connection() {
    // A click on OK or Retry during an attempt is ignored.
    if (connecting_) {
        return;
    }
    // During an attempt only Abort is offered.
    buttons_->button(QDialogButtonBox::Ok)->hide();
    buttons_->button(QDialogButtonBox::Cancel)->hide();
    retry_->hide();
    failure_line_->clear();
    failure_line_->hide();
    hint_->hide();
    // The port being tried stays as typed until the attempt ends.
    port_->setEnabled(false);
    abort_->show();
    for (QLabel* line : {port_line_, engine_line_, progress_line_}) {
        line->show();
    }
    title_->setText("Connecting to port");
    port_line_->setText("Opening port--Trying");
    wait_line_->start();
    adjustSize();
    // The name is trimmed, so " COM3 " is tried and later stored as "COM3".
    port_tried_ = port_->currentText().trimmed();
    connecting_ = true;
    failed_ = false;
    // Snapshot of the owner's ended-sequence count; `update` treats a phase as this attempt's
    // result only once the count has risen above it, so a failed phase left from an earlier
    // sequence is not taken as this attempt's failure.
    sequences_before_ = model_.owner() ? model_.owner()->sequences_ended() : 0;
    try {
        model_.connect_to(port_tried_.toStdString(), workspace_.communication().baud_rate);
    } catch (const Errorclass& error) {
        // No engine owner to run the sequence: nothing will follow, so the dialog ends here.
        connecting_ = false;
        wait_line_->stop();
        report_error(boxes_, error);
        reject();
    }
}

// Stops the wait line, asks the model to abort the attempt, and closes the dialog as rejected.
void ConnectDialog::abort_connection() {
    wait_line_->stop();
    model_.abort_connection();
    reject();
}

void ConnectDialog::update(cldb::simple_subject*) {
    const emulator_status& status = model_.status();
    const bool ended = model_.owner() && model_.owner()->sequences_ended() > sequences_before_;
    // Once `failed_` is set, the failure still holds after `connecting_` has been cleared.
    const bool this_failed = failed_ || (connecting_ && ended && status.connect_phase() == phase_failed);
    int port_state = status.port_state();
    // The failure's "disconnect" has closed the port before its notification arrives here; a sequence
    // that failed on opening the port keeps saying so instead of showing the closed port.
    if (this_failed && port_state == port_closed && model_.owner() &&
        model_.owner()->last_failure() == port_open_failure) {
        port_state = port_failed;
    }
    port_line_->setText(port_state_text(port_state));
    // Unknown engine states and phases leave the previous text in place.
    if (auto text = engine_state_text(status.engine_state())) {
        engine_line_->setText(*text);
    }
    if (auto text = connect_phase_text(status.connect_phase())) {
        progress_line_->setText(*text);
    }
    // Until this attempt's sequence has ended, only the status lines change.
    if (!connecting_ || !ended) {
        return;
    }
    // Success needs both the connected phase and the model reporting a connection; any other
    // ending phase except failed keeps the dialog waiting.
    if (status.connect_phase() == phase_connected && model_.is_connected()) {
        connecting_ = false;
        wait_line_->stop();
        // The port worked: the workspace keeps it, and a remote board joins the list of recent ones.
        workspace_.communication().comm_port = port_tried_.toStdString();
        remember_remote_board(port_tried_.toStdString());
        // The dialog accepts only while shown, since a notification can arrive after it was
        // hidden.
        if (isVisible()) {
            accept();
        }
    } else if (status.connect_phase() == phase_failed) {
        connecting_ = false;
        wait_line_->stop();
        failed_ = true;
        show_failure();
    }
}

void ConnectDialog::show_failure() {
    std::string reason = model_.owner() ? model_.owner()->last_failure() : std::string();
    const q8core::connection_outcome outcome =
        model_.owner() ? model_.owner()->last_outcome() : q8core::connection_outcome{};
    // The detailed open status and message are passed on only when the failure was at the
    // open-port step; otherwise `failure_text` gets a plain failed status and no message.
    const bool open_failed = outcome.step == q8core::connection_step::open_port;
    failure_line_->setText(failure_text(reason, port_tried_,
                                        open_failed ? outcome.status : cldb::result_status::failed,
                                        open_failed ? QString::fromStdString(outcome.message) : QString()));
    failure_line_->show();
    title_->setText("Could not connect to port");
    port_->setEnabled(true);
    retry_->show();
    // Retry becomes the default button, so Enter retries with the port as it now stands.
    retry_->setDefault(true);
    adjustSize();
}

bool ConnectDialog::explains_its_connection() const {
    return isVisible() && (connecting_ || failed_);
}

QString ConnectDialog::failure_text(const std::string& reason, const QString& port,
                                    cldb::result_status open_status, const QString& open_reason) {
    if (reason == port_open_failure) {
        if (open_status == cldb::result_status::permission_denied) {
            return "The port " + port +
                   " could not be opened: your user may not use it. Serial ports belong to the dialout "
                   "group: "
                   "add yourself with \"sudo usermod -aG dialout $USER\", then log out and in again.";
        }
        if (open_status == cldb::result_status::port_busy) {
            return "The port " + port +
                   " could not be opened: another program has it open (a terminal, another debugger, or "
                   "ModemManager probing a newly plugged USB port). Close that program, or stop ModemManager "
                   "(sudo systemctl stop ModemManager), and retry.";
        }
        if (cldb::is_remote_port_name(port.toStdString()) && !open_reason.isEmpty()) {
            return "The board " + port + " could not be reached: " + open_reason + ".";
        }
        if (!open_reason.isEmpty()) {
            return "The port " + port + " could not be opened: " + open_reason +
                   ". Check its name and that the board is plugged in.";
        }
        return "The port " + port + " could not be opened: check its name and that the board is plugged in.";
    }
    // Known engine reasons get their own sentence, an empty reason gets a bare failure, and any
    // other reason is appended as given.
    if (reason == "Reset Emulator Fail") {
        return "The board on " + port + " did not answer the reset: check that it is switched on.";
    }
    if (reason == "No version reply from the emulator") {
        return "The board on " + port + " did not answer with its version.";
    }
    if (reason == "Cldb not initialized") {
        return "The debugger's engine had not started yet.";
    }
    if (reason.empty()) {
        return "The connection to " + port + " failed.";
    }
    return "The connection to " + port + " failed: " + QString::fromStdString(reason) + ".";
}

QString ConnectDialog::port_state_text(int port_state) {
    // Both failure kinds show the same text; any other value, the closed port included, shows
    // question marks.
    switch (port_state) {
    case cldb::port_serial_failure:
    case cldb::port_other_failure:
        return "OPENING PORT -- FAILED";
    case cldb::port_open:
        return "OPENING PORT -- OK";
    case cldb::port_opening:
        return "OPENING PORT -- trying";
    default:
        return "OPENING PORT -- ?????";
    }
}

std::optional<QString> ConnectDialog::engine_state_text(int engine_state) {
    switch (engine_state) {
    case cldb::engine_constructed:
        return "INITIALIZING";
    case cldb::engine_ready:
        return "RUNNING";
    case cldb::engine_destroyed:
        return "DEAD";
    case cldb::engine_starting:
        return "INITIALIZING -- OK";
    default:
        // No text for an unknown state, so `update` keeps the line's previous content.
        return std::nullopt;
    }
}

std::optional<QString> ConnectDialog::connect_phase_text(int connect_phase) {
    switch (connect_phase) {
    case cldb::phase_opening_port:
        return "OPENING PORT";
    case cldb::phase_status_and_version:
        return "GETTING STATUS AND VERSION";
    case cldb::phase_reading_data:
        return "Reading Data";
    case cldb::phase_connected:
        return "Thread Initialized";
    case cldb::phase_resetting_board:
        return "Resetting board";
    case cldb::phase_cannot_connect:
        return "Can not connect to board";
    case cldb::phase_reset_failed:
        return "RESET FAILED";
    default:
        return std::nullopt;
    }
}

std::vector<ConnectDialog::port_entry> ConnectDialog::serial_entries(const QStringList& devices,
                                                                     const QString& by_id_folder) {
    // Stable name by the device it points to.
    std::vector<std::pair<QString, QString>> links;
    // Each symlink in the by-id folder is paired with the canonical path of its target; a dangling
    // link gets an empty target.
    const QDir folder(by_id_folder);
    for (const QFileInfo& link :
         folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.isSymLink()) {
            links.emplace_back(link.absoluteFilePath(), QFileInfo(link.symLinkTarget()).canonicalFilePath());
        }
    }
    std::vector<port_entry> entries;
    std::vector<bool> used(links.size(), false);
    for (const QString& device : devices) {
        const QString canonical = QFileInfo(device).canonicalFilePath();
        bool named = false;
        for (std::size_t n = 0; n < links.size(); ++n) {
            // A device matching several links gets one entry per link; the emptiness check stops a
            // device that does not resolve from matching a dangling link.
            if (!canonical.isEmpty() && links[n].second == canonical) {
                // The entry's name is the stable link path, and its label adds the device, for
                // example "L  (/dev/ttyUSB0)" for a link L pointing at /dev/ttyUSB0.
                entries.push_back({links[n].first, links[n].first + "  (" + device + ")"});
                used[n] = true;
                named = true;
            }
        }
        if (!named) {
            // A device with no link is listed under its own path.
            entries.push_back({device, device});
        }
    }
    for (std::size_t n = 0; n < links.size(); ++n) {
        if (!used[n]) {
            // Links whose target was not among the devices are appended, showing "missing" when
            // the target does not resolve.
            const QString device = links[n].second.isEmpty() ? QString("missing") : links[n].second;
            entries.push_back({links[n].first, links[n].first + "  (" + device + ")"});
        }
    }
    return entries;
}

std::vector<ConnectDialog::port_entry> ConnectDialog::port_entries() {
    // The entries come in a fixed order: SIM first, then recent remote boards, then serial
    // entries.
    std::vector<port_entry> entries{{"SIM", "SIM"}};
    for (const std::string& name : recent_remote_boards()) {
        entries.push_back({QString::fromStdString(name), QString::fromStdString(name)});
    }
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.append(info.systemLocation());
    }
    std::vector<port_entry> serial = serial_entries(devices, by_id_folder);
    entries.insert(entries.end(), serial.begin(), serial.end());
    return entries;
}

QStringList ConnectDialog::machine_ports() {
    QStringList ports;
    for (const port_entry& entry : port_entries()) {
        // Only the port names are kept, without their labels.
        ports.append(entry.name);
    }
    return ports;
}

bool run_connect_dialog(CNimbrelApp& app, bool start_at_once) {
    ConnectDialog dialog(app.model(), app.workspace(), app.boxes(), app.main_frame());
    dialog.set_clock_factor(app.host().clock_factor());
    if (start_at_once) {
        // The zero-delay timer starts the attempt once the dialog's event loop is running.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.start_connection(); });
    }
    app.boxes().run_dialog(dialog);
    // The result is the model's connection state after the dialog closes, whichever button closed
    // it.
    return app.model().is_connected();
}

bool run_connect_command(CNimbrelApp& app, bool start_at_once) {
    if (!run_connect_dialog(app, start_at_once)) {
        return false;
    }
    // Programming is offered only after a connection succeeds.
    offer_program_on_connect(app);
    return true;
}

} // namespace nimbrel
