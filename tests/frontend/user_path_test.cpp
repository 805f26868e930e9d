// The user's whole path through the windowed debugger, as a user takes it: start on a fresh user profile,
// connect to the simulated board through the dialog, download a program assembled by marlox with its
// listing, set a breakpoint in the listing's gutter inside a loop, run to it, step, read what the program
// computed in the register and memory windows, edit a RAM byte and a register, run to the next hit,
// save the workspace, quit, and start again to find the same windows.
//
// With Q8_USER_PATH_SHOTS set to a folder, each step also leaves a picture of the screen there (the
// whole X screen when the test runs on a real display such as Xvfb, else the main window). With
// Q8_USER_PATH_PALETTE=dark the path is taken on a dark palette, as a desktop with a dark theme gives.
#include "app_fixture.h"

#include "engine/memory_map.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/start/first_start.h"
#include "frontend/start/start_page.h"
#include "frontend/views/call_stack_view.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/register_view.h"
#include "frontend/views/view_support.h"
#include "frontend/views/watch_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

constexpr int save_workspace_as = 43013;
constexpr int open_registers = 32854;
constexpr int open_data_memory = 32851;

// The debugger started as the program starts it, on a user profile that outlives one run.
struct session : app_fixture {
    explicit session(const QString& profile) : app_fixture({}, profile) {}

    template <typename View>
    std::vector<View*> views() {
        std::vector<View*> found;
        for (QMdiSubWindow* child : frame().mdi_area()->subWindowList(QMdiArea::CreationOrder)) {
            if (auto* view = dynamic_cast<View*>(child->widget())) {
                found.push_back(view);
            }
        }
        return found;
    }
    std::vector<std::string> window_titles() {
        std::vector<std::string> titles;
        for (QMdiSubWindow* child : frame().mdi_area()->subWindowList(QMdiArea::CreationOrder)) {
            titles.push_back(child->windowTitle().toStdString());
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    // The program counter as the front end last read it (the flags above bit 13 removed).
    int pc() { return model().registers().value("PC") & 0x3FFF; }
};

void take_shot(session& running, const std::string& name) {
    const char* folder = std::getenv("Q8_USER_PATH_SHOTS");
    if (!folder || !*folder) {
        return;
    }
    running.settle();
    QPixmap picture;
    if (QGuiApplication::platformName() == "xcb") {
        picture = QGuiApplication::primaryScreen()->grabWindow(0);
    } else {
        picture = running.frame().grab();
    }
    picture.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

int line_of(const nimbrel::CNimbrelView& view, const std::string& text) {
    const auto& buffer = view.doc().buffer();
    for (int index = 0; index < buffer.line_count(); ++index) {
        if (buffer.line_text(index).find(text) != std::string::npos) {
            return index;
        }
    }
    return -1;
}

void double_click_gutter(nimbrel::CNimbrelView& view, int line) {
    QPointF at(8, view.line_rect(line).center().y());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
}

// Opens the cell's editor, types the text and presses Enter, as the user does.
void type_into_cell(QAbstractItemView& view, int row, int column, const QString& text) {
    QModelIndex cell = view.model()->index(row, column);
    view.setCurrentIndex(cell);
    view.edit(cell);
    QApplication::processEvents();
    auto* editor = view.findChild<nimbrel::CInPlaceEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
}

std::string cell(QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

// Runs and waits until the target has stopped again and the front end has read the registers back.
bool run_to_stop(session& running, int command) {
    running.frame().run_command(command);
    return wait_for([&] {
        running.settle();
        return !running.model().running() && running.model().is_idle();
    });
}

} // namespace

// A dark palette of the kind a desktop's dark theme hands to the program.
void use_dark_palette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(225, 225, 225));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    dark.setColor(QPalette::Text, QColor(225, 225, 225));
    dark.setColor(QPalette::Button, QColor(50, 50, 54));
    dark.setColor(QPalette::ButtonText, QColor(225, 225, 225));
    dark.setColor(QPalette::Highlight, QColor(47, 101, 168));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    dark.setColor(QPalette::ToolTipText, QColor(225, 225, 225));
    dark.setColor(QPalette::Light, QColor(70, 70, 74));
    dark.setColor(QPalette::Midlight, QColor(60, 60, 64));
    dark.setColor(QPalette::Mid, QColor(40, 40, 44));
    dark.setColor(QPalette::Dark, QColor(25, 25, 28));
    dark.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    }
    QApplication::setPalette(dark);
}

