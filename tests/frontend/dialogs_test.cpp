// The debugger's dialogs driven as a user drives them (offscreen): connecting through the connection
// dialog, the download dialog's listing name and the download, the command dialog's history, Reload
// Listing and the workspace options.
#include "app_fixture.h"

#include "base/protocol.h"
#include "board/board.h"
#include "frontend/dialogs/communication_parameters.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/customize_dialog.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/dialogs/exit_question.h"
#include "frontend/dialogs/reload_listing.h"
#include "frontend/dialogs/send_command.h"
#include "frontend/dialogs/workspace_configuration.h"
#include "frontend/dialogs/workspace_options.h"
#include "frontend/listing/cnimbrel_doc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

// Records the three status lines each time the status model notifies (after the dialog has set them).
struct line_recorder : cldb::simple_observer {
    explicit line_recorder(nimbrel::ConnectDialog& dialog) : dialog(dialog) {}
    void update(cldb::simple_subject*) override {
        auto add = [](std::vector<QString>& seen, const QString& text) {
            if (!text.isEmpty() && (seen.empty() || seen.back() != text)) {
                seen.push_back(text);
            }
        };
        add(ports, dialog.port_line());
        add(engines, dialog.engine_line());
        add(progress, dialog.progress_line());
    }
    nimbrel::ConnectDialog& dialog;
    std::vector<QString> ports, engines, progress;
};

// True when `seen` is `expected` with some entries left out (notifications may fold phases together).
bool in_order(const std::vector<QString>& seen, const std::vector<QString>& expected) {
    auto next = expected.begin();
    for (const QString& text : seen) {
        next = std::find(next, expected.end(), text);
        if (next == expected.end()) {
            return false;
        }
        ++next;
    }
    return true;
}

// The engine has started (a connection before that fails as it should, but is not what these test).
bool engine_ready(app_fixture& fixture) {
    return wait_for([&] {
        int state = fixture.model().record().engine_state;
        return state == 4 || state == 7;
    });
}

std::string write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace

TEST(ConnectDialog, ConnectsToSimFollowingTheStatusLinesAndClosesWhenConnected) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    std::unique_ptr<line_recorder> recorder;
    QString title_after_ok;
    bool lines_hidden_before = false;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        recorder = std::make_unique<line_recorder>(dialog);
        fixture.model().status().attach(recorder.get());
        return follow_dialog(dialog, [&](QDialog&) {
            EXPECT_EQ(dialog.title_line(), "Connect to port");
            EXPECT_EQ(dialog.port_box()->currentText(), "SIM");
            EXPECT_EQ(dialog.port_box()->itemText(0), "SIM");
            lines_hidden_before = dialog.abort_button()->isHidden();
            press(dialog, QDialogButtonBox::Ok);
            title_after_ok = dialog.title_line();
            EXPECT_FALSE(dialog.abort_button()->isHidden());
            EXPECT_TRUE(dialog.buttons()->button(QDialogButtonBox::Ok)->isHidden());
        });
    };
    ASSERT_TRUE(engine_ready(fixture));
    ASSERT_TRUE(fixture.frame().run_command(command_id::connect));
    EXPECT_TRUE(fixture.model().is_connected()) << fixture.model().owner()->last_failure();
    EXPECT_EQ(fixture.boxes.dialogs, std::vector<std::string>{"Connect to target"});
    EXPECT_TRUE(lines_hidden_before);
    EXPECT_EQ(title_after_ok, "Connecting to port");
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->ports.back(), "OPENING PORT -- OK");
    EXPECT_EQ(recorder->engines.back(), "RUNNING");
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_TRUE(in_order(recorder->progress, {"OPENING PORT", "Resetting board", "GETTING STATUS AND VERSION",
                                              "Reading Data", "Thread Initialized"}));
    // On the simulated board the whole sequence takes a fraction of a second, so the window may see only
    // some of the phases; those it sees come in order and end with the connection made.
    EXPECT_EQ(recorder->progress.back(), "Thread Initialized");
    // Connected, the command is no longer offered.
    fixture.frame().update_command_ui();
    EXPECT_FALSE(fixture.frame().action(command_id::connect)->isEnabled());
    fixture.model().status().detach(recorder.get());
}

