// The windowed debugger as a user starts it (offscreen): start-up with the installation data, the main
// window's tool bars, panes and title, connecting to the simulated board, run/stop/step enable states,
// the routing of every command of the table, and exit.
#include "app_fixture.h"

#include "frontend/about_box.h"
#include "frontend/command_table.h"
#include "frontend/help_viewer.h"
#include "frontend/output_window.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

using namespace nimbrel_test;
using nimbrel::command_effect;
namespace command_id = nimbrel::command_id;

namespace {

struct enables {
    bool run;
    bool step;
    bool stop;
    bool operator==(const enables&) const = default;
};

enables action_states(nimbrel::CMainFrame& frame) {
    return {frame.action(command_id::run)->isEnabled(), frame.action(command_id::step)->isEnabled(),
            frame.action(command_id::stop)->isEnabled()};
}

} // namespace

TEST(MainFrame, StartsWithTheDefaultWorkspaceToolBarsPanesAndOutputWindow) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started) << (fixture.boxes.shown.empty() ? "" : fixture.boxes.shown[0].text);
    nimbrel::CMainFrame& frame = fixture.frame();
    target_model* chip = fixture.app->workspace().current_target();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(frame.windowTitle().toStdString(), "nimbrel - DEFAULT.wsp - " + chip->chip_name);
    EXPECT_EQ(fixture.app->workspace().communication().comm_port, "SIM");

    ASSERT_NE(frame.tool_bar("File"), nullptr);
    EXPECT_TRUE(frame.tool_bar("File")->isVisible());
    EXPECT_EQ(frame.tool_bar("Debug")->actions().size(), 5);
    EXPECT_TRUE(frame.tool_bar("Debug")->isVisible());
    EXPECT_FALSE(frame.tool_bar("Default")->isVisible());
    for (QAction* button : frame.tool_bar("Debug")->actions()) {
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
        EXPECT_FALSE(button->toolTip().isEmpty());
    }
    EXPECT_EQ(frame.action(command_id::run)->statusTip(), "Run Program");
    EXPECT_EQ(frame.action(command_id::run)->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(frame.action(command_id::open)->shortcut(),
              QKeySequence::keyBindings(QKeySequence::Open).value(0));

    const char* panes[] = {"NOT CONNECTED", "TARGET ?", "STATUS=????????", "PC=????", "A=??", "X=??",
                           "C=?",           "Z=?",      "DSP=??",          "PSP=??"};
    for (int pane = 1; pane <= 10; ++pane) {
        EXPECT_EQ(frame.pane_text(pane).toStdString(), panes[pane - 1]);
    }
    QTabWidget* tabs = frame.output()->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Debug window");
    EXPECT_EQ(tabs->tabText(1), "Find");
    EXPECT_EQ(tabs->widget(0)->objectName(), "DebugCommunicationsWindow");
    EXPECT_EQ(tabs->widget(1)->objectName(), "FindWindow");
    EXPECT_EQ(frame.output()->windowTitle(), "Output Window");
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

TEST(MainFrame, ConnectsToTheSimulatedBoardAndRunsStopsAndSteps) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    fixture.settle();
    EXPECT_EQ(action_states(frame), (enables{false, false, false}));

    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    ASSERT_EQ(fixture.model().record().connect_phase, 4) << fixture.model().owner()->last_failure();
    EXPECT_EQ(frame.pane_text(1), "CONNECTED");
    EXPECT_EQ(frame.pane_text(2), "STOPPED");
    EXPECT_TRUE(frame.pane_text(3).startsWith("STATUS=")) << frame.pane_text(3).toStdString();
    EXPECT_FALSE(frame.pane_text(3).contains('?'));
    EXPECT_EQ(frame.pane_text(4), "PC=0000");
    EXPECT_EQ(action_states(frame), (enables{true, true, false}));

    // An endless loop at 0: INC A; JMP 0.
    const std::uint8_t loop[] = {0x21, 0x80, 0x00};
    ASSERT_TRUE(fixture.app->host().simulated_board()->write_memory('A', 0, loop));
    ASSERT_TRUE(frame.run_command(command_id::run));
    fixture.settle();
    EXPECT_EQ(action_states(frame), (enables{false, false, true}));
    EXPECT_EQ(frame.pane_text(2), "RUNNING");
    EXPECT_FALSE(frame.run_command(command_id::run)); // disabled while running

    ASSERT_TRUE(frame.run_command(command_id::stop));
    fixture.settle();
    EXPECT_EQ(action_states(frame), (enables{true, true, false}));
    EXPECT_EQ(frame.pane_text(2), "STOPPED (Stop)");

    fixture.model().set_register("PC", 0);
    fixture.settle();
    ASSERT_TRUE(frame.run_command(command_id::step_button));
    fixture.settle();
    EXPECT_EQ(frame.pane_text(4), "PC=0001");
    ASSERT_TRUE(frame.run_command(command_id::step));
    fixture.settle();
    EXPECT_EQ(frame.pane_text(4), "PC=0000"); // the jump back
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

// The status bar says in words why the target stopped by itself: a program run to its end shows the
// reason the board gives, not a status word to decode.
TEST(MainFrame, StatusBarSaysWhyTheTargetStopped) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    nimbrel::CMainFrame& frame = fixture.frame();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    struct stop_case {
        const char* name;
        std::vector<std::uint8_t> program; // at 0
        int breakpoint;                    // -1: none
        const char* shown;
    };
    const stop_case cases[] = {
        {"HALT", {0x21, 0x00}, -1, "STOPPED (HALT)"},
        {"undefined opcode", {0x21, 0x42}, -1, "STOPPED (undefined opcode)"},
        // INC A; INC A; JMP 0 with a breakpoint on the second INC.
        {"breakpoint", {0x21, 0x21, 0x80, 0x00}, 1, "STOPPED (breakpoint)"},
    };
    for (const stop_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(board->write_memory('A', 0, entry.program));
        fixture.model().reset();
        if (entry.breakpoint >= 0) {
            fixture.model().set_breakpoint(static_cast<std::uint32_t>(entry.breakpoint));
        }
        fixture.settle();
        ASSERT_TRUE(frame.run_command(command_id::run));
        EXPECT_TRUE(wait_for([&] {
            fixture.settle();
            return frame.pane_text(2) == entry.shown;
        })) << frame.pane_text(2).toStdString();
        if (entry.breakpoint >= 0) {
            fixture.model().clear_breakpoint(static_cast<std::uint32_t>(entry.breakpoint));
        }
    }
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

// The Debug window is the user's conversation with the engine: what the user types, with its output, and
// the faults the engine reports. The window's own reads at the connect, its refreshes, its run and stop
// and the status poll while the target runs stay out of it.
TEST(MainFrame, DebugWindowShowsTypedCommandsAndFaultsOnly) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    nimbrel::CMainFrame& frame = fixture.frame();
    nimbrel::debug_window& debug = *frame.output()->debug();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    const char* const noise[] = {"status reply",   "0000: 00",   "memory command status",
                                 "return connect", "status: 0x", "return run"};
    auto expect_quiet = [&](const char* when) {
        for (const char* text : noise) {
            EXPECT_FALSE(debug.toPlainText().contains(text)) << when << ": " << text << " in\n"
                                                             << debug.toPlainText().toStdString();
        }
    };
    expect_quiet("after the connect");

    // Running an endless loop (INC A; JMP 0) through several status polls, then stopping it.
    const std::uint8_t loop[] = {0x21, 0x80, 0x00};
    ASSERT_TRUE(board->write_memory('A', 0, loop));
    board->clear_frame_record();
    ASSERT_TRUE(frame.run_command(command_id::run));
    auto status_requests = [&] {
        int count = 0;
        for (const auto& request : board->frame_record()) {
            count += request == std::vector<std::uint8_t>{0x01};
        }
        return count;
    };
    ASSERT_TRUE(wait_for([&] { return status_requests() >= 4; }));
    ASSERT_TRUE(frame.run_command(command_id::stop));
    fixture.settle();
    expect_quiet("after run, polls and stop");

    // Typed commands are echoed and answered, each on lines of its own.
    fixture.model().send_batch("reg\nstatus");
    fixture.settle();
    QString shown = debug.toPlainText();
    EXPECT_TRUE(shown.contains(QRegularExpression("> reg\n.*status: 0x.. +A: 0x"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("> status\nstatus reply status ")) << shown.toStdString();
    // A result without its line end ("return break status 0") does not run into the next command.
    fixture.model().send_batch("break set 10\nreg");
    fixture.settle();
    shown = debug.toPlainText();
    EXPECT_TRUE(shown.contains("> break set 10\nreturn break status 0\n> reg\n")) << shown.toStdString();

    // A refresh whose first reply is lost reports it, though the refresh itself is quiet.
    board->add_fault(q8board::ReplyFault{q8board::ReplyFault::Kind::drop, 0});
    fixture.model().refresh();
    fixture.settle();
    EXPECT_TRUE(wait_for([&] { return debug.toPlainText().contains("no complete reply from the board"); }))
        << debug.toPlainText().toStdString();
    EXPECT_FALSE(debug.toPlainText().contains("0000: 00"));
}

// A command's output lines are drawn as a fault when its typed result failed, whatever they say; its echo,
// the other commands' output and the serial trace keep the plain style.
TEST(MainFrame, DebugWindowColoursAFailedCommandsOutputFromItsResult) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    nimbrel::debug_window& debug = *fixture.frame().output()->debug();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    // Whether the last kept line holding the text is drawn as a fault.
    auto fault_of = [&](const std::string& text) -> std::optional<bool> {
        const TextEdit::Textbuffer& lines = *debug.buffer();
        for (int index = lines.line_count() - 1; index >= 0; --index) {
            if (lines.line_text(index).find(text) != std::string::npos) {
                return debug.shows_fault(index);
            }
        }
        return std::nullopt;
    };

    fixture.model().send_batch("break set\nreg\nbreak set 10");
    fixture.settle();
    const std::pair<const char*, bool> typed[] = {
        {"> break set", false},
        {"break set: give one address", true},
        {"return break status -1", true},
        {"> reg", false},
        {"status: 0x", false},
        {"> break set 10", false},
        {"return break status 0", false},
    };
    for (const auto& [start, fault] : typed) {
        EXPECT_EQ(fault_of(start), std::optional<bool>(fault)) << start << " in\n"
                                                               << debug.toPlainText().toStdString();
    }

    // A quiet refresh whose reply is lost shows its fault in the fault style; the frames traced meanwhile
    // are not its output.
    fixture.model().send_batch("debug serial");
    fixture.settle();
    board->add_fault(q8board::ReplyFault{q8board::ReplyFault::Kind::drop, 0});
    fixture.model().refresh();
    ASSERT_TRUE(wait_for([&] { return fault_of("no complete reply").has_value(); }))
        << debug.toPlainText().toStdString();
    fixture.settle();
    EXPECT_EQ(fault_of("no complete reply"), std::optional<bool>(true));
    const TextEdit::Textbuffer& lines = *debug.buffer();
    int traced = 0;
    for (int index = 0; index < lines.line_count(); ++index) {
        if (lines.line_text(index).find(" > 1B ") != std::string::npos) {
            ++traced;
            EXPECT_FALSE(debug.shows_fault(index)) << lines.line_text(index);
        }
    }
    EXPECT_GT(traced, 0);
}

// "debug serial" typed into the Debug window traces every frame there, each on a line of its own, until
// it is typed again.
TEST(MainFrame, DebugSerialTracesFramesIntoTheDebugWindow) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    nimbrel::debug_window& debug = *fixture.frame().output()->debug();
    const QRegularExpression status_request("\n\\d+\\.\\d{6} > 1B 43 01 1B 45\n");
    const QRegularExpression status_reply("\n\\d+\\.\\d{6} < 1B 52 00 [0-9A-F ]+ 1B 45\n");
    fixture.model().send_batch("debug serial\nstatus");
    fixture.settle();
    QString shown = debug.toPlainText() + "\n";
    EXPECT_TRUE(shown.contains("> debug serial\ndebug set to 2\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(status_request)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(status_reply)) << shown.toStdString();

    fixture.model().send_batch("debug serial");
    fixture.settle();
    const qsizetype traced = (debug.toPlainText() + "\n").count(status_request);
    fixture.model().send_batch("status");
    fixture.settle();
    shown = debug.toPlainText() + "\n";
    EXPECT_TRUE(shown.contains("debug set to 0\n")) << shown.toStdString();
    EXPECT_EQ(shown.count(status_request), traced) << shown.toStdString();
}

TEST(MainFrame, RunStateWordsFollowTheStatusWord) {
    using nimbrel::emulator_status;
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x10840000, "RUNNING"},
        {0x10840001, "RUNNING"}, // a reason left from an earlier stop does not count while running
        {0x00040000, "STOPPED"},
        {0x00040001, "STOPPED (breakpoint)"},
        {0x00040002, "STOPPED (HALT)"},
        {0x00040003, "STOPPED (undefined opcode)"},
        {0x00040004, "STOPPED (Stop)"},
        {0x000400ff, "STOPPED"},
    };
    for (const auto& [word, shown] : cases) {
        EXPECT_EQ(emulator_status::run_state_text(word), shown) << std::hex << word;
    }
}

