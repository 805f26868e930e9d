// The debugging windows in the running debugger on the simulated board, with examples/counter.asm
// assembled by marlox and downloaded: the listing's caret line and keys, F9, Find and Go to, the
// context menus, Step Over / Step Out / Run to Cursor, the breakpoint window's Set, Clear and Disable,
// the Watch window, the Disassembly and Call Stack windows, PC as label+offset, the step counter, and
// the new windows and lists kept in the workspace.
#include "app_fixture.h"

#include "engine/memory_map.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/listing/find_bar.h"
#include "frontend/views/breakpoint_view.h"
#include "frontend/views/call_stack_view.h"
#include "frontend/views/debug_actions.h"
#include "frontend/views/debug_session.h"
#include "frontend/views/disassembly_view.h"
#include "frontend/views/register_view.h"
#include "frontend/views/view_support.h"
#include "frontend/views/watch_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <QStatusBar>

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

// The debugger connected to SIM with counter.asm assembled, downloaded and its listing open.
struct counter_session : app_fixture {
    // Each setup step returns early on failure and leaves ready false, so a test that asserts
    // ready stops there. The order matters: the source is copied into the scratch folder, marlox
    // assembles it there, the board is connected, the program is downloaded, the application
    // learns the program and its listing, and only then is the listing window opened.
    counter_session() {
        // If the application fixture did not start, nothing is copied, assembled or connected.
        if (!started) {
            return;
        }
        const std::filesystem::path folder = work.path().toStdString();
        // The source is copied into the fixture's own temporary folder, so marlox runs there and
        // the program and listing paths below point into that folder.
        std::filesystem::copy_file(Q8_SOURCE_DIR "/examples/counter.asm", folder / "counter.asm");
        QProcess marlox;
        marlox.setWorkingDirectory(work.path());
        marlox.start(Q8_BINARY_DIR "/bin/marlox", {"counter.asm"});
        // Waits at most 30000 ms for marlox; a timeout or a non-zero exit code leaves program
        // empty and ready false.
        if (!marlox.waitForFinished(30000) || marlox.exitCode() != 0) {
            return;
        }
        // Both paths are built from the input's name with the .rom and .lst endings; nothing here
        // checks the files exist, but ready needs both a listing view and a finished download.
        program = (folder / "counter.rom").string();
        listing_path = (folder / "counter.lst").string();
        // connect() comes from app_fixture; when it reports failure, nothing is downloaded.
        if (!connect()) {
            return;
        }
        model().set_program_file(program);
        model().download();
        // The program and its listing are passed to the application before the listing window is
        // opened below.
        app->set_loaded_program(program, listing_path);
        settle();
        // The window is opened by the "text_template" name on the listing file; if it is missing,
        // or its widget is not a CNimbrelView, the cast yields nullptr and ready stays false.
        QMdiSubWindow* shown = app->open_named_window("text_template", listing_path);
        listing = shown ? dynamic_cast<nimbrel::CNimbrelView*>(shown->widget()) : nullptr;
        if (shown) {
            // The window gets a fixed size, so tests that click at x = 200 and check line
            // rectangles against the viewport work with known geometry.
            shown->resize(760, 520);
        }
        settle();
        // ready is the one flag tests check: it needs both the listing view and the model's
        // downloaded state.
        ready = listing != nullptr && model().downloaded();
    }

    // Only the low 14 bits of PC are kept, so a register value of 0x4005 compares as 0x0005
    // against symbol addresses.
    int pc() { return model().registers().value("PC") & 0x3FFF; }
    // An unknown name gives 0xFFFFFFFF rather than failing here, so a missing symbol shows up as a
    // failed comparison in the test.
    std::uint32_t symbol(const std::string& name) {
        auto address = model().record().debug().symbols()->address_of(name);
        return address ? *address : 0xFFFFFFFF;
    }
    // Returns the first listing line containing the text, compared exactly (spacing and case
    // included), or -1 when no line has it; tests match instruction lines such as "call    bump"
    // by their listing spacing.
    int line_with(const std::string& text) {
        const auto& buffer = listing->doc().buffer();
        for (int index = 0; index < buffer.line_count(); ++index) {
            if (buffer.line_text(index).find(text) != std::string::npos) {
                return index;
            }
        }
        return -1;
    }
    // Carries out the command and waits until the engine has run it and the views were refreshed.
    bool command(int id) {
        // False means the frame refused the command, and then nothing is waited for.
        if (!frame().run_command(id)) {
            return false;
        }
        settle();
        // settle() runs inside the predicate so queued events keep being processed while waiting;
        // the result is wait_for's, so a model that never goes idle makes command() false.
        return wait_for([&] {
            settle();
            return model().is_idle();
        });
    }
    // Runs a window command and returns the active sub-window's widget as View, or nullptr if the
    // command was refused, no sub-window is active, or the active widget is of another type; it
    // relies on the command making its window active.
    template <typename View>
    View* open(int id) {
        if (!frame().run_command(id)) {
            return nullptr;
        }
        settle();
        QMdiSubWindow* active = frame().mdi_area()->activeSubWindow();
        return active ? dynamic_cast<View*>(active->widget()) : nullptr;
    }
    // Reads one byte from space 'C' of the simulated board itself rather than through the model;
    // at(0) throws if the read returns nothing.
    std::uint8_t ram(std::uint32_t address) {
        return app->host().simulated_board()->read_memory('C', address, 1).at(0);
    }

