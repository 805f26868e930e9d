// The target's windows in the running debugger (offscreen, simulated board): which titles open which
// window, in-place editing with Enter, Escape and focus loss, and what each edit sends to the board.
#include "app_fixture.h"

#include "frontend/views/breakpoint_view.h"
#include "frontend/views/emulator_view.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/io_view.h"
#include "frontend/views/register_view.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <set>

using namespace nimbrel_test;

namespace {

enum class ending { enter, escape, focus_loss };

// Opens the cell's editor, replaces its text and ends the edit as the user would.
void edit_cell(QAbstractItemView& view, int row, int column, const QString& text, ending end) {
    QModelIndex cell = view.model()->index(row, column);
    view.setCurrentIndex(cell);
    view.edit(cell);
    QApplication::processEvents();
    auto* editor = view.findChild<nimbrel::CInPlaceEdit*>();
    ASSERT_NE(editor, nullptr) << "no editor at " << row << "," << column;
    editor->setText(text);
    switch (end) {
    case ending::enter:
    case ending::escape: {
        QKeyEvent press(QEvent::KeyPress, end == ending::enter ? Qt::Key_Return : Qt::Key_Escape,
                        Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        break;
    }
    case ending::focus_loss:
        if (editor->hasFocus()) {
            editor->clearFocus();
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QApplication::sendEvent(editor, &out);
        }
        break;
    }
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<nimbrel::CInPlaceEdit*>(), nullptr) << "the editor stayed open";
}

template <typename View>
View* open_view(app_fixture& fixture, const std::string& template_name, const std::string& title) {
    QMdiSubWindow* child = fixture.app->open_named_window(template_name, title);
    return child ? dynamic_cast<View*>(child->widget()) : nullptr;
}

std::string text(const QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

// The memory-write frames the board received ('M' 'W' area, address high first, data).
std::vector<std::vector<std::uint8_t>> memory_writes(q8board::Board& board) {
    std::vector<std::vector<std::uint8_t>> writes;
    for (const auto& frame : board.frame_record()) {
        if (frame.size() >= 7 && frame[0] == 'M' && frame[1] == 'W') {
            writes.emplace_back(frame.begin(), frame.begin() + 7);
        }
    }
    return writes;
}

// The breakpoint set and clear frames the board received ('B' 'S' or 'B' 'C', address high first).
int breakpoint_frames(q8board::Board& board) {
    int count = 0;
    for (const auto& frame : board.frame_record()) {
        count += frame.size() >= 4 && frame[0] == 'B' && (frame[1] == 'S' || frame[1] == 'C');
    }
    return count;
}

// Lets the engine finish, then waits for the breakpoint read-back to reach the breakpoint set (it is
// rebuilt on the main thread when the engine's notice arrives); returns the set as it then is.
std::set<std::uint32_t> breakpoints_after(app_fixture& fixture, const std::set<std::uint32_t>& expected) {
    fixture.settle();
    wait_for([&] { return fixture.model().breakpoints().addresses() == expected; }, std::chrono::seconds(5));
    return fixture.model().breakpoints().addresses();
}

// Connects to the simulated board. The tests' clock runs 20 times faster, so on a loaded machine the
// port's opening can outlast its 100 accelerated steps ("Serial port open fail"); that alone is retried.
::testing::AssertionResult connected(app_fixture& fixture) {
    nimbrel::emulatormodel& model = fixture.model();
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool ended = false;
        if (attempt == 0) {
            ended = fixture.connect();
        } else {
            // The failed attempt's phase 6 stays until the new sequence starts.
            fixture.frame().run_command(nimbrel::command_id::connect);
            ended = wait_for([&] { return model.record().connect_phase != 6; }) && wait_for([&] {
                        int phase = model.record().connect_phase;
                        return (phase == 4 || phase == 6) && model.status().connect_phase() == phase;
                    });
        }
        if (ended && model.record().connect_phase == 4 && model.is_connected()) {
            if (attempt > 0) {
                fixture.boxes.shown.clear(); // the failed attempt's report
            }
            return ::testing::AssertionSuccess();
        }
        failure = model.owner() ? model.owner()->last_failure() : std::string();
        if (failure != "Serial port open fail") {
            break;
        }
    }
    return ::testing::AssertionFailure()
           << "connect phase " << model.record().connect_phase << ": " << failure;
}

} // namespace