TEST(UserPath, AssembleConnectDownloadBreakRunStepEditSaveAndComeBack) {
    application();
    if (const char* palette = std::getenv("Q8_USER_PATH_PALETTE");
        palette && std::string(palette) == "dark") {
        use_dark_palette();
    }
    QTemporaryDir profile;
    QTemporaryDir work;
    const std::filesystem::path folder = work.path().toStdString();
    std::filesystem::copy_file(Q8_SOURCE_DIR "/examples/counter.asm", folder / "counter.asm");
    QProcess marlox;
    marlox.setWorkingDirectory(work.path());
    marlox.start(Q8_BINARY_DIR "/bin/marlox", {"counter.asm"});
    ASSERT_TRUE(marlox.waitForFinished(30000));
    ASSERT_EQ(marlox.exitCode(), 0) << marlox.readAllStandardOutput().toStdString();
    const std::string program = (folder / "counter.rom").string();
    const std::string listing = (folder / "counter.lst").string();
    const std::string workspace = (folder / "counter.wsp").string();

    std::vector<std::string> windows_at_quit;
    {
        session first(profile.path());
        ASSERT_TRUE(first.started);
        first.frame().resize(1100, 800);
        // The engine has started (states 7, then 4 once it has run a command).
        ASSERT_TRUE(wait_for([&] {
            int state = first.model().record().engine_state;
            return state == 4 || state == 7;
        }));

        // Connect through the dialog (answered with OK; it closes once connected).
        ASSERT_TRUE(first.frame().run_command(command_id::connect));
        ASSERT_TRUE(wait_for([&] { return first.model().is_connected(); }))
            << first.model().owner()->last_failure();
        EXPECT_EQ(first.boxes.dialogs.back(), "Connect to target");
        take_shot(first, "1-connected");

        // Download: the user browses to the program; the dialog proposes its listing (the assembler's
        // counter.lst) at once, and the listing opens afterwards.
        std::string proposed;
        first.boxes.file_answer = program;
        first.boxes.dialog_answer = [&](QDialog& opened) {
            auto& dialog = dynamic_cast<nimbrel::DownloadDialog&>(opened);
            dialog.program_browse()->click();
            proposed = dialog.listing_file();
            return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
        };
        ASSERT_TRUE(first.frame().run_command(command_id::download));
        first.boxes.dialog_answer = nullptr;
        EXPECT_EQ(proposed, listing);
        first.settle();
        ASSERT_TRUE(wait_for([&] { return first.model().downloaded() && first.model().is_idle(); }));
        EXPECT_EQ(first.app->workspace().project().listing_file_name, listing);
        auto listings = first.views<nimbrel::CNimbrelView>();
        ASSERT_EQ(listings.size(), 1u);
        nimbrel::CNimbrelView& view = *listings.front();
        first.settle();

        // A breakpoint on the loop's first line after the call: the mark shows once the board has it.
        const int line = line_of(view, "mov     a, [count]");
        ASSERT_GE(line, 0);
        const auto* gutter = view.doc().buffer().line(line).gutter();
        ASSERT_NE(gutter, nullptr);
        double_click_gutter(view, line);
        ASSERT_TRUE(wait_for([&] {
            first.settle();
            return gutter->shown_breakpoint;
        }));
        const int breakpoint_address = gutter->address;
        EXPECT_EQ(first.model().breakpoints().addresses().count(breakpoint_address), 1u);

        // Run: the target stops at the breakpoint and the listing shows the PC mark there.
        ASSERT_TRUE(run_to_stop(first, command_id::run));
        EXPECT_EQ(first.pc(), breakpoint_address);
        EXPECT_TRUE(wait_for([&] { return gutter->shown_program_counter; }));
        take_shot(first, "2-stopped-at-breakpoint");

        // Step: one instruction on; A now holds the count of one call.
        ASSERT_TRUE(run_to_stop(first, command_id::step));
        EXPECT_NE(first.pc(), breakpoint_address);
        EXPECT_FALSE(gutter->shown_program_counter);

        ASSERT_TRUE(first.frame().run_command(open_registers));
        ASSERT_TRUE(first.frame().run_command(open_data_memory));
        first.frame().mdi_area()->tileSubWindows();
        first.settle();
        auto registers = first.views<nimbrel::registerview>();
        auto memories = first.views<nimbrel::HexView>();
        ASSERT_EQ(registers.size(), 1u);
        ASSERT_EQ(memories.size(), 1u);
        // Rows A, B, X, PC, PSP, DSP; RAM 00h is the count and 01h the number of calls.
        EXPECT_EQ(cell(*registers[0], 0, 1), "01");
        EXPECT_EQ(cell(*memories[0], 0, 1), "01");
        EXPECT_EQ(cell(*memories[0], 0, 2), "01");
        take_shot(first, "3-registers-and-memory");

        // Edit the count to 8 and X (which the program leaves alone) to 42h, then run to the next hit:
        // one more call makes the count 9 while the calls count 2; X keeps the edit.
        type_into_cell(*memories[0], 0, 1, "08");
        type_into_cell(*registers[0], 2, 1, "42");
        first.settle();
        ASSERT_TRUE(run_to_stop(first, command_id::run));
        EXPECT_EQ(first.pc(), breakpoint_address);
        EXPECT_EQ(cell(*memories[0], 0, 1), "09");
        EXPECT_EQ(cell(*memories[0], 0, 2), "02");
        EXPECT_EQ(cell(*registers[0], 2, 1), "42");
        // The listing is not the active window, yet it shows the line of the program counter.
        EXPECT_TRUE(gutter->shown_program_counter);
        EXPECT_TRUE(view.viewport()->rect().intersects(view.line_rect(line)));
        EXPECT_EQ(first.app->host().simulated_board()->read_memory('C', 0, 2),
                  (std::vector<std::uint8_t>{9, 2}));
        take_shot(first, "4-next-hit-after-edits");

        // Save the workspace under a name of the user's choice (typed without ".wsp"), then quit.
        first.boxes.file_answer = (folder / "counter").string();
        ASSERT_TRUE(first.frame().run_command(save_workspace_as));
        ASSERT_TRUE(std::filesystem::exists(workspace));
        windows_at_quit = first.window_titles();
    }
    EXPECT_EQ(windows_at_quit, (std::vector<std::string>{"CPU Registers", "Data Memory", "counter.lst"}));

    // Start again on the same profile: the last workspace opens with the same windows; the board does
    // not hold the program yet, and the listing says so and shows no program counter.
    session again(profile.path());
    ASSERT_TRUE(again.started);
    again.settle();
    std::vector<std::string> not_loaded = windows_at_quit;
    std::replace(not_loaded.begin(), not_loaded.end(), std::string("counter.lst"),
                 std::string("counter.lst (not the loaded program)"));
    EXPECT_EQ(again.window_titles(), not_loaded);
    EXPECT_NE(again.frame().windowTitle().indexOf("counter.wsp"), -1)
        << again.frame().windowTitle().toStdString();
    auto listings = again.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0]->doc().path_name(), listing);
    EXPECT_EQ(listings[0]->doc().buffer().get_pc(), -1);
    take_shot(again, "5-started-again");

    // Connect: the workspace's program is offered; Yes downloads it again with its listing.
    again.boxes.answer_yes = true;
    ASSERT_TRUE(again.frame().run_command(command_id::connect));
    ASSERT_TRUE(wait_for([&] {
        again.settle();
        return again.app->loaded_program() == program && again.model().is_idle();
    }));
    EXPECT_EQ(again.window_titles(), windows_at_quit);
    listings = again.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    const int start = line_of(*listings[0], "start:");
    ASSERT_GE(start, 0);
    EXPECT_TRUE(wait_for([&] {
        again.settle();
        return listings[0]->doc().buffer().line(start).gutter()->shown_program_counter;
    }));
    take_shot(again, "6-program-downloaded-again");
}