    // Holds the copied source and marlox's outputs; the folder and its contents are removed with
    // the fixture.
    QTemporaryDir work;
    std::string program;
    std::string listing_path;
    // Stays nullptr until the listing window opens; a test that closes that window sets it back to
    // nullptr.
    nimbrel::CNimbrelView* listing = nullptr;
    bool ready = false;
};

// Sends only a key press, no release, and delivers it at once through sendEvent.
void key(QWidget& widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(&widget, &press);
}

// Texts are returned as written, with their & mnemonics; separators are skipped, and with
// enabled_only the disabled actions are left out too.
std::vector<std::string> menu_entries(QMenu& menu, bool enabled_only) {
    std::vector<std::string> entries;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && (!enabled_only || action->isEnabled())) {
            entries.push_back(action->text().toStdString());
        }
    }
    return entries;
}

// The context-menu event goes to the viewport at viewport coordinates, with the global position
// mapped from them; callers hide the menu it opens and then read its actions.
void right_click(QAbstractScrollArea& view, QPoint at) {
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &click);
}

// Reads a cell's display text straight from the view's model.
std::string cell(QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

// Selects the cell, opens its editor, and processes events so the in-place editor exists before it
// is found; the text is committed with Return, and events are processed again so the model sees
// the new value.
void type_into_cell(QAbstractItemView& view, int row, int column, const QString& text) {
    QModelIndex index = view.model()->index(row, column);
    view.setCurrentIndex(index);
    view.edit(index);
    QApplication::processEvents();
    auto* editor = view.findChild<nimbrel::CInPlaceEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
}

// The mark painted in a line's gutter cell: a filled red dot (red in the middle), a hollow ring (red
// around a middle that is not) or no red at all.
enum class mark { none, dot, ring };
// Grabs the viewport and counts reddish pixels in the line's gutter cell, whose width is
// gutter_cell_size and height line_height. A pixel is reddish when red exceeds 140 and beats green
// and blue by more than 40 each: (200, 80, 80) counts, (150, 120, 110) does not, since 150 − 120
// is only 30.
mark painted_mark(TextEdit::text_area& view, int line) {
    QImage shown = view.viewport()->grab().toImage();
    const QRect cell(0, view.line_rect(line).top(), TextEdit::gutter_cell_size, view.line_height());
    auto reddish = [&](int x, int y) {
        QColor colour = shown.pixelColor(x, y);
        return colour.red() > 140 && colour.red() - colour.green() > 40 && colour.red() - colour.blue() > 40;
    };
    int red = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            red += reddish(x, y) ? 1 : 0;
        }
    }
    // With fewer than 8 reddish pixels the cell counts as unmarked; otherwise the centre pixel
    // decides between dot and ring.
    if (red < 8) {
        return mark::none;
    }
    return reddish(cell.center().x(), cell.center().y()) ? mark::dot : mark::ring;
}

} // namespace

// set_disabled_text takes hex words with or without 0x. "zz" and 0x1000000 are not kept, and the
// set is sorted, so "1f" comes before 0x0020. disabled_text then writes each address back as 0x
// plus four hex digits in that order.
TEST(DebugSession, ListsReadBackWhatTheyWriteAndSkipWhatTheyCannotRead) {
    nimbrel::debug_session session;
    session.set_disabled_text("0x0014 zz 0x0020 0x1000000 1f");
    EXPECT_EQ(session.disabled_breakpoints(), (std::set<std::uint32_t>{0x14, 0x1f, 0x20}));
    EXPECT_EQ(session.disabled_text(), "0x0014 0x001f 0x0020");

    using nimbrel::watch_entry;
    using nimbrel::watch_format;
    using nimbrel::watch_width;
    // A watch is written as name|width|format. The widths accepted here are byte and word, and the
    // formats hex, decimal and char; "char" reads as watch_format::character. An empty name, an
    // unknown width or format, or missing fields gives nullopt.
    const std::pair<const char*, std::optional<watch_entry>> cases[] = {
        {"count|byte|hex", watch_entry{"count", watch_width::byte, watch_format::hex}},
        {"calls+1|word|decimal", watch_entry{"calls+1", watch_width::word, watch_format::decimal}},
        {"0x20|byte|char", watch_entry{"0x20", watch_width::byte, watch_format::character}},
        {"count|long|hex", std::nullopt},
        {"count|byte|octal", std::nullopt},
        {"|byte|hex", std::nullopt},
        {"count", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nimbrel::debug_session::parse_watch(text), expected);
        // Only parsed entries are written back, and they must give exactly the text they came
        // from.
        if (expected) {
            EXPECT_EQ(nimbrel::debug_session::watch_text(*expected), text);
        }
    }
}