TEST(TargetWindows, MenuCommandsAndTitlesOpenTheirWindows) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    QMdiArea* area = frame.mdi_area();

    struct {
        int command;
        const char* title;
        const char* view_class;
    } commands[] = {{32851, "Data Memory", "HexView"}, {32852, "Program Memory", "HexView"},
                    {32853, "Memory FIFO", "HexView"}, {32854, "CPU Registers", "registerview"},
                    {32855, "IO Registers", "IOView"}, {32859, "Breakpoints", "BREAKPOINTView"}};
    for (const auto& entry : commands) {
        int before = static_cast<int>(area->subWindowList().size());
        frame.run_command(entry.command);
        ASSERT_EQ(area->subWindowList().size(), before + 1) << entry.title;
        QMdiSubWindow* child = area->activeSubWindow();
        EXPECT_EQ(child->windowTitle().toStdString(), entry.title);
        nimbrel::CPersistentView* view = nimbrel::persistent_view_of(child);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->shown_document()->title(), entry.title);
        const nimbrel::document_template* kind =
            fixture.app->find_template(view->shown_document()->template_name());
        EXPECT_EQ(kind->view_class, entry.view_class);
    }

    // A memory dump opens only on the name of a memory area, also as the last component of a path.
    int count = static_cast<int>(area->subWindowList().size());
    EXPECT_EQ(fixture.app->open_named_window("hex_template", "Nonsense"), nullptr);
    EXPECT_EQ(fixture.app->open_named_window("hex_template", "CPU Registers"), nullptr);
    EXPECT_EQ(area->subWindowList().size(), count);
    auto* program = open_view<nimbrel::HexView>(fixture, "hex_template", "C:\\dumps\\Program Memory");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->model()->rowCount(), (fixture.model().program().size() + 15) / 16);
    // The address column holds its heading (four digits are narrower).
    EXPECT_GE(program->columnWidth(0), program->fontMetrics().horizontalAdvance("address"));
    EXPECT_GE(program->columnWidth(1), 25);

    // The emulator window's document always has the same path name; a second view shares its model.
    auto* emulator = open_view<nimbrel::CNimbrelemulatorview>(fixture, "emulator_template", "anything");
    ASSERT_NE(emulator, nullptr);
    EXPECT_EQ(emulator->shown_document()->path_name(), "emulator_model_document");
    EXPECT_EQ(text(*emulator, nimbrel::emulator_summary_model::connection_row, 1), "not connected");
    QMdiSubWindow* second = fixture.app->create_frame(emulator->shown_document());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dynamic_cast<QAbstractItemView*>(second->widget())->model(), emulator->model());
    EXPECT_EQ(fixture.app->frames_of(*emulator->shown_document()).size(), 2U);

    // The scroll origin the layout saves and restores is in pixels.
    QMdiSubWindow* program_frame = fixture.app->frames_of(*program->shown_document()).front();
    program_frame->resize(420, 260);
    QApplication::processEvents();
    program->set_scroll_origin({0, 300});
    QApplication::processEvents();
    EXPECT_EQ(program->scroll_origin(), QPoint(0, 300));
    EXPECT_FALSE(program->visible_extent().isEmpty());
}

// Each new window opens at the size its content needs (the memory dump with all sixteen byte columns and
// the text, the registers with every row), inside the visible part of the area, in free space while there
// is room, else cascaded where no other window stands.
TEST(TargetWindows, NewWindowsOpenAtTheirContentsSizeInFreeSpaceInsideTheArea) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    frame.resize(1100, 800);
    fixture.settle();
    QMdiArea* area = frame.mdi_area();
    const QRect visible = area->viewport()->rect();
    const int commands[] = {32851, 32854, 32855, 32859, 32852};
    std::vector<QMdiSubWindow*> opened;
    for (int command : commands) {
        ASSERT_TRUE(frame.run_command(command));
        opened.push_back(area->activeSubWindow());
    }
    fixture.settle();
    for (std::size_t index = 0; index < opened.size(); ++index) {
        QMdiSubWindow* child = opened[index];
        SCOPED_TRACE(child->windowTitle().toStdString());
        EXPECT_TRUE(visible.contains(child->geometry()))
            << child->geometry().x() << "," << child->geometry().y() << " " << child->width() << "x"
            << child->height();
        for (std::size_t before = 0; before < index; ++before) {
            EXPECT_NE(child->pos(), opened[before]->pos())
                << "on the window opened " << index - before << " before";
        }
        if (index == 1) {
            // With room beside the first window, the second does not cover it.
            EXPECT_FALSE(child->geometry().intersects(opened[0]->geometry()));
        }
        auto* table = dynamic_cast<QTableView*>(child->widget());
        ASSERT_NE(table, nullptr);
        // Every column is in view, without scrolling sideways.
        int columns_width = 0;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            columns_width += table->columnWidth(column);
        }
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        EXPECT_GE(table->viewport()->width() + 1,
                  table->columnViewportPosition(table->model()->columnCount() - 1) +
                      table->columnWidth(table->model()->columnCount() - 1));
        // Short contents are shown whole; long ones fill a good part of a screen.
        int rows = table->model()->rowCount();
        int shown_rows = table->viewport()->height() / table->rowHeight(0);
        EXPECT_GE(shown_rows, std::min(rows, 16)) << rows << " rows";
    }
    // The registers window shows all its rows.
    auto* registers = dynamic_cast<QTableView*>(opened[1]->widget());
    EXPECT_GE(registers->viewport()->height(), registers->model()->rowCount() * registers->rowHeight(0));

    // In a small main window the windows are cut to the visible part and the cascade starts again.
    frame.mdi_area()->closeAllSubWindows();
    frame.resize(640, 420);
    fixture.settle();
    const QRect small = area->viewport()->rect();
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(frame.run_command(32854));
        QMdiSubWindow* child = area->activeSubWindow();
        EXPECT_TRUE(small.contains(child->geometry())) << round;
    }
}