// Without a layout of its own the main window opens at a size that fits the screen, centred on it (the
// offscreen screen is smaller than the window's preferred 1280 x 860).
TEST(MainFrame, OpensAtASizeAndPlaceThatFitTheScreen) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.settle();
    const QRect available = fixture.frame().screen()->availableGeometry();
    const QRect placed = fixture.frame().geometry();
    EXPECT_TRUE(available.contains(placed)) << placed.width() << "x" << placed.height() << " on "
                                            << available.width() << "x" << available.height();
    EXPECT_GE(placed.width(), available.width() * 3 / 4);
    EXPECT_LE(std::abs(placed.center().x() - available.center().x()), 2);
    // Most of the height is for the listing and data windows, not the output window.
    EXPECT_GE(fixture.frame().mdi_area()->height(), fixture.frame().height() / 2);
    EXPECT_LE(fixture.frame().output()->height(), fixture.frame().height() / 3);
}

// The Window menu ends with the open windows; choosing one makes it the active window.
TEST(MainFrame, WindowMenuListsTheOpenWindows) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    auto* menu = frame.findChild<QMenu*>("WindowMenu");
    ASSERT_NE(menu, nullptr);
    auto listed = [&] {
        emit menu->aboutToShow();
        std::vector<std::string> texts;
        for (QAction* item : menu->actions()) {
            if (item->isCheckable()) {
                texts.push_back((item->isChecked() ? "* " : "") + item->text().toStdString());
            }
        }
        return texts;
    };
    EXPECT_EQ(listed(), std::vector<std::string>{});
    ASSERT_TRUE(frame.run_command(32851)); // Data Memory
    ASSERT_TRUE(frame.run_command(32854)); // CPU Registers
    EXPECT_EQ(listed(), (std::vector<std::string>{"&1 Data Memory", "* &2 CPU Registers"}));
    for (QAction* item : menu->actions()) {
        if (item->text() == "&1 Data Memory") {
            item->trigger();
        }
    }
    EXPECT_EQ(frame.mdi_area()->activeSubWindow()->windowTitle(), "Data Memory");
    EXPECT_EQ(listed(), (std::vector<std::string>{"* &1 Data Memory", "&2 CPU Registers"}));
    frame.mdi_area()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(listed(), std::vector<std::string>{});
}