// A port that cannot be opened shows the failure and leaves the dialog open until the user ends it;
// the typed name became the workspace's port.
TEST(ConnectDialog, PortThatCannotBeOpenedShowsTheFailureUntilAbort) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::string missing_port = "/dev/q8-no-such-port";
    QString port_line, progress_line;
    bool still_open = false;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        return follow_dialog(dialog, [&](QDialog&) {
            dialog.port_box()->setEditText(QString::fromStdString(missing_port));
            press(dialog, QDialogButtonBox::Ok);
            wait_for([&] { return fixture.model().status().connect_phase() == 6; });
            port_line = dialog.port_line();
            progress_line = dialog.progress_line();
            still_open = dialog.isVisible();
            dialog.abort_button()->click();
        });
    };
    ASSERT_TRUE(engine_ready(fixture));
    fixture.frame().run_command(command_id::connect);
    EXPECT_EQ(port_line, "OPENING PORT -- FAILED");
    EXPECT_EQ(progress_line, "Can not connect to board");
    EXPECT_TRUE(still_open);
    // A port that could not be opened is not kept: the next connection offers the last one that worked.
    EXPECT_EQ(fixture.app->workspace().communication().comm_port, "SIM");
    EXPECT_FALSE(fixture.model().is_connected());

    // A workspace without a port offers "COM1".
    fixture.app->workspace().communication().comm_port.clear();
    nimbrel::ConnectDialog dialog(fixture.model(), fixture.app->workspace(), fixture.boxes, nullptr);
    EXPECT_EQ(dialog.port_box()->currentText(), "COM1");
}

// The status texts the connection does not pass through on the simulated board.
TEST(ConnectDialog, StatusTextsForEveryState) {
    using nimbrel::ConnectDialog;
    const std::pair<int, const char*> ports[] = {{0x8000, "OPENING PORT -- FAILED"},
                                                 {0x8100, "OPENING PORT -- FAILED"},
                                                 {0x8300, "OPENING PORT -- OK"},
                                                 {0x8400, "OPENING PORT -- trying"},
                                                 {-1, "OPENING PORT -- ?????"}};
    for (const auto& [state, text] : ports) {
        EXPECT_EQ(ConnectDialog::port_state_text(state), text) << state;
    }
    EXPECT_EQ(ConnectDialog::engine_state_text(3), "INITIALIZING");
    EXPECT_EQ(ConnectDialog::engine_state_text(6), "DEAD");
    EXPECT_EQ(ConnectDialog::engine_state_text(7), "INITIALIZING -- OK");
    EXPECT_EQ(ConnectDialog::engine_state_text(5), std::nullopt); // busy: the line stays as it was
    EXPECT_EQ(ConnectDialog::connect_phase_text(6), "Can not connect to board");
    EXPECT_EQ(ConnectDialog::connect_phase_text(0x8200), "RESET FAILED");
    EXPECT_EQ(ConnectDialog::connect_phase_text(0x8700), std::nullopt);
}

// Abort while the sequence runs: the dialog ends at once and the connection fails.
TEST(ConnectDialog, AbortEndsTheDialogAndTheConnectionFails) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    // A board whose start-up never ends keeps the sequence waiting for it, so the abort always meets a
    // running sequence (on a quick machine the whole sequence can otherwise end before the click).
    q8board::BoardOptions options;
    options.start_up_time = std::chrono::hours(1);
    fixture.app->host().set_simulated_board(std::make_shared<q8board::Board>(
        std::make_shared<q8board::AcceleratedBoardClock>(clock_factor), options));
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        return follow_dialog(dialog, [&](QDialog&) {
            press(dialog, QDialogButtonBox::Ok);
            // Once the sequence has begun (an abort before it starts is reset by its first step).
            wait_for([&] {
                int phase = fixture.model().record().connect_phase;
                return phase == cldb::phase_opening_port || phase == cldb::phase_waiting_for_board;
            });
            dialog.abort_button()->click();
        });
    };
    ASSERT_TRUE(engine_ready(fixture));
    EXPECT_FALSE(nimbrel::run_connect_dialog(*fixture.app));
    EXPECT_TRUE(wait_for([&] { return fixture.model().record().connect_phase == 6; }));
    EXPECT_FALSE(fixture.model().is_connected());
    EXPECT_EQ(fixture.model().owner()->connection_result(), nimbrel::connection_failed);
}