TEST(DebugWindows, ListingCaretMovesByKeysAndClicksAndF9TogglesTheBreakpointOfItsLine) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    nimbrel::CNimbrelView& view = *fixture.listing;
    // F9 is the toggle-breakpoint shortcut.
    EXPECT_EQ(fixture.frame().action(command_id::toggle_breakpoint)->shortcut(), QKeySequence(Qt::Key_F9));
    view.setFocus();
    view.set_caret_line(0);
    key(view, Qt::Key_Down);
    key(view, Qt::Key_Down);
    EXPECT_EQ(view.caret_line(), 2);
    key(view, Qt::Key_Up);
    EXPECT_EQ(view.caret_line(), 1);
    key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.caret_line(), view.doc().buffer().line_count() - 1);
    // Page Up from the last line must move the caret more than five lines up.
    key(view, Qt::Key_PageUp);
    EXPECT_LT(view.caret_line(), view.doc().buffer().line_count() - 5);
    // The caret line stays in view.
    EXPECT_TRUE(view.viewport()->rect().intersects(view.line_rect(view.caret_line())));
    key(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.caret_line(), 0);

    // A comment line has no address: F9 and Ctrl+F10 there say so in the status bar and do nothing.
    fixture.frame().update_command_ui();
    for (int id : {command_id::toggle_breakpoint, command_id::run_to_cursor}) {
        fixture.frame().statusBar()->clearMessage();
        ASSERT_TRUE(fixture.command(id));
        EXPECT_TRUE(fixture.frame().statusBar()->currentMessage().startsWith("Line 1 holds no code"))
            << fixture.frame().statusBar()->currentMessage().toStdString();
    }
    fixture.settle();
    // Neither command left a breakpoint, and Run to Cursor did not start the board.
    EXPECT_TRUE(fixture.model().breakpoints().addresses().empty());
    EXPECT_FALSE(fixture.model().running());
    const int call_line = fixture.line_with("call    bump");
    ASSERT_GE(call_line, 0);
    // The click lands at x = 200, past the gutter, on the vertical centre of the CALL line, and
    // the caret follows it.
    QPoint inside(200, view.line_rect(call_line).center().y());
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(inside),
                      view.viewport()->mapToGlobal(QPointF(inside)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &click);
    EXPECT_EQ(view.caret_line(), call_line);
    const std::uint32_t loop = fixture.symbol("loop");
    // The CALL line carries the address of the label loop, so a breakpoint set from it lands on
    // loop.
    ASSERT_EQ(view.caret_address(), std::optional<std::uint32_t>(loop));

    // The first toggle sets the breakpoint in the model and marks the line's gutter; the second
    // clears it, after which the board's 'B' byte at loop reads 0.
    ASSERT_TRUE(fixture.command(command_id::toggle_breakpoint));
    EXPECT_EQ(fixture.model().breakpoints().addresses(), std::set<std::uint32_t>{loop});
    EXPECT_TRUE(view.doc().buffer().line(call_line).gutter()->shown_breakpoint);
    ASSERT_TRUE(fixture.command(command_id::toggle_breakpoint));
    EXPECT_TRUE(fixture.model().breakpoints().addresses().empty());
    EXPECT_EQ(fixture.app->host().simulated_board()->read_memory('B', loop, 1), std::vector<std::uint8_t>{0});
}

