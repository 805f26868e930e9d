// Listings in the running debugger, connected to the simulated board: the gutter double click sets and
// clears breakpoints and the mark follows the board's read-back, Find PC scrolls only when the line is
// outside the middle half, the PC mark shows in windows that are not active, and a changed file offers
// Reload Listing.
#include "app_fixture.h"

#include "frontend/listing/cnimbrel_view.h"
#include "frontend/listing/recent_listings.h"
#include "frontend/output_window.h"

#include <QFrame>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace nimbrel_test;
using nimbrel::CNimbrelView;

namespace {

// The listing of a small counting program as the assembler writes it.
const char* counter_listing = R"(MARLOX Version 2.04

                ; counter.asm - counts a RAM byte from 0 up to LIMIT
000A=           LIMIT:  equ     10
0000                    cpu     89601
0000 19 E0 [04] start:  mov     a, 0E0h         ; program stack for CALL and RET
0002 60    [04]         mov     psp, a
0003 19 D0 [04]         mov     a, 0D0h         ; data stack for PUSH and POP
0005 30    [05]         swap    a, dsp
0006 19 00 [04]         mov     a, 0
0008 31 00 [05]         mov     [count], a
000C 90 17 [10] loop:   call    bump
0014 00    [07] done:   halt
0015 80 14 [05]         jmp     done
0017 00    [00] table:  db      0
)";

std::string write_file(const QTemporaryDir& folder, const std::string& name, const std::string& content) {
    std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

int line_starting(const CNimbrelView& view, const std::string& start) {
    const auto& buffer = view.doc().buffer();
    for (int index = 0; index < buffer.line_count(); ++index) {
        if (buffer.line_text(index).rfind(start, 0) == 0) {
            return index;
        }
    }
    return -1;
}

void double_click(CNimbrelView& view, QPoint position) {
    QPointF at(position);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &twice);
}

QPoint gutter_point(const CNimbrelView& view, int line) {
    return {8, view.line_rect(line).center().y()};
}

// The gutter cell as painted: true when a clearly red pixel is in it (the breakpoint dot).
bool shows_red_dot(CNimbrelView& view, int line) {
    QImage shown = view.viewport()->grab().toImage();
    QRect cell(0, view.line_rect(line).top(), 16, view.line_height());
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            QColor colour = shown.pixelColor(x, y);
            if (colour.red() > 180 && colour.green() < 60 && colour.blue() < 60) {
                return true;
            }
        }
    }
    return false;
}

// The gutter cell as painted: whether the program counter arrow is in it in yellow (the target stopped)
// or in grey (it runs).
enum class arrow { none, yellow, grey };
arrow shown_arrow(CNimbrelView& view, int line) {
    QImage shown = view.viewport()->grab().toImage();
    QRect cell(0, view.line_rect(line).top(), 16, view.line_height());
    arrow found = arrow::none;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            QColor colour = shown.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() > 170 && colour.blue() < 80) {
                return arrow::yellow;
            }
            if (colour.red() > 150 && colour.red() < 200 && colour.red() == colour.green() &&
                colour.green() == colour.blue()) {
                found = arrow::grey;
            }
        }
    }
    return found;
}

struct listing_fixture : app_fixture {
    listing_fixture() {
        QObject::connect(&model(), &nimbrel::emulatormodel::find_pc_requested, [this] { ++find_pc_count; });
    }
    // Opens the listing as that of the program on the board (as after its download): it shows the PC.
    // Other texts leave the loaded program as it is.
    CNimbrelView* open(const std::string& path) {
        if (nimbrel::CNimbrelDoc::is_listing_path(path)) {
            app->set_loaded_program(path + ".rom", path);
        }
        QMdiSubWindow* frame = app->open_named_window("text_template", path);
        return frame ? dynamic_cast<CNimbrelView*>(frame->widget()) : nullptr;
    }
    // Writes the program counter and waits until the register update has sent Find PC (the main
    // window's own connection, made first, has routed it by then).
    bool set_pc(int pc) {
        int before = find_pc_count;
        model().set_register("PC", static_cast<std::uint32_t>(pc));
        bool sent = wait_for([&] { return find_pc_count > before; }, std::chrono::seconds(10));
        settle();
        return sent;
    }
    QTemporaryDir folder;
    int find_pc_count = 0;
};

} // namespace

