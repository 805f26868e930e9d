// What the views show is true (offscreen, simulated board): no values without the board's firmware,
// the changed marks of a stop kept through the user's edits, a disabled breakpoint greyed, the listing
// and the Disassembly following the PC wherever the focus is, the HALT marked where the target stopped,
// the steps and cycles of every stepping command with the stop named by it, and one hex style.
#include "app_fixture.h"

#include "engine/memory_map.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/views/breakpoint_view.h"
#include "frontend/views/debug_session.h"
#include "frontend/views/disassembly_view.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/io_view.h"
#include "frontend/views/register_view.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

template <typename View>
View* open_view(app_fixture& fixture, const std::string& template_name, const std::string& title) {
    QMdiSubWindow* child = fixture.app->open_named_window(template_name, title);
    return child ? dynamic_cast<View*>(child->widget()) : nullptr;
}

std::string text(const QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

bool changed(const QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data(nimbrel::changed_role).toBool();
}

std::string unavailable(const QAbstractItemView& view) {
    const auto* grid = dynamic_cast<const nimbrel::grid_model*>(view.model());
    return grid ? grid->unavailable_text() : "no grid";
}

// Whether the line lies wholly inside the code window's visible text.
bool line_in_view(nimbrel::code_view& view, int line) {
    const int top = line * view.line_height() - view.verticalScrollBar()->value();
    return line >= 0 && top >= 0 && top + view.line_height() <= view.viewport()->height();
}

// The debugger connected to SIM with counter.asm assembled, downloaded and its listing open.
struct counter_session : app_fixture {
    counter_session() {
        if (!started) {
            return;
        }
        const std::filesystem::path folder = work.path().toStdString();
        std::filesystem::copy_file(Q8_SOURCE_DIR "/examples/counter.asm", folder / "counter.asm");
        QProcess marlox;
        marlox.setWorkingDirectory(work.path());
        marlox.start(Q8_BINARY_DIR "/bin/marlox", {"-s", "counter.asm"});
        if (!marlox.waitForFinished(30000) || marlox.exitCode() != 0) {
            return;
        }
        program = (folder / "counter.rom").string();
        listing_path = (folder / "counter.lst").string();
        if (!connect()) {
            return;
        }
        model().set_program_file(program);
        model().download();
        app->set_loaded_program(program, listing_path);
        settle();
        QMdiSubWindow* shown = app->open_named_window("text_template", listing_path);
        listing = shown ? dynamic_cast<nimbrel::CNimbrelView*>(shown->widget()) : nullptr;
        if (shown) {
            shown->resize(760, 300);
        }
        settle();
        ready = listing != nullptr && model().downloaded();
    }

    int pc() { return model().registers().value("PC") & 0x3FFF; }
    std::uint32_t symbol(const std::string& name) {
        auto address = model().record().debug().symbols()->address_of(name);
        return address ? *address : 0xFFFFFFFF;
    }
    // Carries out the command and waits until the engine has run it and the views were refreshed.
    bool command(int id) {
        if (!frame().run_command(id)) {
            return false;
        }
        settle();
        return wait_for([&] {
            settle();
            return model().is_idle();
        });
    }
    bool run_to(const std::string& name) {
        model().run_to(symbol(name));
        settle();
        return wait_for([&] {
            settle();
            return model().is_idle() && pc() == static_cast<int>(symbol(name));
        });
    }
    QString pane(int number) {
        frame().update_status_panes();
        return frame().pane_text(number);
    }

    QTemporaryDir work;
    std::string program;
    std::string listing_path;
    nimbrel::CNimbrelView* listing = nullptr;
    bool ready = false;
};

} // namespace