// A port that cannot be opened: the dialog says why with the port's name and offers Retry beside
// Abort; the port is not kept. Retry on a port that works connects, and that port is kept.
TEST(ConnectDialog, FailureSaysWhyOffersRetryAndKeepsOnlyAPortThatWorked) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(engine_ready(fixture));
    const QString bad_port = "/dev/q8-no-such-port";
    QString failure;
    bool retry_shown = false, abort_shown = false, ok_hidden = false;
    std::string port_after_failure;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::ConnectDialog&>(opened);
        return follow_dialog(dialog, [&](QDialog&) {
            EXPECT_TRUE(dialog.retry_button()->isHidden());
            dialog.port_box()->setEditText(bad_port);
            press(dialog, QDialogButtonBox::Ok);
            ASSERT_TRUE(wait_for([&] { return !dialog.failure_line().isEmpty(); }));
            failure = dialog.failure_line();
            retry_shown = !dialog.retry_button()->isHidden();
            abort_shown = !dialog.abort_button()->isHidden();
            ok_hidden = dialog.buttons()->button(QDialogButtonBox::Ok)->isHidden();
            port_after_failure = fixture.app->workspace().communication().comm_port;
            EXPECT_EQ(dialog.port_line(), "OPENING PORT -- FAILED");
            EXPECT_EQ(dialog.progress_line(), "Can not connect to board");
            dialog.port_box()->setEditText("SIM");
            dialog.retry_button()->click();
            EXPECT_TRUE(dialog.failure_line().isEmpty());
            EXPECT_TRUE(dialog.retry_button()->isHidden());
        });
    };
    fixture.app->workspace().communication().comm_port = "COM7";
    ASSERT_TRUE(fixture.frame().run_command(command_id::connect));
    EXPECT_TRUE(failure.contains(bad_port) && failure.contains("could not be opened"))
        << failure.toStdString();
    EXPECT_TRUE(retry_shown);
    EXPECT_TRUE(abort_shown);
    EXPECT_TRUE(ok_hidden);
    EXPECT_EQ(port_after_failure, "COM7");
    EXPECT_TRUE(fixture.model().is_connected()) << fixture.model().owner()->last_failure();
    EXPECT_EQ(fixture.app->workspace().communication().comm_port, "SIM");
}

TEST(DownloadDialog, ListingNameFollowsTheProgramName) {
    const std::pair<std::string, std::string> cases[] = {
        {"TEST.HEX", "TEST.LST"},
        {"ABCD", ""},
        {"A.HX", ""},
        {"archive.tar.hex", "archive.tar.LST"},
        {"program", "program"},
        {"prog.hexx", "prog.hexx"},
        {"dir.d/x.ro", "dir.d/x.LST"},
    };
    for (const auto& [program, listing] : cases) {
        EXPECT_EQ(nimbrel::DownloadDialog::listing_name_for(program), listing) << program;
    }
    // The assembler's lower-case listing is found when the upper-case name does not exist.
    QTemporaryDir folder;
    const std::string base = folder.filePath("counter").toStdString();
    EXPECT_EQ(nimbrel::DownloadDialog::existing_listing_name(base + ".LST"), base + ".LST");
    std::ofstream(base + ".lst") << "0000 00    [07] done:   halt\n";
    EXPECT_EQ(nimbrel::DownloadDialog::existing_listing_name(base + ".LST"), base + ".lst");
    EXPECT_EQ(nimbrel::DownloadDialog::existing_listing_name(base + ".rom"), base + ".rom");
    application();
    recording_boxes boxes;
    // Only a listing that exists is proposed (the rule's name for a missing one would not open).
    nimbrel::DownloadDialog derived("TEST.HEX", "", boxes, nullptr);
    EXPECT_EQ(derived.listing_file(), "");
    nimbrel::DownloadDialog found(base + ".rom", "", boxes, nullptr);
    EXPECT_EQ(found.listing_file(), base + ".lst");
    nimbrel::DownloadDialog kept("TEST.HEX", "OTHER.LST", boxes, nullptr);
    EXPECT_EQ(kept.listing_file(), "OTHER.LST");
    boxes.file_answer = "/tmp/chosen.rom";
    derived.program_browse()->click();
    EXPECT_EQ(derived.program_file(), "/tmp/chosen.rom");
}