TEST(ListingView, GutterDoubleClickSetsAndClearsTheBreakpointAfterTheBoardReadBack) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    CNimbrelView* view = fixture.open(write_file(fixture.folder, "counter.lst", counter_listing));
    ASSERT_NE(view, nullptr);
    view->parentWidget()->resize(700, 400);
    EXPECT_EQ(fixture.open(fixture.folder.filePath("missing.lst").toStdString()), nullptr);
    fixture.settle();
    int done = line_starting(*view, "0014");
    ASSERT_GE(done, 0);
    const auto& buffer = view->doc().buffer();

    // Opening missing.lst named it the loaded program's listing: this one is another program's now, and
    // its gutter takes no breakpoint (the status bar says why); it is the loaded one again after that.
    ASSERT_FALSE(view->doc().shows_program_counter());
    double_click(*view, gutter_point(*view, done));
    fixture.settle();
    EXPECT_TRUE(fixture.boxes.shown.empty());
    EXPECT_TRUE(fixture.frame().statusBar()->currentMessage().contains("not the loaded program"));
    fixture.app->set_loaded_program(view->doc().path_name() + ".rom", view->doc().path_name());

    // Not connected: the model refuses and says so; no mark appears.
    double_click(*view, gutter_point(*view, done));
    fixture.settle();
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_FALSE(buffer.line(done).gutter()->shown_breakpoint);
    fixture.boxes.shown.clear();

    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    ASSERT_FALSE(buffer.line(done).gutter()->shown_breakpoint);
    EXPECT_FALSE(shows_red_dot(*view, done));

    double_click(*view, gutter_point(*view, done));
    ASSERT_TRUE(wait_for([&] { return fixture.model().breakpoints().addresses().count(0x14) != 0; },
                         std::chrono::seconds(10)));
    fixture.settle();
    EXPECT_TRUE(buffer.line(done).gutter()->shown_breakpoint);
    EXPECT_TRUE(shows_red_dot(*view, done));
    // The window's own requests leave the Debug window quiet: no result line, no read-back dump.
    QString console = fixture.frame().output()->debug()->toPlainText();
    EXPECT_FALSE(console.contains("return break status 0")) << console.toStdString();
    EXPECT_FALSE(console.contains("0014: 01"));

    // Lines without an address, the DB data line and clicks right of the gutter change nothing.
    for (const char* start : {"0000  ", "000A=", "0017"}) {
        int line = line_starting(*view, start);
        ASSERT_GE(line, 0) << start;
        double_click(*view, gutter_point(*view, line));
    }
    double_click(*view, QPoint(60, view->line_rect(line_starting(*view, "0002")).center().y()));
    fixture.settle();
    EXPECT_EQ(fixture.model().breakpoints().addresses(), (std::set<std::uint32_t>{0x14}));

    double_click(*view, gutter_point(*view, done));
    ASSERT_TRUE(wait_for([&] { return fixture.model().breakpoints().addresses().empty(); },
                         std::chrono::seconds(10)));
    fixture.settle();
    EXPECT_FALSE(buffer.line(done).gutter()->shown_breakpoint);
    EXPECT_FALSE(shows_red_dot(*view, done));
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

// Find PC after each register update: the PC line in the middle half of the window stays where it is;
// elsewhere it is brought to half the window's height, within the scrollable range.
TEST(ListingView, FindPcScrollsOnlyOutsideTheMiddleHalf) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    std::string text = "header\n\n";
    for (int address = 0; address < 400; ++address) {
        char line[64];
        std::snprintf(line, sizeof line, "%04X 20    [04]         nop\n", address);
        text += line;
    }
    CNimbrelView* view = fixture.open(write_file(fixture.folder, "long.lst", text));
    ASSERT_NE(view, nullptr);
    view->parentWidget()->resize(500, 320);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    ASSERT_EQ(fixture.frame().mdi_area()->activeSubWindow(), view->parentWidget());
    QScrollBar* bar = view->verticalScrollBar();
    const int h = view->line_height();
    const int v = view->viewport()->height();
    ASSERT_GT(v, 8 * h);
    // The listing has two lines before the code: the line of address pc is pc + 2.
    auto centred = [&](int pc) { return std::clamp((pc + 2) * h - v / 2, 0, bar->maximum()); };
    // The first and last pc whose line's top lies inside the middle half for a scroll position.
    auto first_inside = [&](int scroll) { return (scroll + v / 4 + h - 1) / h - 2; };
    auto last_inside = [&](int scroll) { return (scroll + 3 * v / 4) / h - 2; };
    const int middle = centred(200);
    const int below = last_inside(middle) + 1;
    const int lower = centred(below);
    const int above = first_inside(lower) - 1;

    struct step {
        int pc;
        int expected_scroll;
    };
    const step steps[] = {
        {200, middle},                 // far below the top: centred
        {203, middle},                 // inside the middle half: stays
        {last_inside(middle), middle}, // the last line inside: stays
        {below, lower},                // the next one: centred
        {first_inside(lower), lower},  // the first line inside from above: stays
        {above, centred(above)},       // the one before it: centred
        {0x1000, centred(above)},      // no line carries it: nothing happens
        {1, 0},                        // near the top: no negative offset
        {399, bar->maximum()},         // the last line: nothing past the end
    };
    for (const step& next : steps) {
        SCOPED_TRACE(next.pc);
        ASSERT_TRUE(fixture.set_pc(next.pc));
        ASSERT_EQ(view->doc().buffer().get_pc(), next.pc);
        EXPECT_EQ(bar->value(), next.expected_scroll);
    }
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