// Not connected, and with the board in its flash monitor, the grids and the Disassembly show no values
// (the record holds none of this board's) but say why; connected, the values are there.
TEST(TrueViews, NoValuesWithoutTheBoardsFirmware) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    auto* registers = open_view<nimbrel::registerview>(fixture, "register_template", "CPU Registers");
    auto* data = open_view<nimbrel::HexView>(fixture, "hex_template", "Data Memory");
    auto* io = open_view<nimbrel::IOView>(fixture, "io_template", "IO Registers");
    auto* decoded = open_view<nimbrel::disassembly_view>(fixture, "disassembly_template", "Disassembly");
    ASSERT_TRUE(registers && data && io && decoded);
    auto first_line = [&] { return decoded->doc().buffer().line_text(0); };

    const struct {
        const char* state;
        const char* why;
    } states[] = {
        {"not connected", "not connected"}, {"connected", ""}, {"in the monitor", "firmware not running"}};
    for (const auto& expected : states) {
        SCOPED_TRACE(expected.state);
        if (std::string(expected.state) == "connected") {
            ASSERT_TRUE(fixture.connect());
            fixture.settle();
        } else if (std::string(expected.state) == "in the monitor") {
            fixture.model().send_batch("generic K 1");
            fixture.model().send_words({"resetemulator"});
            fixture.model().send_batch("generic K 0");
            fixture.model().send_words({"status"});
            fixture.settle();
            ASSERT_TRUE(wait_for([&] { return fixture.frame().pane_text(1) == "BOOT MONITOR"; }));
        }
        ASSERT_TRUE(wait_for([&] {
            fixture.settle();
            return unavailable(*registers) == expected.why;
        })) << unavailable(*registers);
        const bool shown = std::string(expected.why).empty();
        EXPECT_EQ(unavailable(*data), expected.why);
        EXPECT_EQ(unavailable(*io), expected.why);
        EXPECT_EQ(text(*registers, 0, 0), "A"); // the names stay
        EXPECT_EQ(text(*registers, 0, 1).empty(), !shown);
        EXPECT_EQ(text(*registers, 3, 2).empty(), !shown);
        EXPECT_EQ(text(*data, 0, 1).empty(), !shown);
        EXPECT_EQ(text(*data, 0, 17).empty(), !shown);
        EXPECT_EQ(text(*io, 0, nimbrel::IOmodel::value_column).empty(), !shown);
        if (shown) {
            EXPECT_GT(decoded->doc().buffer().line_count(), 1);
            EXPECT_GE(decoded->doc().buffer().get_pc(), 0);
        } else {
            EXPECT_EQ(decoded->doc().buffer().line_count(), 1);
            EXPECT_NE(first_line().find(expected.why), std::string::npos) << first_line();
            EXPECT_EQ(decoded->doc().buffer().get_pc(), -1); // no arrow
        }
    }
}

// The marks of what the last stop changed stay while the user edits a byte or a register (the edited
// value joins them); the next stop marks what it changed, and only that.
TEST(TrueViews, EditsKeepTheMarksOfTheLastStop) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    auto* data = open_view<nimbrel::HexView>(fixture, "hex_template", "Data Memory");
    auto* registers = open_view<nimbrel::registerview>(fixture, "register_template", "CPU Registers");
    ASSERT_TRUE(data && registers);
    // MOV A, 77h; MOV [03h], A; HALT, then a run.
    const std::uint8_t program[] = {0x19, 0x77, 0x31, 0x03, 0x00};
    ASSERT_TRUE(board->write_memory('A', 0, program));
    fixture.model().reset();
    fixture.settle();
    ASSERT_TRUE(fixture.frame().run_command(command_id::run));
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return text(*data, 0, 4) == "77" && text(*registers, 0, 1) == "77";
    }));
    ASSERT_TRUE(changed(*data, 0, 4));
    ASSERT_TRUE(changed(*registers, 0, 1));

    fixture.model().write_memory(fixture.model().data(), 5, 0x42, 1);
    fixture.model().set_register("X", 0x11);
    fixture.settle();
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return text(*data, 0, 6) == "42" && text(*registers, 2, 1) == "11";
    }));
    EXPECT_TRUE(changed(*data, 0, 4)) << "the stop's byte lost its mark";
    EXPECT_TRUE(changed(*data, 0, 6));
    EXPECT_TRUE(changed(*registers, 0, 1)) << "the stop's A lost its mark";
    EXPECT_TRUE(changed(*registers, 2, 1));

    // A step (MOV A, 77h again from 0): A stays 77h, PC moves; the edits were before it.
    fixture.model().set_register("PC", 0);
    fixture.settle();
    fixture.model().step_into();
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return text(*registers, 3, 1) == "0002";
    }));
    EXPECT_TRUE(changed(*registers, 3, 1));
    EXPECT_FALSE(changed(*registers, 0, 1));
    EXPECT_FALSE(changed(*registers, 2, 1));
    EXPECT_FALSE(changed(*data, 0, 4));
    EXPECT_FALSE(changed(*data, 0, 6));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