TEST(DownloadDialog, WarnsWhenTheListingIsOlderThanTheProgram) {
    QTemporaryDir folder;
    std::filesystem::path base(folder.path().toStdString());
    std::string program = write_file(base / "p.hex", ":00000001FF\n");
    std::string listing = write_file(base / "p.LST", "listing\n");
    auto now = std::filesystem::last_write_time(program);
    std::filesystem::last_write_time(listing, now - std::chrono::minutes(5));
    EXPECT_NE(nimbrel::listing_age_warning(program, listing).find("older than the program file"),
              std::string::npos);
    std::filesystem::last_write_time(listing, now + std::chrono::minutes(5));
    EXPECT_EQ(nimbrel::listing_age_warning(program, listing), "");
    EXPECT_EQ(nimbrel::listing_age_warning(program, (base / "none.LST").string()), "");
}

// Download while not connected: the connection dialog runs first, the program reaches the board; no
// listing exists, so none is proposed.
TEST(DownloadDialog, DownloadWhileNotConnectedConnectsFirst) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QTemporaryDir folder;
    // INC A; JMP 0 at address 0.
    std::string program = write_file(std::filesystem::path(folder.path().toStdString()) / "loop.hex",
                                     ":030000002180005C\n:00000001FF\n");
    fixture.app->workspace().project().executable_file_name = program;
    ASSERT_TRUE(engine_ready(fixture));
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_EQ(fixture.boxes.dialogs,
              (std::vector<std::string>{"Download file to Emulator", "Connect to target"}));
    EXPECT_TRUE(fixture.model().is_connected());
    EXPECT_TRUE(fixture.model().downloaded());
    const auto& project = fixture.app->workspace().project();
    EXPECT_EQ(project.executable_file_name, program);
    EXPECT_EQ(project.listing_file_name, "");
    EXPECT_EQ(fixture.frame().routed_count(33015), 1);
    fixture.settle();
    EXPECT_TRUE(wait_for([&] { return fixture.frame().statusBar()->currentMessage().contains("finished"); }))
        << fixture.frame().statusBar()->currentMessage().toStdString();
    EXPECT_EQ(fixture.app->host().simulated_board()->read_memory('A', 0, 3),
              (std::vector<std::uint8_t>{0x21, 0x80, 0x00}));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

// Download with the connection dialog cancelled: the download still runs and reports that the board is
// not connected; the listings are reloaded all the same.
TEST(DownloadDialog, CancelledConnectionStillDownloadsAndReportsNotConnected) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QTemporaryDir folder;
    std::string program = write_file(std::filesystem::path(folder.path().toStdString()) / "loop.hex",
                                     ":030000002180005C\n:00000001FF\n");
    fixture.app->workspace().project().executable_file_name = program;
    fixture.boxes.dialog_answer = [](QDialog& opened) {
        bool connection = dynamic_cast<nimbrel::ConnectDialog*>(&opened) != nullptr;
        return follow_dialog(opened, [connection](QDialog& shown) {
            press(shown, connection ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
        });
    };
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_EQ(fixture.boxes.dialogs,
              (std::vector<std::string>{"Download file to Emulator", "Connect to target"}));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_NE(fixture.boxes.shown[0].text.find("Emulator not connected run Run->Connect"), std::string::npos);
    EXPECT_FALSE(fixture.model().downloaded());
    EXPECT_EQ(fixture.frame().routed_count(33015), 1);
}