TEST(ListingView, PcMarkShowsInInactiveWindowsAndAChangedFileOffersReload) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    std::string path = write_file(fixture.folder, "COUNTER.LST", counter_listing);
    CNimbrelView* listing = fixture.open(path);
    CNimbrelView* plain = fixture.open(write_file(fixture.folder, "notes.txt", counter_listing));
    ASSERT_NE(listing, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->doc().buffer().line(0).gutter(), nullptr);
    ASSERT_EQ(fixture.frame().mdi_area()->activeSubWindow(), plain->parentWidget());

    ASSERT_TRUE(fixture.set_pc(0x0C));
    int loop = line_starting(*listing, "000C");
    EXPECT_TRUE(listing->doc().buffer().line(loop).gutter()->shown_program_counter);
    EXPECT_FALSE(listing->doc().buffer().line(loop - 1).gutter()->shown_program_counter);

    EXPECT_EQ(listing->reload_bar(), nullptr);
    std::ofstream(path, std::ios::app) << "0017 3F    [08]         ret\n";
    ASSERT_TRUE(wait_for([&] { return listing->reload_bar() && listing->reload_bar()->isVisible(); },
                         std::chrono::seconds(10)));
    EXPECT_GT(listing->viewport()->geometry().top(), listing->reload_bar()->geometry().top());
    auto* reload = listing->reload_bar()->findChild<QPushButton*>("ReloadListing");
    ASSERT_NE(reload, nullptr);
    reload->click();
    EXPECT_FALSE(listing->reload_bar()->isVisible());
    EXPECT_EQ(plain->reload_bar(), nullptr);
}

// While the target runs the program counter is stale: its arrow turns grey, and yellow again at the stop.
TEST(ListingView, PcMarkIsGreyedWhileTheTargetRuns) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    CNimbrelView* listing = fixture.open(write_file(fixture.folder, "COUNTER.LST", counter_listing));
    ASSERT_NE(listing, nullptr);
    listing->parentWidget()->resize(600, 400);
    fixture.settle();
    const int start = line_starting(*listing, "0000 19");
    ASSERT_GE(start, 0);
    ASSERT_TRUE(listing->doc().buffer().line(start).gutter()->shown_program_counter);
    EXPECT_EQ(shown_arrow(*listing, start), arrow::yellow);

    // An endless loop at 0 (INC A; JMP 0): the PC mark stays where the target was last read.
    const std::uint8_t loop[] = {0x21, 0x80, 0x00};
    ASSERT_TRUE(fixture.app->host().simulated_board()->write_memory('A', 0, loop));
    ASSERT_TRUE(fixture.frame().run_command(nimbrel::command_id::run));
    ASSERT_TRUE(wait_for([&] { return fixture.model().target_running(); }));
    fixture.settle();
    EXPECT_EQ(shown_arrow(*listing, start), arrow::grey);

    ASSERT_TRUE(fixture.frame().run_command(nimbrel::command_id::stop));
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return !fixture.model().target_running();
    }));
    // Stopped in the loop (at 0 or 1, which has no line of its own): back to 0, the arrow is yellow.
    fixture.model().set_register("PC", 0);
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return listing->doc().buffer().line(start).gutter()->shown_program_counter;
    }));
    EXPECT_EQ(shown_arrow(*listing, start), arrow::yellow);
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