// A disabled breakpoint's row is greyed: not bold, not in the colour of a changed value.
TEST(TrueViews, ADisabledBreakpointIsGreyed) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    fixture.app->session().add_disabled(0x14);
    auto* breakpoints = open_view<nimbrel::BREAKPOINTView>(fixture, "breakpoint_template", "Breakpoints");
    ASSERT_NE(breakpoints, nullptr);
    ASSERT_EQ(text(*breakpoints, 0, 1), "disabled");
    EXPECT_EQ(text(*breakpoints, 0, 0).substr(0, 4), "0014");
    struct exposed : nimbrel::in_place_delegate {
        using in_place_delegate::in_place_delegate;
        using in_place_delegate::initStyleOption;
    } delegate(nullptr);
    QStyleOptionViewItem option;
    option.palette = breakpoints->palette();
    const QModelIndex row = breakpoints->model()->index(0, 0);
    delegate.initStyleOption(&option, row);
    EXPECT_FALSE(option.font.bold());
    EXPECT_FALSE(changed(*breakpoints, 0, 0));
    EXPECT_EQ(row.data(Qt::ForegroundRole).value<QBrush>().color(),
              QPalette().color(QPalette::Disabled, QPalette::Text));
}

// The listing and the Disassembly keep the PC's line in view after a stop while another window is
// active; a HALT is where the target stopped: the arrow stands on it, the registers keep the board's PC.
TEST(TrueViews, CodeWindowsFollowThePcAndMarkTheHalt) {
    counter_session session;
    ASSERT_TRUE(session.ready);
    auto* decoded = open_view<nimbrel::disassembly_view>(session, "disassembly_template", "Disassembly");
    ASSERT_NE(decoded, nullptr);
    decoded->parentWidget()->resize(520, 240);
    auto* registers = open_view<nimbrel::registerview>(session, "register_template", "CPU Registers");
    ASSERT_NE(registers, nullptr);
    ASSERT_EQ(session.frame().mdi_area()->activeSubWindow(), registers->parentWidget());
    session.settle();

    auto pc_line = [](nimbrel::code_view& view) {
        return view.buffer()->line_of_address(view.buffer()->get_pc()).value_or(-1);
    };
    // Both scrolled away from the PC; a stop brings its line back into view in each.
    ASSERT_TRUE(session.run_to("bump"));
    for (nimbrel::code_view* view :
         {static_cast<nimbrel::code_view*>(session.listing), static_cast<nimbrel::code_view*>(decoded)}) {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    }
    ASSERT_TRUE(session.command(command_id::step_out));
    for (nimbrel::code_view* view :
         {static_cast<nimbrel::code_view*>(session.listing), static_cast<nimbrel::code_view*>(decoded)}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_TRUE(line_in_view(*view, pc_line(*view))) << pc_line(*view);
    }

    // A download names the listing the loaded program's once it has gone through, after the registers
    // were read: the listing shows the PC then.
    session.app->clear_loaded_program();
    session.listing->verticalScrollBar()->setValue(session.listing->verticalScrollBar()->maximum());
    session.app->set_loaded_program(session.program, session.listing_path);
    EXPECT_TRUE(line_in_view(*session.listing, pc_line(*session.listing)));

    // A listing laid out again after it followed the PC (a new size) keeps the line in view.
    session.listing->parentWidget()->resize(760, 160);
    session.settle();
    EXPECT_TRUE(line_in_view(*session.listing, pc_line(*session.listing)));

    // To the end: HALT at done, the board's PC one past it.
    session.model().run();
    ASSERT_TRUE(wait_for([&] {
        session.settle();
        return !session.model().target_running() &&
               (session.model().board_status() & 0xFF) == cldb::stop_halt;
    }));
    session.settle();
    const int done = static_cast<int>(session.symbol("done"));
    ASSERT_TRUE(wait_for([&] {
        session.settle();
        return session.pc() == done + 1;
    }));
    for (nimbrel::code_view* view :
         {static_cast<nimbrel::code_view*>(session.listing), static_cast<nimbrel::code_view*>(decoded)}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_EQ(view->buffer()->get_pc(), done);
        EXPECT_TRUE(view->buffer()->stopped_at_halt());
        EXPECT_NE(view->buffer()->line_text(pc_line(*view)).find("halt"), std::string::npos);
        EXPECT_TRUE(line_in_view(*view, pc_line(*view)));
    }
    EXPECT_EQ(text(*registers, 3, 1), QString::asprintf("%04X", done + 1).toStdString());
    EXPECT_TRUE(session.boxes.shown.empty()) << session.boxes.shown[0].text;
}

