// The connection dialog: picks the serial port, starts the engine owner's connection sequence and
// follows it line by line through the status model until the board is up (or the user gives up).
#pragma once

#include "engine/command_result.h"

#include "base/simple_subject.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class workspacemodel;

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;
class message_boxes;

// "Connect to target" without the status model: the controls and their texts.
class ConnectDialogx : public QDialog {
public:
    explicit ConnectDialogx(QWidget* parent);

    QComboBox* port_box() const { return port_; }
    QString title_line() const;
    QString port_line() const;
    QString engine_line() const;
    QString progress_line() const;
    QPushButton* abort_button() const { return abort_; }
    QPushButton* retry_button() const { return retry_; }
    // Why the last connection failed, in words (empty until one failed).
    QString failure_line() const;
    QDialogButtonBox* buttons() const { return buttons_; }

protected:
    QLabel* title_ = nullptr;
    QLabel* port_line_ = nullptr;
    QLabel* engine_line_ = nullptr;
    QLabel* progress_line_ = nullptr;
    QLabel* failure_line_ = nullptr;
    QLabel* hint_ = nullptr; // what the port field takes
    QComboBox* port_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* retry_ = nullptr;
};

class connect_wait_line;

class ConnectDialog : public ConnectDialogx, public cldb::simple_observer {
public:
    ConnectDialog(emulatormodel& model, workspacemodel& workspace, message_boxes& boxes, QWidget* parent);
    ~ConnectDialog() override;
    // The engine's clock runs this much faster than real time (the seconds left of a wait).
    void set_clock_factor(double factor);
    // The line of the start-up wait the connection is in, with the seconds left (hidden otherwise).
    QString wait_line() const;

    // OK (and Retry): the connection sequence starts on the typed port. The port becomes the workspace's
    // once the board is connected on it: a port that could not be opened is not kept.
    void start_connection();
    // "Abort": the running sequence fails at its next wait; the dialog ends.
    void abort_connection();
    bool connecting() const { return connecting_; }
    // Whether the dialog explains why its connection failed itself (from the sequence's typed outcome),
    // so the main window need not put the engine's words in a message box over it as well.
    bool explains_its_connection() const;

    // A status model notification: the three lines follow port_state, engine_state and connect_phase.
    void update(cldb::simple_subject* subject) override;

    // The texts of the lines; nothing for values that leave the engine and progress lines unchanged.
    static QString port_state_text(int port_state);
    static std::optional<QString> engine_state_text(int engine_state);
    static std::optional<QString> connect_phase_text(int connect_phase);
    // One entry of the port list: the name the connection uses and what the list shows.
    struct port_entry {
        QString name;
        QString label;
    };
    // "SIM" (the simulated board), the remote boards used last, then the serial ports of this machine.
    static std::vector<port_entry> port_entries();
    // The serial devices, each by its stable name in `by_id_folder` (/dev/serial/by-id) when it has
    // one, with the device name beside it; then the stable names whose device is not among them.
    static std::vector<port_entry> serial_entries(const QStringList& devices, const QString& by_id_folder);
    // The names of port_entries().
    static QStringList machine_ports();
    // The reason the engine owner gave for a failed sequence, said for the user, with the port; for a
    // port that would not open, its typed status explains the usual causes and `open_reason` is the
    // engine's own words.
    static QString failure_text(const std::string& reason, const QString& port,
                                cldb::result_status open_status = cldb::result_status::failed,
                                const QString& open_reason = {});

private:
    void show_failure();

    emulatormodel& model_;
    workspacemodel& workspace_;
    message_boxes& boxes_;
    connect_wait_line* wait_line_ = nullptr;
    bool connecting_ = false;
    bool failed_ = false;
    // The port being tried.
    QString port_tried_;
    // The owner's count of ended sequences when this one started: a phase 4 or 6 left over from an
    // earlier connection must not end this one before it has run.
    std::uint64_t sequences_before_ = 0;
};

// The remote boards (rfc2217:// and tcp:// names) the user connected to, most recent first, kept in the
// user's settings; a name connected to again moves to the front.
inline constexpr std::size_t recent_remote_board_capacity = 8;
std::vector<std::string> recent_remote_boards();
void remember_remote_board(const std::string& name);

// Runs the dialog modally over the main window; true when the board got connected. With `start_at_once`
// the connection starts as the dialog opens, as if OK had been pressed (the command line's --connect).
bool run_connect_dialog(CNimbrelApp& app, bool start_at_once = false);
// Connect (32891): the dialog, then, once connected, the offer to download the workspace's program.
bool run_connect_command(CNimbrelApp& app, bool start_at_once = false);

} // namespace nimbrel
