// The Connect dialog's port list and its words for a port that will not open: serial ports by their
// stable names beside the device names, the remote boards used last (kept in the user's settings), and
// the usual causes of a failed open explained.
#include "app_fixture.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend_test_support.h"

#include "config/workspace_model.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbrel_test;
using nimbrel::ConnectDialog;

namespace {

std::vector<std::pair<std::string, std::string>>
pairs(const std::vector<ConnectDialog::port_entry>& entries) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& entry : entries) {
        result.emplace_back(entry.name.toStdString(), entry.label.toStdString());
    }
    return result;
}

} // namespace

TEST(ConnectPorts, SerialPortsAreListedByTheirStableNamesBesideTheDeviceNames) {
    QTemporaryDir folder;
    const QString devices = folder.filePath("dev");
    const QString by_id = folder.filePath("by-id");
    ASSERT_TRUE(QDir().mkpath(devices) && QDir().mkpath(by_id));
    for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
        QFile file(devices + "/" + device);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString usb0 = devices + "/ttyUSB0";
    const QString usb1 = devices + "/ttyUSB1";
    const QString serial0 = devices + "/ttyS0";
    const QString ftdi = by_id + "/usb-FTDI_FT232R_A1B2C3-if00-port0";
    const QString cp210 = by_id + "/usb-Silicon_Labs_CP2102_0001-if00-port0";
    const QString gone = by_id + "/usb-Unplugged_Board-if00";
    ASSERT_TRUE(QFile::link(usb0, ftdi));
    ASSERT_TRUE(QFile::link("../dev/ttyUSB1", cp210)); // relative, as udev makes them
    ASSERT_TRUE(QFile::link(devices + "/ttyUSB9", gone));

    const auto entries = pairs(ConnectDialog::serial_entries({usb0, serial0, usb1}, by_id));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {ftdi.toStdString(), (ftdi + "  (" + usb0 + ")").toStdString()},
        {serial0.toStdString(), serial0.toStdString()},
        {cp210.toStdString(), (cp210 + "  (" + usb1 + ")").toStdString()},
        // A stable name whose device is not there is still offered, marked.
        {gone.toStdString(), (gone + "  (missing)").toStdString()},
    };
    EXPECT_EQ(entries, expected);
    // No by-id folder (no USB serial adapter plugged in): the device names alone.
    EXPECT_EQ(
        pairs(ConnectDialog::serial_entries({serial0}, folder.filePath("none"))),
        (std::vector<std::pair<std::string, std::string>>{{serial0.toStdString(), serial0.toStdString()}}));
}

TEST(ConnectPorts, RecentRemoteBoardsAreKeptMostRecentFirstAndOffered) {
    application();
    QTemporaryDir profile;
    use_user_settings_folder(profile.path());
    EXPECT_TRUE(nimbrel::recent_remote_boards().empty());
    for (int n = 1; n <= 10; ++n) {
        nimbrel::remember_remote_board("rfc2217://lab-pc:" + std::to_string(4000 + n));
    }
    // Serial ports and the simulated board are not remote boards.
    nimbrel::remember_remote_board("/dev/ttyUSB0");
    nimbrel::remember_remote_board("SIM");
    nimbrel::remember_remote_board("tcp://farm:7000");
    // Used again: back to the front, once.
    nimbrel::remember_remote_board("rfc2217://lab-pc:4005");
    const std::vector<std::string> expected = {
        "rfc2217://lab-pc:4005", "tcp://farm:7000",       "rfc2217://lab-pc:4010", "rfc2217://lab-pc:4009",
        "rfc2217://lab-pc:4008", "rfc2217://lab-pc:4007", "rfc2217://lab-pc:4006", "rfc2217://lab-pc:4004"};
    EXPECT_EQ(nimbrel::recent_remote_boards(), expected);

    // The dialog offers them after SIM, and picking one puts its name in the field.
    model_fixture fixture;
    workspacemodel workspace;
    ConnectDialog dialog(fixture.model, workspace, fixture.boxes, nullptr);
    QComboBox* box = dialog.port_box();
    ASSERT_GE(box->count(), 9);
    EXPECT_EQ(box->itemText(0), "SIM");
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(box->itemData(n + 1).toString().toStdString(), expected[static_cast<std::size_t>(n)]);
    }
    box->setCurrentIndex(2);
    emit box->activated(2);
    EXPECT_EQ(box->currentText(), "tcp://farm:7000");

    // A workspace on a listed board opens the list on it, not on SIM.
    workspace.communication().comm_port = "tcp://farm:7000";
    ConnectDialog reopened(fixture.model, workspace, fixture.boxes, nullptr);
    EXPECT_EQ(reopened.port_box()->currentIndex(), 2);
    EXPECT_EQ(reopened.port_box()->currentText(), "tcp://farm:7000");
    // A port not in the list is shown as typed.
    workspace.communication().comm_port = "rfc2217://elsewhere:1";
    ConnectDialog typed(fixture.model, workspace, fixture.boxes, nullptr);
    EXPECT_EQ(typed.port_box()->currentText(), "rfc2217://elsewhere:1");
}