// The tool-bar glyphs stand out from the tool bar on a light and on a dark palette (black glyphs vanish
// on a dark one).
TEST(MainFrame, ToolBarGlyphsShowOnLightAndDarkPalettes) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    const QPalette light = frame.palette();
    QPalette dark = light;
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
        dark.setColor(role, QColor(40, 40, 44));
    }
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        dark.setColor(role, QColor(225, 225, 225));
    }
    for (const QPalette& palette : {light, dark}) {
        frame.setPalette(palette);
        const int ground = frame.palette().color(QPalette::Window).lightness();
        SCOPED_TRACE(ground < 128 ? "dark" : "light");
        for (QAction* button : frame.tool_bar("Debug")->actions()) {
            QImage glyph = button->icon().pixmap(16, 16).toImage();
            int contrast = 0;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    QColor pixel = glyph.pixelColor(x, y);
                    if (pixel.alpha() > 160) {
                        contrast = std::max(contrast, std::abs(pixel.lightness() - ground));
                    }
                }
            }
            EXPECT_GE(contrast, 120) << button->text().toStdString();
        }
    }
}

// Every command of the table reaches its handler: the emulator commands reach the model (which, not
// connected, reports 0x6000), the disabled ones are refused, the rest are accepted.
TEST(MainFrame, EveryCommandOfTheTableIsRouted) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    // Every dialog ends with OK as it opened: the one of the connection then connects nothing.
    fixture.boxes.dialog_answer = [](QDialog&) { return int(QDialog::Accepted); };
    const std::set<command_effect> model_commands = {
        command_effect::refresh_all,    command_effect::reset,     command_effect::reset_io,
        command_effect::reset_emulator, command_effect::apply_all, command_effect::apply,
        command_effect::refresh};
    // Not connected and no window open: the target's commands and those of the active window refuse.
    const std::set<command_effect> refused = {command_effect::always_disabled,
                                              command_effect::run,
                                              command_effect::stop,
                                              command_effect::step,
                                              command_effect::step_over,
                                              command_effect::step_out,
                                              command_effect::close_window,
                                              command_effect::view_command,
                                              command_effect::disconnect,
                                              command_effect::reconnect};
    // Left out: Exit (its own test), Help (its own test), About (modal; checked below), Connect (its own
    // test).
    const std::set<command_effect> left_out = {command_effect::exit, command_effect::help,
                                               command_effect::about, command_effect::connect};
    for (const nimbrel::command_entry& entry : nimbrel::command_table()) {
        if (left_out.count(entry.effect)) {
            continue;
        }
        SCOPED_TRACE(entry.id);
        fixture.boxes.shown.clear();
        bool accepted = frame.run_command(entry.id);
        if (refused.count(entry.effect)) {
            EXPECT_FALSE(accepted);
            EXPECT_EQ(frame.routed_count(entry.id), 0);
            EXPECT_FALSE(frame.action(entry.id)->isEnabled());
            continue;
        }
        EXPECT_TRUE(accepted);
        EXPECT_EQ(frame.routed_count(entry.id), 1);
        if (model_commands.count(entry.effect)) {
            ASSERT_EQ(fixture.boxes.shown.size(), 1U);
            EXPECT_NE(fixture.boxes.shown[0].text.find("Emulator not connected run Run->Connect"),
                      std::string::npos);
        }
        if (entry.effect == command_effect::help) {
            ASSERT_EQ(fixture.boxes.shown.size(), 1U);
            EXPECT_NE(fixture.boxes.shown[0].text.find("docs/nimbrel.md"), std::string::npos);
        }
        if (entry.effect == command_effect::download) {
            // No program named: said before any connection is tried.
            ASSERT_EQ(fixture.boxes.shown.size(), 1U);
            EXPECT_EQ(fixture.boxes.shown[0].text, "No program file is named: nothing was downloaded.");
        }
        if (entry.effect == command_effect::open_listing || entry.effect == command_effect::program_file) {
            ASSERT_EQ(fixture.boxes.shown.size(), 1U);
            EXPECT_EQ(fixture.boxes.shown[0].text, "file");
        }
    }
    EXPECT_EQ(nimbrel::find_command(12345), nullptr);
    EXPECT_FALSE(frame.run_command(12345));
    // The status bar command ran once: the bar is hidden.
    EXPECT_TRUE(frame.statusBar()->isHidden());
}