TEST(TargetWindows, EditedBytesAndRegistersReachTheBoard) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    fixture.settle();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    ASSERT_TRUE(board);
    auto* data = open_view<nimbrel::HexView>(fixture, "hex_template", "Data Memory");
    ASSERT_NE(data, nullptr);
    board->clear_frame_record();

    // Row 1, column 3 is address 0x12: exactly one single-byte write goes out.
    edit_cell(*data, 1, 3, "0x7e", ending::enter);
    fixture.settle();
    std::vector<std::vector<std::uint8_t>> one_write = {{'M', 'W', 'C', 0, 0, 0x12, 0x7E}};
    EXPECT_EQ(memory_writes(*board), one_write);
    EXPECT_EQ(board->read_memory('C', 0x12, 1), std::vector<std::uint8_t>{0x7E});
    EXPECT_EQ(text(*data, 1, 3), "7E");

    // A refresh arriving while the user types leaves the typed text alone.
    QModelIndex cell = data->model()->index(2, 1);
    data->setCurrentIndex(cell);
    data->edit(cell);
    auto* editor = data->findChild<nimbrel::CInPlaceEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "00");
    editor->setText("42");
    fixture.model().data().changed();
    EXPECT_EQ(editor->text(), "42");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    fixture.settle();
    EXPECT_EQ(board->read_memory('C', 0x20, 1), std::vector<std::uint8_t>{0x42});

    // Losing the focus commits; Escape keeps the old byte and sends nothing.
    edit_cell(*data, 0, 1, "5", ending::focus_loss);
    fixture.settle();
    EXPECT_EQ(board->read_memory('C', 0, 1), std::vector<std::uint8_t>{0x05});
    board->clear_frame_record();
    edit_cell(*data, 1, 3, "99", ending::escape);
    fixture.settle();
    EXPECT_TRUE(memory_writes(*board).empty());
    EXPECT_EQ(text(*data, 1, 3), "7E");

    auto* registers = open_view<nimbrel::registerview>(fixture, "register_template", "CPU Registers");
    ASSERT_NE(registers, nullptr);
    edit_cell(*registers, 0, 1, "3c", ending::enter);
    edit_cell(*registers, 1, 1, "b7", ending::enter);
    edit_cell(*registers, 3, 1, "0x10", ending::enter);
    fixture.settle();
    EXPECT_EQ(fixture.model().registers().value("A"), 0x3C);
    EXPECT_EQ(fixture.model().registers().value("B"), 0xB7);
    EXPECT_EQ(board->registers().b, 0xB7);
    EXPECT_EQ(fixture.model().registers().value("PC") & 0x3FFF, 0x10);
    EXPECT_EQ(text(*registers, 0, 1), "3C");
    EXPECT_EQ(text(*registers, 3, 1), "0010");
    std::uint16_t x = fixture.model().registers().value("X");
    edit_cell(*registers, 2, 1, "77", ending::escape);
    fixture.settle();
    EXPECT_EQ(fixture.model().registers().value("X"), x);

    // An address typed for PC keeps the flags shown beside it.
    fixture.model().set_register("PC", 0x8000 | 0x20); // carry set
    fixture.settle();
    EXPECT_EQ(text(*registers, 3, 2), "C=1 Z=0");
    edit_cell(*registers, 3, 1, "30", ending::enter);
    fixture.settle();
    EXPECT_EQ(fixture.model().registers().value("PC"), 0x8000 | 0x30);
    EXPECT_EQ(text(*registers, 3, 2), "C=1 Z=0");

    // The emulator window sums the connection up.
    auto* emulator = open_view<nimbrel::CNimbrelemulatorview>(fixture, "emulator_template", "");
    ASSERT_NE(emulator, nullptr);
    using summary = nimbrel::emulator_summary_model;
    EXPECT_EQ(text(*emulator, summary::connection_row, 1).rfind("connected", 0), 0U);
    EXPECT_EQ(text(*emulator, summary::port_row, 1).rfind("SIM at ", 0), 0U);
    EXPECT_NE(text(*emulator, summary::board_status_row, 1).find("stopped"), std::string::npos);
    EXPECT_EQ(text(*emulator, summary::version_row, 1), fixture.model().status().version_text());
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