TEST(DebugWindows, FindAndGoToMoveTheCaretAndSayWhenNothingMatches) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    nimbrel::CNimbrelView& view = *fixture.listing;
    // Find acts on the active window, so the listing's sub-window is made active first.
    fixture.frame().mdi_area()->setActiveSubWindow(fixture.frame().mdi_area()->subWindowList().front());
    ASSERT_TRUE(fixture.frame().run_command(command_id::find));
    nimbrel::find_bar* bar = view.search_bar();
    ASSERT_TRUE(bar->isVisible());
    // Passes either when the field has focus or when no widget has focus at all.
    EXPECT_TRUE(bar->field()->hasFocus() || !QApplication::focusWidget());
    // The bar takes room below the text rather than covering its last line.
    EXPECT_LE(view.viewport()->geometry().bottom(), bar->geometry().top());

    // Typed in upper case, the text still finds "done:   halt", so Find matches regardless of
    // case; an empty answer means a match was found.
    bar->field()->setText("DONE:   halt");
    key(*bar->field(), Qt::Key_Return);
    const int done_line = fixture.line_with("done:");
    EXPECT_EQ(view.caret_line(), done_line);
    EXPECT_EQ(bar->answer(), "");
    // The match itself is marked, not only its line.
    EXPECT_EQ(view.match_line(), done_line);
    EXPECT_EQ(view.match_column(),
              static_cast<int>(view.doc().buffer().line_text(done_line).find("done:   halt")));
    // Shift+Enter searches backwards, wrapping around.
    bar->field()->setText("mov     psp");
    key(*bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.caret_line(), fixture.line_with("mov     psp"));
    // A failed search answers "not found" and leaves the caret where the previous search put it.
    bar->field()->setText("no such text");
    key(*bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->answer(), "not found");
    EXPECT_EQ(view.caret_line(), fixture.line_with("mov     psp"));

    // Go to: a label, a label with an offset, a number, then what names nothing.
    ASSERT_TRUE(fixture.frame().run_command(command_id::go_to));
    EXPECT_EQ(bar->current_mode(), nimbrel::find_bar::mode::go_to);
    const struct {
        const char* typed;
        int line;
        const char* answer;
    } cases[] = {
        {"bump", fixture.line_with("bump:   push"), ""},
        {"loop+2", fixture.line_with("mov     a, [count]"), ""},
        {"0", fixture.line_with("start:"), ""},
        {"nowhere", -1, "names no address"},
        {"3000h", -1, "3000h is not shown here"},
    };
    for (const auto& [typed, line, answer] : cases) {
        SCOPED_TRACE(typed);
        const int before = view.caret_line();
        bar->field()->setText(typed);
        key(*bar->field(), Qt::Key_Return);
        EXPECT_EQ(bar->answer().toStdString(), answer);
        EXPECT_EQ(view.caret_line(), line < 0 ? before : line);
    }
    // Escape hides the bar.
    key(*bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

TEST(DebugWindows, ListingContextMenuOffersTheLineCommands) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    nimbrel::CNimbrelView& view = *fixture.listing;
    const int call_line = fixture.line_with("call    bump");
    // The menu is hidden straight after opening so it does not stay up; its actions can still be
    // read.
    right_click(view, QPoint(200, view.line_rect(call_line).center().y()));
    ASSERT_NE(view.context_menu(), nullptr);
    view.context_menu()->hide();
    EXPECT_EQ(menu_entries(*view.context_menu(), false),
              (std::vector<std::string>{"Toggle &Breakpoint", "Run &To Cursor", "&Find...", "&Go to Address...",
                                        "Find PC"}));
    // On an instruction line while stopped, every command acts.
    EXPECT_EQ(menu_entries(*view.context_menu(), true).size(), 5u);
    // The right click also moved the caret to the clicked line.
    EXPECT_EQ(view.caret_line(), call_line);
}