TEST(ConnectPorts, APortThatWillNotOpenIsExplained) {
    using cldb::result_status;
    struct failure_case {
        QString port;
        result_status status;
        QString open_reason;
        std::vector<QString> said;
    };
    // The typed status chooses the explanation; the engine's words are only shown.
    const std::vector<failure_case> cases = {
        {"/dev/ttyUSB0",
         result_status::permission_denied,
         "permission denied for /dev/ttyUSB0 (add your user to the serial-port group, e.g. sudo usermod -aG "
         "dialout $USER, then log in again)",
         {"/dev/ttyUSB0", "dialout", "usermod -aG dialout", "log out and in again"}},
        {"/dev/ttyACM0",
         result_status::port_busy,
         "/dev/ttyACM0 is busy (another program has it open)",
         {"/dev/ttyACM0", "another program", "ModemManager"}},
        {"/dev/ttyACM1", result_status::port_busy, "", {"/dev/ttyACM1", "another program", "ModemManager"}},
        {"rfc2217://lab-pc:4001",
         result_status::refused,
         "connection refused (is the board server running on that port?)",
         {"rfc2217://lab-pc:4001", "could not be reached", "connection refused"}},
        {"/dev/q8-none",
         result_status::port_missing,
         "no such port: /dev/q8-none",
         {"no such port", "plugged in"}},
        {"COM9", result_status::failed, "", {"COM9", "could not be opened", "plugged in"}},
    };
    for (const failure_case& each : cases) {
        const QString text =
            ConnectDialog::failure_text("Serial port open fail", each.port, each.status, each.open_reason);
        for (const QString& part : each.said) {
            EXPECT_TRUE(text.contains(part)) << text.toStdString() << " lacks " << part.toStdString();
        }
    }
}

// The engine's reason reaches the dialog: a port that does not exist is named as missing.
TEST(ConnectPorts, TheDialogShowsTheEnginesReasonForTheFailedOpen) {
    application();
    QTemporaryDir profile;
    use_user_settings_folder(profile.path());
    model_fixture fixture;
    workspacemodel workspace;
    workspace.communication().baud_rate = "57600";
    ConnectDialog dialog(fixture.model, workspace, fixture.boxes, nullptr);
    follow_dialog(dialog, [&](QDialog&) {
        dialog.port_box()->setEditText("/dev/q8-no-such-port");
        // What the field takes is said beside it until a connection starts.
        QLabel* hint = dialog.findChild<QLabel*>("PortHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        EXPECT_TRUE(hint->text().contains("rfc2217://HOST:PORT")) << hint->text().toStdString();
        press(dialog, QDialogButtonBox::Ok);
        // The port being tried cannot be edited under the attempt.
        EXPECT_FALSE(dialog.port_box()->isEnabled());
        EXPECT_FALSE(hint->isVisible());
        ASSERT_TRUE(wait_for([&] { return dialog.failure_line().contains("no such port"); }))
            << dialog.failure_line().toStdString();
        // Failed: the name can be corrected for Retry.
        EXPECT_TRUE(dialog.port_box()->isEnabled());
        dialog.reject();
    });
    EXPECT_TRUE(dialog.failure_line().contains("no such port: /dev/q8-no-such-port"))
        << dialog.failure_line().toStdString();
    // Not a remote board: nothing was remembered.
    EXPECT_TRUE(nimbrel::recent_remote_boards().empty());
}

// In the window the dialog alone says why its port would not open: no message box over it with the
// engine's words while the dialog still shows a guess.
TEST(ConnectPorts, InTheWindowAPortThatWillNotOpenIsExplainedByTheDialogAlone) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QString failure;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto* connecting = dynamic_cast<ConnectDialog*>(&opened);
        if (connecting == nullptr) {
            ADD_FAILURE() << "unexpected dialog " << opened.windowTitle().toStdString();
            return static_cast<int>(QDialog::Rejected);
        }
        ConnectDialog& dialog = *connecting;
        return follow_dialog(dialog, [&](QDialog&) {
            dialog.port_box()->setEditText("/dev/q8-no-such-port");
            press(dialog, QDialogButtonBox::Ok);
            EXPECT_TRUE(wait_for([&] { return dialog.failure_line().contains("no such port"); }))
                << dialog.failure_line().toStdString();
            failure = dialog.failure_line();
            dialog.reject();
        });
    };
    fixture.frame().run_command(nimbrel::command_id::connect);
    fixture.settle();
    EXPECT_TRUE(failure.contains("no such port: /dev/q8-no-such-port")) << failure.toStdString();
    for (const auto& box : fixture.boxes.shown) {
        EXPECT_EQ(box.text.find("cannot open"), std::string::npos) << box.caption << ": " << box.text;
    }
    // Outside the dialog the engine's words still come as a message box.
    emit fixture.model().engine_message(
        "cannot open /dev/q8-no-such-port: no such port: /dev/q8-no-such-port");
    ASSERT_FALSE(fixture.boxes.shown.empty());
    EXPECT_EQ(fixture.boxes.shown.back().caption, "Error");
    EXPECT_NE(fixture.boxes.shown.back().text.find("cannot open /dev/q8-no-such-port"), std::string::npos);
}