// Addresses take their colour from the palette's link colour, made readable where the palette leaves it
// too close to the background (a dark palette that keeps the default blue).
TEST(ListingView, AddressColourComesFromThePaletteAndStaysReadable) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    CNimbrelView* listing = fixture.open(write_file(fixture.folder, "COUNTER.LST", counter_listing));
    ASSERT_NE(listing, nullptr);
    QPalette green = listing->palette();
    green.setColor(QPalette::Base, Qt::white);
    green.setColor(QPalette::Link, QColor(0, 110, 0));
    QPalette dark = listing->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Link, QColor(0, 0, 255));
    listing->setPalette(green);
    EXPECT_EQ(listing->find_style(TextEdit::address_style)->text_colour, QColor(0, 110, 0));
    listing->setPalette(dark);
    const QColor shown = listing->find_style(TextEdit::address_style)->text_colour;
    EXPECT_GE(shown.lightness() - 30, 110) << shown.name().toStdString();
    EXPECT_EQ(shown.hslHue(), QColor(0, 0, 255).hslHue());
    EXPECT_EQ(listing->find_style(TextEdit::default_style)->background, QColor(30, 30, 30));
}

// The File menu's recent-file entries list the listings opened last and reopen them; a file that is gone
// is reported and leaves the list.
TEST(ListingView, RecentFileListReopensListingsAndDropsMissingOnes) {
    listing_fixture fixture;
    ASSERT_TRUE(fixture.started);
    std::string first = write_file(fixture.folder, "first.lst", counter_listing);
    std::string second = write_file(fixture.folder, "second.lst", counter_listing);
    ASSERT_NE(fixture.open(first), nullptr);
    ASSERT_NE(fixture.open(second), nullptr);
    // Earlier tests of this process may have left older entries behind these.
    auto recent = nimbrel::recent_listings();
    ASSERT_GE(recent.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(recent.begin(), recent.begin() + 2),
              (std::vector<std::string>{second, first}));

    QMenu* file_menu = fixture.frame().menuBar()->actions().at(0)->menu();
    ASSERT_NE(file_menu, nullptr);
    emit file_menu->aboutToShow();
    QAction* placeholder = fixture.frame().action(57616);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text().toStdString(), "&1 " + second);
    QList<QAction*> items = file_menu->actions();
    auto after = items.indexOf(placeholder) + 1;
    ASSERT_LT(after, items.size());
    EXPECT_EQ(items[after]->text().toStdString(), "&2 " + first);

    fixture.frame().mdi_area()->closeAllSubWindows();
    fixture.settle();
    items[after]->trigger();
    auto open = fixture.app->open_documents("text_template");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open.front()->path_name(), first);
    EXPECT_EQ(nimbrel::recent_listings().front(), first);

    std::remove(first.c_str());
    fixture.frame().mdi_area()->closeAllSubWindows();
    fixture.settle();
    EXPECT_TRUE(fixture.frame().run_command(57616));
    EXPECT_TRUE(fixture.app->open_documents("text_template").empty());
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_EQ(fixture.boxes.shown[0].text, "Unable to open '" + first + "'.");
    recent = nimbrel::recent_listings();
    EXPECT_EQ(recent.front(), second);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), first), 0);
}

// The engine console continues partial lines, keeps its last 5000 lines and follows the end unless the
// user has scrolled away from it.
TEST(ListingView, EngineConsoleContinuesPartialLinesAndKeepsTheLastLines) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    fixture.settle();
    nimbrel::debug_window* console = fixture.frame().output()->debug();
    console->resize(400, 200);
    console->append_output("return status 0");
    console->append_output("\r\nstatus: 0x00  A: 0x");
    console->append_output("05\nlast");
    EXPECT_TRUE(console->toPlainText().endsWith("return status 0\nstatus: 0x00  A: 0x05\nlast"))
        << console->toPlainText().toStdString();

    QString many;
    for (int line = 0; line < 6000; ++line) {
        many += QString("line %1\n").arg(line);
    }
    console->append_output(many);
    QStringList kept = console->toPlainText().split('\n');
    ASSERT_EQ(kept.size(), 5000);
    EXPECT_EQ(kept.front(), "line 1000");
    EXPECT_EQ(kept.back(), "line 5999");
    QScrollBar* bar = console->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled up: the shown lines stay put while old lines are dropped and new ones arrive.
    bar->setValue(bar->maximum() / 2);
    int shown = console->line_at(0);
    console->append_output("one more\nand another\n");
    EXPECT_EQ(console->buffer()->line_text(console->line_at(0)), "line " + std::to_string(1000 + shown));
    EXPECT_LT(bar->value(), bar->maximum());
}