TEST(DebugWindows, StepOverStepOutAndRunToCursorStopWhereTheUserExpects) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    nimbrel::CNimbrelView& view = *fixture.listing;
    const std::uint32_t loop = fixture.symbol("loop");
    const std::uint32_t bump = fixture.symbol("bump");
    const std::uint32_t done = fixture.symbol("done");
    const std::uint32_t count = fixture.symbol("count");
    // The return point is taken as loop + 2, the address right after the CALL at loop.
    const int after_call = static_cast<int>(fixture.symbol("loop")) + 2;
    EXPECT_EQ(fixture.frame().action(command_id::step_over)->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(fixture.frame().action(command_id::step)->shortcut(), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(fixture.frame().action(command_id::step_out)->shortcut(),
              QKeySequence(Qt::SHIFT | Qt::Key_F11));
    EXPECT_EQ(fixture.frame().action(command_id::run_to_cursor)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_F10));

    // Run to the CALL; F10 runs the whole subroutine: the next line, the count one higher.
    view.set_caret_line(fixture.line_with("call    bump"));
    // The breakpoint goes on the CALL line, at loop, so each Run below stops there.
    ASSERT_TRUE(fixture.command(command_id::toggle_breakpoint));
    ASSERT_TRUE(fixture.command(command_id::run));
    ASSERT_EQ(fixture.pc(), static_cast<int>(loop));
    // Step Over runs the whole of bump: the PC lands after the CALL and count rises from 0 to 1.
    ASSERT_TRUE(fixture.command(command_id::step_over));
    EXPECT_EQ(fixture.pc(), after_call);
    EXPECT_EQ(fixture.ram(count), 1);

    // Next time round: F11 goes into bump, Shift+F11 comes back out after the CALL.
    ASSERT_TRUE(fixture.command(command_id::run));
    ASSERT_EQ(fixture.pc(), static_cast<int>(loop));
    ASSERT_TRUE(fixture.command(command_id::step));
    EXPECT_EQ(fixture.pc(), static_cast<int>(bump));
    // One instruction stepped since the run, and on SIM the cycles of the CALL.
    EXPECT_TRUE(wait_for([&] {
        fixture.frame().update_status_panes();
        return fixture.frame().pane_text(11).startsWith("STEPS=1 CYCLES=");
    })) << fixture.frame().pane_text(11).toStdString();
    EXPECT_GT(fixture.model().record().debug().cycles_executed(), 0u);
    // Step Out finishes bump and returns after the CALL; count is 2, because bump has now run
    // twice.
    ASSERT_TRUE(fixture.command(command_id::step_out));
    EXPECT_EQ(fixture.pc(), after_call);
    EXPECT_EQ(fixture.ram(count), 2);

    // Run to Cursor on "done": the breakpoint on the way stops it first; without it the loop ends.
    view.set_caret_line(fixture.line_with("done:"));
    fixture.frame().update_command_ui();
    ASSERT_TRUE(fixture.frame().action(command_id::run_to_cursor)->isEnabled());
    // The breakpoint at loop stops Run to Cursor first. Afterwards loop is still the only listed
    // breakpoint, so the cursor's target is not kept as a breakpoint.
    ASSERT_TRUE(fixture.command(command_id::run_to_cursor));
    EXPECT_EQ(fixture.pc(), static_cast<int>(loop));
    EXPECT_EQ(fixture.model().breakpoints().addresses(), std::set<std::uint32_t>{loop});
    fixture.model().clear_breakpoint(loop);
    fixture.settle();
    // With loop cleared the loop runs to its end: the PC reaches done and count is 10.
    ASSERT_TRUE(fixture.command(command_id::run_to_cursor));
    EXPECT_EQ(fixture.pc(), static_cast<int>(done));
    EXPECT_EQ(fixture.ram(count), 10);
    // The streamed message is evaluated only when the check fails, that is when shown is
    // non-empty, so indexing [0] is reached only then.
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

TEST(DebugWindows, BreakpointWindowSetsClearsAndDisablesAndKeepsDisabledOnesListed) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    const std::uint32_t loop = fixture.symbol("loop");
    const std::uint32_t bump = fixture.symbol("bump");
    // The breakpoint window opens by its numeric command id.
    auto* view = fixture.open<nimbrel::BREAKPOINTView>(32859);
    ASSERT_NE(view, nullptr);
    fixture.model().set_breakpoint(loop);
    fixture.model().set_breakpoint(bump);
    fixture.settle();
    auto& rows = dynamic_cast<nimbrel::breakpointmodel&>(*view->model());
    // Rows follow the order the breakpoints were set, and column 2 names the address by its label.
    ASSERT_EQ(rows.addresses(), (std::vector<std::uint32_t>{loop, bump}));
    EXPECT_EQ(cell(*view, 0, 2), "loop");
    // A non-zero byte in the board's 'B' space at an address is taken as a breakpoint set on the
    // board.
    auto board_flag = [&](std::uint32_t address) {
        return fixture.app->host().simulated_board()->read_memory('B', address, 1).at(0) != 0;
    };
    // Right-clicks the centre of the row's first cell, hides the menu, and returns only its
    // enabled entries.
    auto menu_on = [&](int row) {
        right_click(*view, view->visualRect(view->model()->index(row, 0)).center());
        view->context_menu()->hide();
        return menu_entries(*view->context_menu(), true);
    };
    // Triggers every action with exactly this text, then lets the model and views catch up.
    auto choose = [&](const char* text) {
        for (QAction* action : view->context_menu()->actions()) {
            if (action->text() == text) {
                action->trigger();
            }
        }
        fixture.settle();
    };
    using entries = std::vector<std::string>;

    // An enabled row offers Clear and Disable. Disabling takes the breakpoint off the board but
    // keeps its row, marked "disabled", and the session records the address.
    EXPECT_EQ(menu_on(0), (entries{"Clear Breakpoint", "Disable Breakpoint"}));
    choose("Disable Breakpoint");
    EXPECT_FALSE(board_flag(loop));
    EXPECT_EQ(rows.addresses(), (std::vector<std::uint32_t>{loop, bump}));
    EXPECT_EQ(cell(*view, 0, 1), "disabled");
    EXPECT_EQ(fixture.app->session().disabled_breakpoints(), std::set<std::uint32_t>{loop});
    // The listing shows no breakpoint where it is disabled.
    EXPECT_FALSE(
        fixture.listing->doc().buffer().line(fixture.line_with("call    bump")).gutter()->shown_breakpoint);

    // A disabled row offers Set instead of Disable; Set puts it back on the board and empties the
    // session's disabled set.
    EXPECT_EQ(menu_on(0), (entries{"Set Breakpoint", "Clear Breakpoint"}));
    choose("Set Breakpoint");
    EXPECT_TRUE(board_flag(loop));
    EXPECT_EQ(cell(*view, 0, 1), "enabled");
    EXPECT_TRUE(fixture.app->session().disabled_breakpoints().empty());

    // Row 1 is bump; clearing it removes its row entirely.
    menu_on(1);
    choose("Clear Breakpoint");
    EXPECT_FALSE(board_flag(bump));
    EXPECT_EQ(rows.addresses(), (std::vector<std::uint32_t>{loop}));

    // Set on the empty row opens its editor for a new address, which may be a name.
    EXPECT_EQ(menu_on(1), (entries{"Set Breakpoint"}));
    choose("Set Breakpoint");
    auto* editor = view->findChild<nimbrel::CInPlaceEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("bump+1");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    fixture.settle();
    EXPECT_TRUE(board_flag(bump + 1));
    menu_on(1);
    choose("Clear Breakpoint");
    EXPECT_EQ(rows.addresses(), (std::vector<std::uint32_t>{loop}));

    // F9 on a disabled breakpoint's line forgets it.
    menu_on(0);
    choose("Disable Breakpoint");
    fixture.listing->set_caret_line(fixture.line_with("call    bump"));
    fixture.frame().mdi_area()->setActiveSubWindow(fixture.app->frames_of(fixture.listing->doc()).front());
    ASSERT_TRUE(fixture.command(command_id::toggle_breakpoint));
    EXPECT_TRUE(rows.addresses().empty());
    EXPECT_FALSE(board_flag(loop));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

TEST(DebugWindows, WatchWindowShowsEditsAndMarksChangedValues) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    const std::uint32_t count = fixture.symbol("count");
    const std::uint32_t calls = fixture.symbol("calls");
    auto* view = fixture.open<nimbrel::watchview>(command_id::watch_window);
    ASSERT_NE(view, nullptr);
    auto& watches = dynamic_cast<nimbrel::watchmodel&>(*view->model());
    // Four names are typed; the fifth row is the empty one left for a new watch.
    type_into_cell(*view, 0, 0, "count");
    type_into_cell(*view, 1, 0, "calls");
    type_into_cell(*view, 2, 0, "0x01");
    type_into_cell(*view, 3, 0, "nosuch");
    ASSERT_EQ(watches.rowCount(), 5);
    // Column 1 shows the resolved address as 0x with four hex digits; a new watch starts as "byte
    // hex", and count reads 0x00 before any run.
    EXPECT_EQ(cell(*view, 0, 1), QString::asprintf("0x%04X", count).toStdString());
    EXPECT_EQ(cell(*view, 0, 2), "byte hex");
    EXPECT_EQ(cell(*view, 0, 3), "0x00");
    EXPECT_EQ(cell(*view, 3, 3), "unknown symbol");
    // An unknown symbol has no address, so its value cell cannot be edited.
    EXPECT_FALSE(watches.editable(3, nimbrel::watchmodel::value_column));

    // Stop after two calls: count and calls changed and are marked.
    fixture.model().set_breakpoint(fixture.symbol("loop") + 2);
    fixture.settle();
    ASSERT_TRUE(fixture.command(command_id::run));
    ASSERT_TRUE(fixture.command(command_id::run));
    EXPECT_EQ(cell(*view, 0, 3), "0x02");
    EXPECT_TRUE(watches.changed(0));
    EXPECT_TRUE(watches.changed(1));

    // Type and format: typed, or from the context menu.
    type_into_cell(*view, 0, 2, "word dec");
    EXPECT_EQ(cell(*view, 0, 2), "word decimal");
    EXPECT_EQ(cell(*view, 0, 3), std::to_string(fixture.ram(count) + 256 * fixture.ram(calls)));
    // Choosing Char from the context menu changes only the format; the byte 2 is shown escaped as
    // '\x02'.
    right_click(*view, view->visualRect(view->model()->index(1, 0)).center());
    view->context_menu()->hide();
    for (QAction* action : view->context_menu()->actions()) {
        if (action->text() == "Char") {
            action->trigger();
        }
    }
    EXPECT_EQ(cell(*view, 1, 2), "byte char");
    EXPECT_EQ(cell(*view, 1, 3), "'\\x02'");

    // A value typed in place is written to the board; one that does not fit is refused.
    type_into_cell(*view, 0, 2, "byte hex");
    type_into_cell(*view, 0, 3, "7f");
    fixture.settle();
    EXPECT_EQ(fixture.ram(count), 0x7f);
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
    type_into_cell(*view, 0, 3, "1ff");
    fixture.settle();
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].text, "'1ff' is no byte in hex: nothing was written.");
    EXPECT_EQ(fixture.ram(count), 0x7f);

    // An emptied name removes the watch.
    type_into_cell(*view, 3, 0, "");
    EXPECT_EQ(fixture.app->session().watches().size(), 3u);
}