// A file the engine refuses: the status bar and a message say why the program was not loaded.
TEST(DownloadDialog, RefusedFileIsReported) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(engine_ready(fixture));
    ASSERT_TRUE(fixture.connect());
    QTemporaryDir folder;
    std::string program =
        write_file(std::filesystem::path(folder.path().toStdString()) / "bad.hex", ":0300000021zz\n");
    fixture.app->workspace().project().executable_file_name = program;
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_TRUE(wait_for([&] { return !fixture.boxes.shown.empty(); }))
        << fixture.frame().statusBar()->currentMessage().toStdString();
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].text.rfind("The program " + program + " was not loaded:\nfwrite: ", 0),
              0u)
        << fixture.boxes.shown[0].text;
    EXPECT_TRUE(fixture.frame().statusBar()->currentMessage().endsWith("failed"));
}

// "Do it" sends a batch and puts the text at the head of the history, twice when sent twice; the history
// outlives the dialog's run.
TEST(SendCommand, SendsBatchesAndKeepsDuplicatesAtTheHeadOfTheHistory) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    const QString batch = "memory write data 5 66\nmemory read data 5 1";
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::SendCommand&>(opened);
        return follow_dialog(dialog, [&](QDialog&) {
            EXPECT_EQ(dialog.command_box()->currentText(), "");
            dialog.command_box()->setEditText("status");
            dialog.do_it_button()->click();
            // The field keeps the focus with its text selected, so the next command is typed at once.
            EXPECT_TRUE(dialog.focusWidget() == dialog.command_box() ||
                        dialog.focusWidget() == dialog.command_box()->lineEdit());
            EXPECT_EQ(dialog.command_box()->lineEdit()->selectedText(), "status");
            dialog.command_box()->setEditText(batch);
            dialog.do_it_button()->click();
            dialog.do_it_button()->click();
            dialog.command_box()->setEditText("");
            dialog.do_it_button()->click(); // nothing
            press(dialog, QDialogButtonBox::Ok);
        });
    };
    ASSERT_TRUE(fixture.frame().run_command(33010));
    fixture.settle();
    EXPECT_EQ(fixture.model().data().byte(5), 66);
    EXPECT_TRUE(fixture.boxes.shown.empty());

    std::vector<std::string> history;
    QString reopened_text;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::SendCommand&>(opened);
        history = dialog.history();
        reopened_text = dialog.command_box()->currentText();
        EXPECT_EQ(dialog.command_box()->count(), 3);
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(fixture.frame().run_command(33010));
    EXPECT_EQ(history, (std::vector<std::string>{batch.toStdString(), batch.toStdString(), "status"}));
    EXPECT_EQ(reopened_text, batch);

    // Down walks back through the history; a typed command word is completed.
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::SendCommand&>(opened);
        QLineEdit* field = dialog.command_box()->lineEdit();
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        EXPECT_EQ(dialog.command_box()->currentText(), "status");
        field->clear();
        QTest::keyClicks(field, "plo");
        EXPECT_EQ(field->text(), "pload");
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(fixture.frame().run_command(33010));
}

namespace {

std::string first_line(const std::shared_ptr<nimbrel::document>& listing) {
    auto* text = dynamic_cast<nimbrel::CNimbrelDoc*>(listing.get());
    return text && text->buffer().line_count() > 0 ? text->buffer().line_text(0) : std::string();
}

} // namespace