namespace {

// A key as the user presses it on the window that has the focus (shortcuts included).
void press_key(QWidget& widget, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&widget, code, modifiers);
    QApplication::processEvents();
}

// Waits until the engine has run what the key sent and the views show the stop.
bool after_key(session& running) {
    return wait_for([&] {
        running.settle();
        return running.model().is_idle() && !running.model().requests_pending();
    });
}

void click_line(nimbrel::CNimbrelView& view, int line) {
    QPointF at(200, view.line_rect(line).center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
}

} // namespace

// The debugging keys on counter.asm with its symbol file: F9 on the CALL, F5, F10 steps over the call,
// F5 and F11 go into bump (the Call Stack window shows the way back), Shift+F11 steps out, F9 clears the
// breakpoint and Ctrl+F10 runs to "done", where a watch on "count" shows the result.
TEST(UserPath, DebugWithKeysStepOverStepOutRunToCursorAndWatch) {
    application();
    QTemporaryDir profile;
    QTemporaryDir work;
    const std::filesystem::path folder = work.path().toStdString();
    std::filesystem::copy_file(Q8_SOURCE_DIR "/examples/counter.asm", folder / "counter.asm");
    QProcess marlox;
    marlox.setWorkingDirectory(work.path());
    marlox.start(Q8_BINARY_DIR "/bin/marlox", {"-s", "counter.asm"});
    ASSERT_TRUE(marlox.waitForFinished(30000));
    ASSERT_EQ(marlox.exitCode(), 0) << marlox.readAllStandardOutput().toStdString();
    ASSERT_TRUE(std::filesystem::exists(folder / "counter.sym"));
    const std::string program = (folder / "counter.rom").string();

    session running(profile.path());
    ASSERT_TRUE(running.started);
    running.frame().resize(1100, 800);
    running.frame().activateWindow();
    ASSERT_TRUE(running.connect());
    running.boxes.file_answer = program;
    running.boxes.dialog_answer = [&](QDialog& opened) {
        auto& dialog = dynamic_cast<nimbrel::DownloadDialog&>(opened);
        dialog.program_browse()->click();
        return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
    ASSERT_TRUE(running.frame().run_command(command_id::download));
    running.boxes.dialog_answer = nullptr;
    running.boxes.shown.clear(); // the browse question
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return running.model().downloaded() && running.model().is_idle() &&
               !running.model().record().debug().symbols()->symbols().empty();
    }));
    auto listings = running.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    nimbrel::CNimbrelView& view = *listings.front();
    auto symbol = [&](const char* name) {
        return static_cast<int>(*running.model().record().debug().symbols()->address_of(name));
    };
    const int call_line = line_of(view, "call    bump");
    ASSERT_GE(call_line, 0);

    // F9 on the CALL's line, F5: the target stops there. The keys go to the active window.
    running.frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&running.frame()));
    view.setFocus();
    click_line(view, call_line);
    press_key(view, Qt::Key_F9);
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return view.doc().buffer().line(call_line).gutter()->shown_breakpoint;
    }));
    press_key(view, Qt::Key_F5);
    ASSERT_TRUE(after_key(running));
    ASSERT_EQ(running.pc(), symbol("loop"));

    // F10: the whole of bump runs; the count is one.
    press_key(view, Qt::Key_F10);
    ASSERT_TRUE(after_key(running));
    EXPECT_EQ(running.pc(), symbol("loop") + 2);
    EXPECT_EQ(running.app->host().simulated_board()->read_memory('C', 0, 1), std::vector<std::uint8_t>{1});
    take_shot(running, "7-stepped-over-the-call");

    // F5 to the CALL again, F11 into bump; the Call Stack window shows where it returns to.
    press_key(view, Qt::Key_F5);
    ASSERT_TRUE(after_key(running));
    press_key(view, Qt::Key_F11);
    ASSERT_TRUE(after_key(running));
    EXPECT_EQ(running.pc(), symbol("bump"));
    ASSERT_TRUE(running.frame().run_command(command_id::call_stack_window));
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        auto stacks = running.views<nimbrel::callstackview>();
        return stacks.size() == 1 && stacks[0]->model()->rowCount() == 1 &&
               cell(*stacks[0], 0, 1) == "loop+2";
    }));
    running.frame().mdi_area()->tileSubWindows();
    take_shot(running, "8-stepped-into-bump");

    // Shift+F11 back out of bump, after the CALL.
    running.frame().mdi_area()->setActiveSubWindow(running.app->frames_of(view.doc()).front());
    view.setFocus();
    press_key(view, Qt::Key_F11, Qt::ShiftModifier);
    ASSERT_TRUE(after_key(running));
    EXPECT_EQ(running.pc(), symbol("loop") + 2);

    // F9 clears the breakpoint; Ctrl+F10 on "done" runs the loop to its end.
    click_line(view, call_line);
    press_key(view, Qt::Key_F9);
    ASSERT_TRUE(after_key(running));
    EXPECT_TRUE(running.model().breakpoints().addresses().empty());
    click_line(view, line_of(view, "done:"));
    press_key(view, Qt::Key_F10, Qt::ControlModifier);
    ASSERT_TRUE(after_key(running));
    EXPECT_EQ(running.pc(), symbol("done"));

    // A watch on the RAM byte "count" shows the result, 0Ah.
    ASSERT_TRUE(running.frame().run_command(command_id::watch_window));
    running.settle();
    auto watches = running.views<nimbrel::watchview>();
    ASSERT_EQ(watches.size(), 1u);
    type_into_cell(*watches[0], 0, 0, "count");
    running.settle();
    EXPECT_EQ(cell(*watches[0], 0, 3), "0x0A");
    // The disassembly beside them, at the PC.
    ASSERT_TRUE(running.frame().run_command(command_id::disassembly_window));
    running.settle();
    running.frame().mdi_area()->tileSubWindows();
    running.settle();
    ASSERT_TRUE(running.frame().run_command(command_id::find_pc));
    take_shot(running, "9-watch-and-call-stack");
    EXPECT_TRUE(running.boxes.shown.empty()) << running.boxes.shown[0].text;
}