TEST(DebugWindows, DisassemblyMatchesTheAssemblersListingAndFollowsThePc) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    auto* view = fixture.open<nimbrel::disassembly_view>(command_id::disassembly_window);
    ASSERT_NE(view, nullptr);
    const auto& decoded = view->doc().buffer();
    // Every instruction line of the listing has its line here, at the same address with the same bytes.
    const auto& listed = fixture.listing->doc().buffer();
    int compared = 0;
    // For every address the listing maps to a line, the disassembly must have a line at that
    // address. The text before '[' (address and bytes) must agree, with the listing's prefix cut
    // to the disassembly's length so that only what both show is compared.
    for (const auto& [address, line] : listed.address_map()) {
        auto match = TextEdit::match_listing_line(listed.line_text(line));
        auto own = decoded.line_of_address(address);
        ASSERT_TRUE(own.has_value()) << listed.line_text(line);
        std::string mine = decoded.line_text(*own);
        std::string theirs = listed.line_text(line);
        // Address and bytes: the text up to the cycle field.
        EXPECT_EQ(mine.substr(0, mine.find('[')),
                  theirs.substr(0, theirs.find('[')).substr(0, mine.find('[')))
            << theirs;
        ++compared;
        (void)match;
    }
    // At least 15 instruction lines must have been compared.
    EXPECT_GE(compared, 15);
    // Labels are headings and branch operands.
    auto text_at = [&](std::uint32_t address) {
        return decoded.line_text(*decoded.line_of_address(address));
    };
    auto line = decoded.line_of_address(fixture.symbol("bump"));
    ASSERT_TRUE(line.has_value());
    // The line before bump's instruction is its label heading, indented by 16 spaces.
    EXPECT_EQ(decoded.line_text(*line - 1), "                bump:");
    EXPECT_NE(text_at(fixture.symbol("loop")).find("call bump"), std::string::npos);
    // The jump back to done sits one byte after the label done.
    EXPECT_NE(text_at(fixture.symbol("done") + 1).find("jmp done"), std::string::npos);

    // F9 in the disassembly sets a breakpoint; the gutter shows it and the PC arrow after a run.
    view->set_caret_line(*decoded.line_of_address(fixture.symbol("bump")));
    ASSERT_TRUE(fixture.command(command_id::toggle_breakpoint));
    ASSERT_TRUE(fixture.command(command_id::run));
    EXPECT_EQ(fixture.pc(), static_cast<int>(fixture.symbol("bump")));
    const auto* gutter = decoded.line(*decoded.line_of_address(fixture.symbol("bump"))).gutter();
    EXPECT_TRUE(gutter->shown_breakpoint);
    EXPECT_TRUE(gutter->shown_program_counter);

    // With the listing closed the disassembly follows the PC and comes to the front.
    fixture.app->frames_of(fixture.listing->doc()).front()->close();
    fixture.listing = nullptr;
    fixture.settle();
    fixture.model().clear_breakpoint(fixture.symbol("bump"));
    fixture.settle();
    ASSERT_TRUE(fixture.command(command_id::step_over));
    // With no listing to show the PC, the disassembly is brought to the front and its caret
    // follows the PC.
    EXPECT_EQ(fixture.frame().mdi_area()->activeSubWindow()->widget(), view);
    EXPECT_EQ(view->caret_address(), std::optional<std::uint32_t>(static_cast<std::uint32_t>(fixture.pc())));
}