TEST(ReloadListing, ReloadsEveryWindowOfAnOpenListingAndOpensTheProjectListing) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QTemporaryDir folder;
    std::filesystem::path base(folder.path().toStdString());
    std::string first = write_file(base / "first.lst", "old text");
    std::string project_listing = write_file(base / "project.lst", "project text");
    QMdiSubWindow* window = fixture.app->open_named_window("text_template", first);
    ASSERT_NE(window, nullptr);
    auto listing = fixture.app->open_documents("text_template").front();
    ASSERT_NE(fixture.app->create_frame(listing), nullptr);
    fixture.app->workspace().project().listing_file_name = project_listing;

    nimbrel::UpdateListingDialog list(*fixture.app);
    EXPECT_EQ(list.text(), first + "\r\n" + project_listing + "\r\n");
    EXPECT_EQ(list.names(), (std::vector<std::string>{first, project_listing}));

    write_file(base / "first.lst", "new text");
    ASSERT_TRUE(fixture.frame().run_command(33015));
    fixture.settle();
    auto documents = fixture.app->open_documents("text_template");
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0]->path_name(), first);
    EXPECT_NE(documents[0], listing); // read again
    EXPECT_EQ(fixture.app->frames_of(*documents[0]).size(), 2u);
    EXPECT_EQ(first_line(documents[0]), "new text");
    EXPECT_EQ(documents[1]->path_name(), project_listing);
    EXPECT_EQ(fixture.app->frames_of(*documents[1]).size(), 1u);
    EXPECT_EQ(first_line(documents[1]), "project text");
}

TEST(WorkspaceOptions, OkWritesTOrFAndCancelWritesNothing) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    auto value = [](const char* name) {
        QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
        return settings.value(QString(settings_group) + "/" + name).toString();
    };
    // The first start wrote what is in effect, so the dialog shows it and OK changes nothing.
    EXPECT_EQ(value("ConnectOnStart"), "f");
    EXPECT_EQ(value("LoadLastWorkspace"), "t");
    EXPECT_EQ(value("DownloadOnConnect"), "t");
    struct step {
        bool connect_on_start;
        bool load_last;
        bool ok;
        const char* connect_value;
        const char* load_value;
    };
    const step steps[] = {
        {false, true, true, "f", "t"}, // OK as shown: as in effect
        {false, false, true, "f", "f"}, {true, false, true, "t", "f"},
        {false, true, false, "t", "f"}, // Cancel: as before
        {false, true, true, "f", "t"},
    };
    bool first = true;
    for (const step& current : steps) {
        fixture.boxes.dialog_answer = [&](QDialog& opened) {
            auto& dialog = dynamic_cast<nimbrel::configureworkspaceoptions&>(opened);
            if (first) {
                EXPECT_FALSE(dialog.connect_on_start()->isChecked());
                EXPECT_TRUE(dialog.load_last_workspace()->isChecked());
                EXPECT_TRUE(dialog.download_on_connect()->isChecked());
            }
            dialog.connect_on_start()->setChecked(current.connect_on_start);
            dialog.load_last_workspace()->setChecked(current.load_last);
            return follow_dialog(dialog, [&](QDialog&) {
                press(dialog, current.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            });
        };
        first = false;
        ASSERT_TRUE(fixture.frame().run_command(32888));
        EXPECT_EQ(value("ConnectOnStart"), current.connect_value);
        EXPECT_EQ(value("LoadLastWorkspace"), current.load_value);
    }
    // The start-up reads what the dialog wrote.
    EXPECT_FALSE(read_user_settings().connect_on_start);
    EXPECT_TRUE(read_user_settings().load_last_workspace);
}

// The two dialogs no menu reaches: the workspace's files and its serial port.
TEST(WorkspaceSettings, ConfigurationAndCommunicationDialogsStoreTheirFields) {
    application();
    recording_boxes boxes;
    project_model project;
    project.source_file_names = {"old.asm", "second.asm"};
    nimbrel::workspace_configuration_dialog files(project, "db/vizezo.zu", boxes, nullptr);
    EXPECT_EQ(files.source_field()->text(), "old.asm");
    files.source_field()->setText("/work/new.asm");
    files.rom_field()->setText("/work/out/new.hex");
    files.store();
    EXPECT_EQ(project.source_file_names, (std::vector<std::string>{"/work/new.asm", "second.asm"}));
    EXPECT_EQ(project.executable_file_name, "/work/out/new.hex");
    EXPECT_EQ(project.default_path_name, "/work/out");
    project_model empty;
    nimbrel::workspace_configuration_dialog first(empty, "", boxes, nullptr);
    first.source_field()->setText("only.asm");
    first.store();
    EXPECT_EQ(empty.source_file_names, std::vector<std::string>{"only.asm"});

    communication_model communication;
    communication.comm_port = "SIM";
    communication.baud_rate = "19200";
    nimbrel::communication_parameters_dialog port(communication, nullptr);
    EXPECT_EQ(port.port_box()->currentText(), "SIM");
    EXPECT_EQ(port.port_box()->itemText(0), "COM1");
    EXPECT_EQ(port.port_box()->count(), 4);
    port.port_box()->setCurrentIndex(2);
    port.store(communication);
    EXPECT_EQ(communication.comm_port, "COM3");
    EXPECT_EQ(communication.baud_rate, "19200");
}