TEST(MainFrame, ExitClosesTheWindowAndEndsTheThreadsInTime) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    ASSERT_TRUE(fixture.frame().run_command(command_id::exit));
    EXPECT_FALSE(fixture.frame().isVisible());
    EXPECT_TRUE(fixture.app->exit_instance());
    EXPECT_EQ(fixture.model().owner(), nullptr);
}

TEST(MainFrame, AboutBoxShowsTheBoardOnlyWhileConnected) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::about_lines before = nimbrel::about_texts(fixture.model());
    EXPECT_TRUE(before.debugger.startsWith("NIMBREL Version "));
    EXPECT_EQ(before.platform_board[0], "Not Connected");
    EXPECT_EQ(before.personality_board[0], "Not Connected");
    EXPECT_TRUE(before.trace_board.isEmpty());
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    nimbrel::about_lines after = nimbrel::about_texts(fixture.model());
    EXPECT_NE(after.platform_board[0], "Not Connected");
    EXPECT_TRUE(after.platform_board[1].startsWith("Version: "));
    EXPECT_TRUE(after.personality_board[0].startsWith("XR5207-P0"))
        << after.personality_board[0].toStdString();
    EXPECT_EQ(after.trace_board, "Not Installed");
}

// Only a first character "t" turns connecting at start-up on.
TEST(MainFrame, ConnectOnStartSettingConnectsRightAfterStartUp) {
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"yes", false}};
    for (const auto& [value, connects] : cases) {
        SCOPED_TRACE(value);
        app_fixture fixture([value = value] {
            QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
            settings.beginGroup(settings_group);
            settings.setValue("ConnectOnStart", value);
            settings.endGroup();
            settings.sync();
        });
        ASSERT_TRUE(fixture.started);
        EXPECT_EQ(fixture.app->user().connect_on_start, connects);
        bool connected =
            wait_for([&] { return fixture.model().is_connected(); }, std::chrono::seconds(connects ? 30 : 1));
        EXPECT_EQ(connected, connects);
    }
}