TEST(DisassemblyLines, ErasedRunsCollapseAndLabelsAndThePcStartLines) {
    cldb::symbol_table symbols;
    symbols.add(cldb::symbol{"here", 3, cldb::symbol_kind::code});
    symbols.add(cldb::symbol{"value", 1, cldb::symbol_kind::data});
    std::vector<std::uint8_t> program(0x40, 0xFF);
    // HALT (00h) is one byte: six of them, then erased memory.
    for (std::uint8_t index = 0; index < 6; ++index) {
        program[index] = 0x00;
    }
    // The program is 0x40 bytes: six one-byte HALTs at 0..5 and erased FFh after them. The third
    // argument, 5, is an address that must start a line of its own.
    auto lines = nimbrel::disassembly_lines(program, symbols, 5);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 4), "0000");
    auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("                here:"));
    // The erased run 0006h..003Fh becomes a single comment line rather than one line per byte.
    EXPECT_TRUE(has("                ; 0006h..003Fh erased (FFh)"));
    // Only code labels make headings.
    EXPECT_FALSE(has("                value:"));
    bool pc_line = false;
    for (const std::string& line : lines) {
        pc_line = pc_line || line.rfind("0005 ", 0) == 0;
    }
    EXPECT_TRUE(pc_line);
}

TEST(DebugWindows, CallStackShowsTheReturnAddressAndTakesTheUserThere) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    auto* stack = fixture.open<nimbrel::callstackview>(command_id::call_stack_window);
    ASSERT_NE(stack, nullptr);
    // The breakpoint one byte into bump stops the board inside the subroutine, so the stack holds
    // one return address.
    fixture.model().set_breakpoint(fixture.symbol("bump") + 1);
    fixture.settle();
    ASSERT_TRUE(fixture.command(command_id::run));
    // The stack view fills in after the stop, so the test waits until exactly one row is there.
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return stack->model()->rowCount() == 1;
    }));
    const std::uint32_t back = fixture.symbol("loop") + 2;
    // The return address loop + 2 is shown as four hex digits and as a label with an offset.
    EXPECT_EQ(cell(*stack, 0, 0), QString::asprintf("%04X", back).toStdString());
    EXPECT_EQ(cell(*stack, 0, 1), "loop+2");
    // The registers window shows the PC by name.
    auto* registers = fixture.open<nimbrel::registerview>(32854);
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(cell(*registers, 3, nimbrel::registermodel::flags_column).substr(7), "  bump+1");

    // A double click shows the return address in the listing.
    ASSERT_TRUE(stack->show_row(0));
    EXPECT_EQ(fixture.frame().mdi_area()->activeSubWindow()->widget(), fixture.listing);
    EXPECT_EQ(fixture.listing->caret_line(), fixture.line_with("mov     a, [count]"));
}

