#include "frontend/dialogs/connect_dialog.h"

#include "base/protocol.h"
#include "config/errorclass.h"
#include "config/workspace_model.h"
#include "frontend/cldbthread.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

constexpr int phase_connected = 4;
constexpr int phase_failed = 6;
constexpr int port_failed = cldb::port_serial_failure;
constexpr int port_closed = -1;
// The engine owner's reason for a sequence that could not open the port.
constexpr const char* port_open_failure = "Serial port open fail";

} // namespace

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
    layout->addWidget(title_);
    layout->addWidget(port_);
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
    layout->addWidget(buttons_);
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
    port_->addItems(machine_ports());
    port_->setEditText(port.empty() ? QString("COM1") : QString::fromStdString(port));
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { start_connection(); });
    connect(abort_, &QPushButton::clicked, this, [this] { abort_connection(); });
    connect(retry_, &QPushButton::clicked, this, [this] { start_connection(); });
    model_.status().attach(this);
}

ConnectDialog::~ConnectDialog() {
    model_.status().detach(this);
}

void ConnectDialog::start_connection() {
    if (connecting_) {
        return;
    }
    buttons_->button(QDialogButtonBox::Ok)->hide();
    buttons_->button(QDialogButtonBox::Cancel)->hide();
    retry_->hide();
    failure_line_->clear();
    failure_line_->hide();
    abort_->show();
    for (QLabel* line : {port_line_, engine_line_, progress_line_}) {
        line->show();
    }
    title_->setText("Connecting to port");
    port_line_->setText("Opening port--Trying");
    adjustSize();
    port_tried_ = port_->currentText();
    connecting_ = true;
    failed_ = false;
    sequences_before_ = model_.owner() ? model_.owner()->sequences_ended() : 0;
    try {
        model_.connect_to(port_tried_.toStdString(), workspace_.communication().baud_rate);
    } catch (const Errorclass& error) {
        // No engine owner to run the sequence: nothing will follow, so the dialog ends here.
        connecting_ = false;
        report_error(boxes_, error);
        reject();
    }
}

void ConnectDialog::abort_connection() {
    model_.abort_connection();
    reject();
}

void ConnectDialog::update(cldb::simple_subject*) {
    const emulator_status& status = model_.status();
    const bool ended = model_.owner() && model_.owner()->sequences_ended() > sequences_before_;
    const bool this_failed = failed_ || (connecting_ && ended && status.connect_phase() == phase_failed);
    int port_state = status.port_state();
    // The failure's "disconnect" has closed the port before its notification arrives here; a sequence
    // that failed on opening the port keeps saying so instead of showing the closed port.
    if (this_failed && port_state == port_closed && model_.owner() &&
        model_.owner()->last_failure() == port_open_failure) {
        port_state = port_failed;
    }
    port_line_->setText(port_state_text(port_state));
    if (auto text = engine_state_text(status.engine_state())) {
        engine_line_->setText(*text);
    }
    if (auto text = connect_phase_text(status.connect_phase())) {
        progress_line_->setText(*text);
    }
    if (!connecting_ || !ended) {
        return;
    }
    if (status.connect_phase() == phase_connected && model_.is_connected()) {
        connecting_ = false;
        // The port worked: the workspace keeps it.
        workspace_.communication().comm_port = port_tried_.toStdString();
        if (isVisible()) {
            accept();
        }
    } else if (status.connect_phase() == phase_failed) {
        connecting_ = false;
        failed_ = true;
        show_failure();
    }
}

void ConnectDialog::show_failure() {
    std::string reason = model_.owner() ? model_.owner()->last_failure() : std::string();
    failure_line_->setText(failure_text(reason, port_tried_));
    failure_line_->show();
    title_->setText("Could not connect to port");
    retry_->show();
    retry_->setDefault(true);
    adjustSize();
}

QString ConnectDialog::failure_text(const std::string& reason, const QString& port) {
    if (reason == port_open_failure) {
        return "The port " + port + " could not be opened: check its name and that the board is plugged in.";
    }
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

QStringList ConnectDialog::machine_ports() {
    QStringList ports{"SIM"};
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports.append(info.portName());
    }
    return ports;
}

bool run_connect_dialog(CNimbrelApp& app, bool start_at_once) {
    ConnectDialog dialog(app.model(), app.workspace(), app.boxes(), app.main_frame());
    if (start_at_once) {
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.start_connection(); });
    }
    app.boxes().run_dialog(dialog);
    return app.model().is_connected();
}

bool run_connect_command(CNimbrelApp& app, bool start_at_once) {
    if (!run_connect_dialog(app, start_at_once)) {
        return false;
    }
    offer_program_on_connect(app);
    return true;
}

} // namespace nimbrel