// Step, step over a CALL, step out and run to all count their steps and cycles (the cost of the call
// stepped over can be read); the stop is named by the command; a click on the pane and a reset count
// from 0 again. The panes write hex in one style: upper-case digits at the register's width.
TEST(TrueViews, EveryStepCountsAndNamesItsStop) {
    counter_session session;
    ASSERT_TRUE(session.ready);
    ASSERT_TRUE(session.run_to("loop"));
    EXPECT_EQ(session.pane(2), "STOPPED (run to)");
    const QRegularExpression counts("^STEPS=(\\d+) CYCLES=(\\d+)$");
    auto counted = [&] {
        QRegularExpressionMatch match = counts.match(session.pane(11));
        return match.hasMatch() ? std::make_pair(match.captured(1).toInt(), match.captured(2).toInt())
                                : std::make_pair(-1, -1);
    };
    const auto after_run_to = counted();
    EXPECT_GT(after_run_to.first, 5) << session.pane(11).toStdString();

    // Over the CALL: bump's seven instructions and the CALL itself join the count.
    ASSERT_TRUE(session.command(command_id::step_over));
    EXPECT_EQ(session.pane(2), "STOPPED (step over)");
    const auto after_step_over = counted();
    EXPECT_EQ(after_step_over.first, after_run_to.first + 8) << session.pane(11).toStdString();
    EXPECT_GT(after_step_over.second, after_run_to.second + 40);

    ASSERT_TRUE(session.command(command_id::step));
    EXPECT_EQ(session.pane(2), "STOPPED (step)");
    EXPECT_EQ(counted().first, after_step_over.first + 1);

    // A click on the pane counts from 0.
    auto* pane = session.frame().statusBar()->findChild<QLabel*>("StepCountPane");
    ASSERT_NE(pane, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &press);
    QApplication::sendEvent(pane, &release);
    session.settle();
    EXPECT_TRUE(wait_for([&] { return counted() == std::make_pair(0, 0); }))
        << session.pane(11).toStdString();

    ASSERT_TRUE(session.command(command_id::step));
    ASSERT_TRUE(session.command(command_id::step));
    EXPECT_EQ(counted().first, 2);
    ASSERT_TRUE(session.run_to("bump"));
    ASSERT_TRUE(session.command(command_id::step_out));
    EXPECT_EQ(session.pane(2), "STOPPED (step out)");
    EXPECT_GT(counted().first, 9);

    // A user breakpoint met on the way is named as such.
    session.model().set_breakpoint(session.symbol("bump"));
    session.settle();
    session.model().run_to(session.symbol("done"));
    ASSERT_TRUE(wait_for([&] {
        session.settle();
        return session.model().is_idle() && session.pc() == static_cast<int>(session.symbol("bump"));
    }));
    EXPECT_EQ(session.pane(2), "STOPPED (breakpoint)");

    session.model().reset();
    session.settle();
    EXPECT_TRUE(wait_for([&] { return counted() == std::make_pair(0, 0); }))
        << session.pane(11).toStdString();

    // One hex style in the panes: upper-case digits, as wide as the register.
    const struct {
        int pane;
        const char* pattern;
    } styles[] = {{3, "^STATUS=[0-9A-F]{8}$"}, {4, "^PC=[0-9A-F]{4}$"},  {5, "^A=[0-9A-F]{2}$"},
                  {6, "^X=[0-9A-F]{2}$"},      {9, "^DSP=[0-9A-F]{2}$"}, {10, "^PSP=[0-9A-F]{2}$"}};
    for (const auto& style : styles) {
        EXPECT_TRUE(QRegularExpression(style.pattern).match(session.pane(style.pane)).hasMatch())
            << session.pane(style.pane).toStdString();
    }
    EXPECT_TRUE(session.boxes.shown.empty()) << session.boxes.shown[0].text;
}