TEST(DebugWindows, TheNewWindowsWatchesAndDisabledBreakpointsComeBackWithTheWorkspace) {
    QTemporaryDir folder;
    const std::string workspace = folder.filePath("debugging.wsp").toStdString();
    {
        counter_session fixture;
        ASSERT_TRUE(fixture.ready);
        for (int id :
             {command_id::watch_window, command_id::disassembly_window, command_id::call_stack_window}) {
            ASSERT_TRUE(fixture.frame().run_command(id));
        }
        // One watch and one disabled breakpoint are added so that both lists must come back.
        fixture.app->session().add_watch(
            {"count", nimbrel::watch_width::word, nimbrel::watch_format::decimal});
        fixture.app->session().add_disabled(fixture.symbol("bump"));
        // file_answer supplies the path the save dialog would ask for; the numeric command must
        // then write the workspace there.
        fixture.boxes.file_answer = workspace;
        ASSERT_TRUE(fixture.frame().run_command(43013));
        ASSERT_TRUE(std::filesystem::exists(workspace));
    }
    app_fixture again;
    ASSERT_TRUE(again.started);
    again.app->workspaces()->open_workspace(workspace, true);
    again.settle();
    std::vector<std::string> titles;
    for (QMdiSubWindow* child : again.frame().mdi_area()->subWindowList(QMdiArea::CreationOrder)) {
        titles.push_back(child->windowTitle().toStdString());
    }
    std::sort(titles.begin(), titles.end());
    // The listing went with the scratch folder; the new windows are back.
    EXPECT_EQ(titles, (std::vector<std::string>{"Call Stack", "Disassembly", "Watch"}));
    // The single watch comes back with its width and format, and the disabled breakpoint comes
    // back too.
    ASSERT_EQ(again.app->session().watches().size(), 1u);
    EXPECT_EQ(again.app->session().watches()[0],
              (nimbrel::watch_entry{"count", nimbrel::watch_width::word, nimbrel::watch_format::decimal}));
    EXPECT_EQ(again.app->session().disabled_breakpoints().size(), 1u);
}

// Disabled from the breakpoint window's menu, a breakpoint leaves the board but its line in the listing
// and in the disassembly keeps a hollow ring, so the user can tell it from a plain line; enabled again
// it is the red dot, forgotten (F9) the line is plain.
TEST(DebugWindows, DisabledBreakpointKeepsAHollowMarkInTheListingAndTheDisassembly) {
    counter_session fixture;
    ASSERT_TRUE(fixture.ready);
    const std::uint32_t loop = fixture.symbol("loop");
    auto* disassembly = fixture.open<nimbrel::disassembly_view>(command_id::disassembly_window);
    ASSERT_NE(disassembly, nullptr);
    // Tiling puts both windows on screen, so each viewport's grab paints its gutter.
    fixture.frame().mdi_area()->tileSubWindows();
    fixture.settle();
    // value_or(-1) turns a missing line into a failed assertion instead of a dereference.
    const int listed = fixture.listing->doc().buffer().line_of_address(static_cast<int>(loop)).value_or(-1);
    const int decoded = disassembly->doc().buffer().line_of_address(static_cast<int>(loop)).value_or(-1);
    ASSERT_GE(listed, 0);
    ASSERT_GE(decoded, 0);
    struct shown {
        TextEdit::text_area* view;
        int line;
    };
    const shown both[] = {{fixture.listing, listed}, {disassembly, decoded}};
    // Each check first settles, then scrolls the line into view, reads the gutter flags and
    // classifies the painted pixels, for both the listing and the disassembly.
    auto expect_marks = [&](mark painted, bool set, bool disabled) {
        fixture.settle();
        for (const shown& where : both) {
            SCOPED_TRACE(where.view == fixture.listing ? "listing" : "disassembly");
            const TextEdit::Guttertext* cell = where.view->buffer()->line(where.line).gutter();
            ASSERT_NE(cell, nullptr);
            where.view->show_line(where.line);
            EXPECT_EQ(cell->shown_breakpoint, set);
            EXPECT_EQ(cell->shown_disabled_breakpoint, disabled);
            EXPECT_EQ(painted_mark(*where.view, where.line), painted);
        }
    };
    nimbrel::emulatormodel& model = fixture.model();
    nimbrel::debug_session& session = fixture.app->session();

    expect_marks(mark::none, false, false);
    nimbrel::set_breakpoint(model, session, loop);
    // The breakpoint reaches the model asynchronously, so each change is waited for before its
    // marks are checked.
    ASSERT_TRUE(wait_for([&] { return model.breakpoints().addresses().count(loop) != 0; }));
    expect_marks(mark::dot, true, false);
    nimbrel::disable_breakpoint(model, session, loop);
    ASSERT_TRUE(wait_for([&] { return model.breakpoints().addresses().empty(); }));
    // Disabled, the breakpoint is gone from the model, yet both gutters keep a ring.
    expect_marks(mark::ring, false, true);
    nimbrel::set_breakpoint(model, session, loop);
    ASSERT_TRUE(wait_for([&] { return model.breakpoints().addresses().count(loop) != 0; }));
    expect_marks(mark::dot, true, false);
    nimbrel::disable_breakpoint(model, session, loop);
    ASSERT_TRUE(wait_for([&] { return model.breakpoints().addresses().empty(); }));
    // Toggling a disabled breakpoint forgets it: no mark remains and the session's disabled set is
    // empty.
    nimbrel::toggle_breakpoint(model, session, loop);
    expect_marks(mark::none, false, false);
    EXPECT_TRUE(session.disabled_breakpoints().empty());
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}