// A value changed at the last stop stays marked on the selected row too, in a colour of the palette's
// kind: reddish text on a light and on a dark palette, also on the selection.
TEST(TargetWindows, ChangedValuesKeepTheirColourOnTheSelectedRow) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    fixture.settle();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    auto* data = open_view<nimbrel::HexView>(fixture, "hex_template", "Data Memory");
    auto* registers = open_view<nimbrel::registerview>(fixture, "register_template", "CPU Registers");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(registers, nullptr);
    for (QWidget* view : {static_cast<QWidget*>(data), static_cast<QWidget*>(registers)}) {
        view->parentWidget()->resize(700, 300);
    }
    // The target changes RAM byte 3 and A: MOV A, 77h; MOV [03h], A; HALT.
    const std::uint8_t program[] = {0x19, 0x77, 0x31, 0x03, 0x00};
    ASSERT_TRUE(board->write_memory('A', 0, program));
    fixture.model().reset();
    fixture.settle();
    ASSERT_TRUE(fixture.frame().run_command(nimbrel::command_id::run));
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return text(*data, 0, 4) == "77" && text(*registers, 0, 1) == "77";
    }));

    // Whether the cell is painted with clearly reddish text.
    auto reddish = [](QAbstractItemView& view, int row, int column) {
        QImage shown = view.viewport()->grab().toImage();
        QRect cell = view.visualRect(view.model()->index(row, column));
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                QColor colour = shown.pixelColor(x, y);
                if (colour.red() > colour.green() + 80 && colour.red() > colour.blue() + 60) {
                    return true;
                }
            }
        }
        return false;
    };
    QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Highlight, QColor(40, 80, 140));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    for (const QPalette& palette : {light, dark}) {
        SCOPED_TRACE(palette.color(QPalette::Base).lightness() < 128 ? "dark" : "light");
        data->setPalette(palette);
        registers->setPalette(palette);
        data->clearSelection();
        registers->clearSelection();
        EXPECT_TRUE(reddish(*data, 0, 4));
        EXPECT_FALSE(reddish(*data, 0, 3));
        EXPECT_TRUE(reddish(*registers, 0, 1));
        EXPECT_FALSE(reddish(*registers, 2, 1)); // X is as it was
        data->selectRow(0);
        registers->selectRow(0);
        EXPECT_TRUE(reddish(*data, 0, 4));
        EXPECT_TRUE(reddish(*registers, 0, 1));
    }
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