// The Debug window follows its end while lines arrive, stays where the user scrolled to otherwise (also
// while old lines leave the front), and File > Save Output writes its lines into a file.
TEST(MainFrame, DebugWindowFollowsItsEndAndSavesItsOutput) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    frame.resize(900, 700);
    frame.show();
    nimbrel::debug_window& debug = *frame.output()->debug();
    QScrollBar* bar = debug.verticalScrollBar();
    for (int line = 0; line < 300; ++line) {
        debug.append_output(QString("line %1\n").arg(line));
    }
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    debug.append_output("one more\n");
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    debug.append_output("while reading\n");
    EXPECT_EQ(bar->value(), reading);
    // Past the kept lines, old ones leave the front: the view moves with the lines it shows.
    QString many;
    for (int line = 0; line < 5000; ++line) {
        many += QString("more %1\n").arg(line);
    }
    debug.append_output(many);
    EXPECT_LT(bar->value(), bar->maximum());

    QTemporaryDir folder;
    const std::string path = folder.filePath("debug.txt").toStdString();
    fixture.boxes.file_answer = path;
    QAction* save = frame.findChild<QAction*>("SaveOutputAction");
    ASSERT_NE(save, nullptr);
    save->trigger();
    fixture.boxes.file_answer.reset();
    QFile saved(QString::fromStdString(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.endsWith("more 4999\n")) << text.right(40).toStdString();
    EXPECT_EQ(text.count('\n'), debug.toPlainText().count('\n') + 1);

    // A folder that does not exist: said, nothing written.
    fixture.boxes.shown.clear();
    fixture.boxes.file_answer = folder.filePath("none/debug.txt").toStdString();
    save->trigger();
    fixture.boxes.file_answer.reset();
    ASSERT_EQ(fixture.boxes.shown.size(), 2u);
    EXPECT_EQ(fixture.boxes.shown[1].caption, "Save Output");
    EXPECT_NE(fixture.boxes.shown[1].text.find("nothing was saved"), std::string::npos);
}