// The first minute on a fresh profile: the demonstration is being debugged (listing open, PC on the first
// line, Watch showing count); with every window closed the start page says what to do, and one click on
// another example assembles, downloads and opens it.
TEST(UserPath, FirstStartDemonstrationThenAnExampleFromTheStartPage) {
    application();
    QTemporaryDir profile;
    session running(profile.path());
    ASSERT_TRUE(running.started);
    // The smallest screen the demonstration is laid out for, all of it on the picture.
    running.frame().setGeometry(0, 0, 1280, 800);
    ASSERT_TRUE(wait_for([&] {
        int state = running.model().record().engine_state;
        return state == 4 || state == 7;
    }));
    nimbrel::show_first_minute(*running.app, false);
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return running.views<nimbrel::watchview>().size() == 1 && running.model().is_idle();
    })) << (running.boxes.shown.empty() ? "" : running.boxes.shown.back().text);
    auto listings = running.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(running.pc(), 0);
    EXPECT_TRUE(wait_for([&] {
        running.settle();
        const auto* gutter = listings[0]->doc().buffer().line(line_of(*listings[0], "start:")).gutter();
        return gutter && gutter->shown_program_counter;
    }));
    auto* watch = running.views<nimbrel::watchview>()[0];
    EXPECT_EQ(cell(*watch, 0, 0), "count");
    EXPECT_EQ(cell(*watch, 0, 3), "0x00");
    take_shot(running, "a-first-start-demonstration");

    // Every window closed: the start page; a click on an example opens it.
    running.frame().mdi_area()->closeAllSubWindows();
    auto* page = running.frame().mdi_area()->viewport()->findChild<nimbrel::start_page*>("StartPage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return page->isVisible();
    }));
    take_shot(running, "b-start-page");
    page->follow("example:table");
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return running.views<nimbrel::CNimbrelView>().size() == 1 && running.model().is_idle() &&
               running.app->loaded_program().ends_with("/table.rom");
    })) << (running.boxes.shown.empty() ? "" : running.boxes.shown.back().text);
    EXPECT_FALSE(page->isVisible());
    take_shot(running, "c-example-from-the-start-page");
    EXPECT_TRUE(running.boxes.shown.empty()) << running.boxes.shown[0].text;
}