TEST(TargetWindows, BreakpointRowsAddMoveAndClearBreakpoints) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    fixture.settle();
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    nimbrel::emulatormodel& model = fixture.model();
    auto* view = open_view<nimbrel::BREAKPOINTView>(fixture, "breakpoint_template", "Breakpoints");
    ASSERT_NE(view, nullptr);
    using set = std::set<std::uint32_t>;
    ASSERT_EQ(model.breakpoints().addresses(), set{});
    ASSERT_EQ(view->model()->rowCount(), 1);

    // Leaving the empty row's editor without typing adds nothing; an address beyond the area neither.
    edit_cell(*view, 0, 0, "", ending::focus_loss);
    edit_cell(*view, 0, 0, "ffff", ending::enter);
    fixture.settle();
    EXPECT_EQ(model.breakpoints().addresses(), set{});

    edit_cell(*view, 0, 0, "10", ending::enter);
    fixture.settle();
    edit_cell(*view, 1, 0, "0x30", ending::enter);
    EXPECT_EQ(breakpoints_after(fixture, {0x10, 0x30}), (set{0x10, 0x30}));
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(text(*view, 0, 0), "0010");
    EXPECT_EQ(text(*view, 2, 0), "");

    // 0x10 becomes 0x20: the board's flag moves with it.
    edit_cell(*view, 0, 0, "20", ending::enter);
    EXPECT_EQ(breakpoints_after(fixture, {0x20, 0x30}), (set{0x20, 0x30}));
    EXPECT_EQ(board->read_memory('B', 0x10, 1), std::vector<std::uint8_t>{0});
    EXPECT_NE(board->read_memory('B', 0x20, 1), std::vector<std::uint8_t>{0});
    EXPECT_EQ(text(*view, 0, 0), "0020");

    // Committing an unchanged row keeps its breakpoint and sends nothing; Escape changes nothing.
    board->clear_frame_record();
    edit_cell(*view, 0, 0, "0x000020", ending::focus_loss);
    edit_cell(*view, 1, 0, "40", ending::escape);
    fixture.settle();
    EXPECT_EQ(model.breakpoints().addresses(), (set{0x20, 0x30}));
    EXPECT_EQ(breakpoint_frames(*board), 0);

    // An emptied row clears its breakpoint.
    edit_cell(*view, 0, 0, "", ending::enter);
    EXPECT_EQ(breakpoints_after(fixture, {0x30}), set{0x30});
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(board->read_memory('B', 0x20, 1), std::vector<std::uint8_t>{0});

    // The right button opens the menu at the pointer; on the empty row only Set acts (it starts typing
    // a new address there; the entries on a breakpoint's row are tested with the debugging windows).
    QPoint inside = view->visualRect(view->model()->index(1, 0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, view->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(view->viewport(), &click);
    EXPECT_TRUE(view->context_menu()->isVisible());
    view->context_menu()->hide();
    std::vector<std::string> entries;
    for (QAction* action : view->context_menu()->actions()) {
        entries.push_back(action->text().toStdString());
        EXPECT_EQ(action->isEnabled(), action->text() == "Set Breakpoint");
    }
    EXPECT_EQ(entries,
              (std::vector<std::string>{"Set Breakpoint", "Clear Breakpoint", "Disable Breakpoint"}));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;
}

TEST(TargetWindows, IoWindowShowsTheCurrentChipAndWritesItsPorts) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(connected(fixture));
    fixture.settle();
    auto* view = open_view<nimbrel::IOView>(fixture, "io_template", "IO Registers");
    ASSERT_NE(view, nullptr);
    auto& io = dynamic_cast<nimbrel::IOmodel&>(*view->model());
    ASSERT_GT(io.rowCount(), 0);
    int row = -1;
    for (int candidate = 0; candidate < io.rowCount() && row < 0; ++candidate) {
        if (io.editable(candidate, nimbrel::IOmodel::value_column)) {
            row = candidate;
        }
    }
    ASSERT_GE(row, 0);
    auto address = static_cast<std::uint32_t>(io.rows()[static_cast<std::size_t>(row)].address);
    std::shared_ptr<q8board::Board> board = fixture.app->host().simulated_board();
    board->clear_frame_record();
    edit_cell(*view, row, nimbrel::IOmodel::value_column, "0x5a", ending::enter);
    fixture.settle();
    auto writes = memory_writes(*board);
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0][5], address & 0xFF);
    EXPECT_EQ(writes[0][6], 0x5A);
    EXPECT_EQ(fixture.model().io().byte(address), 0x5A);

    // Selecting another chip of the database shows its ports at once.
    target_model* current = fixture.app->workspace().current_target();
    target_model* other = nullptr;
    for (const auto& [name, chip] : fixture.app->database().chips()) {
        if (chip.get() != current && chip->io.registers().size() != io.rows().size()) {
            other = chip.get();
        }
    }
    ASSERT_NE(other, nullptr) << "the installation's database has no chip with another port list";
    // Its modules differ from the board's, so Configure Target/Emulator offers itself: the user cancels.
    fixture.boxes.dialog_answer = [](QDialog&) { return int(QDialog::Rejected); };
    fixture.app->workspace().set_current_target(other);
    std::size_t expected_rows = other->io.registers().empty() ? 256 : other->io.registers().size();
    EXPECT_EQ(static_cast<std::size_t>(view->model()->rowCount()), expected_rows);
    if (!other->io.registers().empty()) {
        EXPECT_EQ(text(*view, 0, 0), other->io.registers().front().name);
    }
}