// Customize shows and hides the main window's tool bars.
TEST(Customize, ShowsAndHidesTheToolBars) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QToolBar* debug = fixture.frame().tool_bar("Debug");
    QToolBar* spare = fixture.frame().tool_bar("Default");
    ASSERT_TRUE(debug && spare);
    ASSERT_TRUE(debug->isVisible());
    ASSERT_FALSE(spare->isVisible());
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::customize_dialog&>(opened);
        EXPECT_EQ(dialog.bars().size(), 3u);
        for (const auto& [bar, box] : dialog.bars()) {
            EXPECT_EQ(box->isChecked(), bar->isVisible()) << bar->windowTitle().toStdString();
            box->setChecked(!box->isChecked() || bar != debug);
        }
        return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
    ASSERT_TRUE(fixture.frame().run_command(32820));
    EXPECT_FALSE(debug->isVisible());
    EXPECT_TRUE(spare->isVisible());
    EXPECT_TRUE(fixture.frame().tool_bar("File")->isVisible());
}

// Quitting on the default workspace asks first; Cancel keeps the window, Save leads to the file chooser,
// and a remembered Don't Save is not asked again.
TEST(ExitQuestion, TheDefaultWorkspaceAsksBeforeSavingAndRemembersTheAnswer) {
    QTemporaryDir profile;
    auto answer_with = [](QDialogButtonBox::StandardButton button, bool remember) {
        return [button, remember](QDialog& opened) {
            auto& question = dynamic_cast<nimbrel::save_default_workspace_dialog&>(opened);
            question.remember()->setChecked(remember);
            return follow_dialog(question, [button](QDialog& shown) { press(shown, button); });
        };
    };
    auto asked_for_a_file = [](const recording_boxes& boxes) {
        return std::any_of(boxes.shown.begin(), boxes.shown.end(),
                           [](const shown_box& box) { return box.text == "file"; });
    };
    {
        app_fixture running({}, profile.path());
        ASSERT_TRUE(running.started);
        running.boxes.dialog_answer = answer_with(QDialogButtonBox::Cancel, true);
        EXPECT_FALSE(running.frame().close());
        EXPECT_EQ(running.boxes.dialogs, (std::vector<std::string>{"Save Workspace"}));
        EXPECT_FALSE(read_user_setting(nimbrel::default_workspace_on_exit_setting).has_value());

        running.boxes.dialog_answer = answer_with(QDialogButtonBox::Ok, false);
        EXPECT_TRUE(running.frame().close());
        EXPECT_TRUE(asked_for_a_file(running.boxes));
    }
    {
        app_fixture running({}, profile.path());
        running.boxes.dialog_answer = answer_with(QDialogButtonBox::Discard, true);
        EXPECT_TRUE(running.frame().close());
        EXPECT_FALSE(asked_for_a_file(running.boxes));
        EXPECT_EQ(read_user_setting(nimbrel::default_workspace_on_exit_setting), "discard");
    }
    {
        app_fixture running({}, profile.path());
        EXPECT_TRUE(running.frame().close());
        EXPECT_TRUE(running.boxes.dialogs.empty());
        EXPECT_FALSE(asked_for_a_file(running.boxes));
    }
}