namespace {

// Where the link to `href` is drawn in the browser's viewport (an invalid point when there is none).
QPoint link_point(QTextBrowser& browser, const QString& href) {
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref() == href) {
                QTextCursor cursor(browser.document());
                cursor.setPosition(it.fragment().position() + 1);
                browser.setTextCursor(cursor);
                browser.ensureCursorVisible();
                return browser.cursorRect(cursor).center();
            }
        }
    }
    return {};
}

} // namespace

// Help > Help Topics (F1) shows the help pages built with the program in a window of the program's own;
// a link clicked there opens the other page, Back returns, and F1 again brings the same window forward.
TEST(MainFrame, HelpShowsTheHelpPagesAndTheirLinksWork) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    ASSERT_TRUE(QFileInfo::exists(nimbrel::help_contents_page()))
        << nimbrel::help_contents_page().toStdString();
    ASSERT_TRUE(frame.action(57667)->shortcut() == QKeySequence(QKeySequence::HelpContents));

    ASSERT_TRUE(frame.run_command(57667));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
    auto* viewer = frame.findChild<nimbrel::help_viewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(viewer->isModal());
    QTextBrowser& browser = *viewer->browser();
    EXPECT_EQ(browser.source().fileName(), "nimbrel.html");
    EXPECT_EQ(browser.documentTitle(), "nimbrel: the windowed debugger");
    EXPECT_EQ(viewer->windowTitle(), "nimbrel Help - nimbrel: the windowed debugger");
    // The page's first picture comes from beside it.
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl("nimbrel-main-window.png"))
                     .toByteArray()
                     .isEmpty());

    // A click on the link to the commands page opens it here.
    viewer->resize(900, 700);
    QApplication::processEvents();
    const QPoint at = link_point(browser, "commands.html");
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(wait_for([&] { return browser.source().fileName() == "commands.html"; }));
    EXPECT_EQ(browser.documentTitle(), "The console command language");
    EXPECT_TRUE(browser.isBackwardAvailable());
    browser.backward();
    EXPECT_EQ(browser.source().fileName(), "nimbrel.html");

    // F1 again: the same window, no second one.
    ASSERT_TRUE(frame.run_command(57667));
    EXPECT_EQ(frame.findChildren<nimbrel::help_viewer*>().size(), 1);
    EXPECT_TRUE(fixture.boxes.shown.empty());
    viewer->close();
    EXPECT_FALSE(viewer->isVisible());
}