// Rebuild and download again, as a user edits a program: two NOPs are added above the loop, marlox
// assembles it again, Download sends the same program file once more, and the open listing is the new
// one at once: its lines, the PC on the first line, and a run that ends on the HALT line of the new text.
TEST(UserPath, RebuildAddCodeAssembleAgainAndDownloadAgain) {
    application();
    QTemporaryDir profile;
    QTemporaryDir work;
    const std::filesystem::path folder = work.path().toStdString();
    std::filesystem::copy_file(Q8_SOURCE_DIR "/examples/counter.asm", folder / "counter.asm");
    auto assemble = [&] {
        QProcess marlox;
        marlox.setWorkingDirectory(work.path());
        marlox.start(Q8_BINARY_DIR "/bin/marlox", {"-s", "counter.asm"});
        return marlox.waitForFinished(30000) && marlox.exitCode() == 0;
    };
    ASSERT_TRUE(assemble());
    const std::string program = (folder / "counter.rom").string();

    session running(profile.path());
    ASSERT_TRUE(running.started);
    running.frame().setGeometry(0, 0, 1280, 860);
    ASSERT_TRUE(running.connect());
    auto download = [&] {
        running.boxes.file_answer = program;
        running.boxes.dialog_answer = [&](QDialog& opened) {
            auto& dialog = dynamic_cast<nimbrel::DownloadDialog&>(opened);
            dialog.program_browse()->click();
            return follow_dialog(dialog, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
        };
        const bool sent = running.frame().run_command(command_id::download);
        running.boxes.dialog_answer = nullptr;
        running.boxes.shown.clear(); // the browse question
        return sent && wait_for([&] {
                   running.settle();
                   return running.model().downloaded() && running.model().is_idle() &&
                          running.app->loaded_program() == program;
               });
    };
    ASSERT_TRUE(download());
    auto listings = running.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(line_of(*listings[0], "nop"), -1);
    const int first_halt = line_of(*listings[0], "done:   halt");

    // The user adds two NOPs before the loop and assembles again.
    std::string source;
    {
        std::ifstream in(folder / "counter.asm");
        source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string loop = "loop:   call    bump";
    ASSERT_NE(source.find(loop), std::string::npos);
    source.insert(source.find(loop), "        nop\n        nop\n");
    std::ofstream(folder / "counter.asm", std::ios::binary) << source;
    ASSERT_TRUE(assemble());

    // Download again: the same window shows the new listing, the PC on the first line.
    ASSERT_TRUE(download());
    listings = running.views<nimbrel::CNimbrelView>();
    ASSERT_EQ(listings.size(), 1u);
    nimbrel::CNimbrelView& view = *listings[0];
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return line_of(view, "nop") >= 0;
    }));
    EXPECT_EQ(line_of(view, "done:   halt"), first_halt + 2);
    EXPECT_EQ(running.pc(), 0);
    const auto* start = view.doc().buffer().line(line_of(view, "start:")).gutter();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(wait_for([&] {
        running.settle();
        return start->shown_program_counter;
    }));
    take_shot(running, "d-rebuilt-and-downloaded");

    // Run: the new program ends on its HALT, which the listing marks, with the count the program makes.
    ASSERT_TRUE(run_to_stop(running, command_id::run));
    const auto* halt = view.doc().buffer().line(line_of(view, "done:   halt")).gutter();
    ASSERT_NE(halt, nullptr);
    EXPECT_TRUE(wait_for([&] {
        running.settle();
        return halt->shown_program_counter;
    }));
    EXPECT_EQ(running.app->host().simulated_board()->read_memory('C', 0, 2),
              (std::vector<std::uint8_t>{10, 10}));
    take_shot(running, "e-new-program-stopped-at-halt");
    EXPECT_TRUE(running.boxes.shown.empty()) << running.boxes.shown[0].text;
}
