// The simulated chip in the window, on the examples assembled by marlox and downloaded to SIM: the Ports
// window shows the pins and drives inputs through the board's pin request, a stop on an interrupt's entry
// is named in the status bar and the output with its frame in the call stack, the IO window names the bit
// fields, and the in-process board follows the workspace's chip.
#include "app_fixture.h"

#include "board/board.h"
#include "config/target_model.h"
#include "config/workspace_model.h"
#include "engine/memory_map.h"
#include "frontend/output_window.h"
#include "frontend/views/call_stack_view.h"
#include "frontend/views/io_view.h"
#include "frontend/views/ports_view.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

// The debugger connected to SIM with an example assembled and downloaded.
struct example_session : app_fixture {
    explicit example_session(const std::string& name) {
        if (!started) {
            return;
        }
        const std::filesystem::path folder = work.path().toStdString();
        std::filesystem::copy_file(std::string(Q8_SOURCE_DIR "/examples/") + name + ".asm",
                                   folder / (name + ".asm"));
        QProcess marlox;
        marlox.setWorkingDirectory(work.path());
        marlox.start(Q8_BINARY_DIR "/bin/marlox", {QString::fromStdString(name + ".asm")});
        if (!marlox.waitForFinished(30000) || marlox.exitCode() != 0) {
            return;
        }
        const std::string program = (folder / (name + ".rom")).string();
        if (!connect()) {
            return;
        }
        model().set_program_file(program);
        model().download();
        app->set_loaded_program(program, (folder / (name + ".lst")).string());
        settle();
        ready = model().downloaded();
    }

    std::uint32_t symbol(const std::string& name) {
        auto address = model().record().debug().symbols()->address_of(name);
        return address ? *address : 0xFFFFFFFF;
    }
    bool command(int id) {
        if (!frame().run_command(id)) {
            return false;
        }
        return wait_for([&] {
            settle();
            return model().is_idle();
        });
    }
    // Runs to a breakpoint at `address`, which stays set.
    bool run_to_breakpoint(std::uint32_t address) {
        model().set_breakpoint(address);
        settle();
        if (!command(command_id::run)) {
            return false;
        }
        return wait_for([&] {
            settle();
            return !model().target_running() && (model().registers().value("PC") & 0x3FFF) == address;
        });
    }
    template <typename View>
    View* open(int id) {
        if (!frame().run_command(id)) {
            return nullptr;
        }
        settle();
        QMdiSubWindow* active = frame().mdi_area()->activeSubWindow();
        return active ? dynamic_cast<View*>(active->widget()) : nullptr;
    }

    QTemporaryDir work;
    bool ready = false;
};

// With Q8_CHIP_PICTURES set to a folder, the main window is saved there as a picture for the documentation.
void save_picture(example_session& fixture, QWidget& view, const char* name) {
    const QByteArray folder = qgetenv("Q8_CHIP_PICTURES");
    if (folder.isEmpty()) {
        return;
    }
    fixture.frame().resize(1240, 720);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(view.parentWidget())) {
        sub->resize(560, 480);
    }
    fixture.settle();
    EXPECT_TRUE(fixture.frame().grab().save(QString::fromUtf8(folder) + "/" + name));
}

std::string cell(QAbstractItemView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

int row_of(nimbrel::portsview& view, const std::string& pin) {
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        if (cell(view, row, nimbrel::portsmodel::pin_column) == pin) {
            return row;
        }
    }
    return -1;
}

TEST(ChipWindows, PortsWindowShowsThePinsAndTheUserDrivesAnInputIntoThePortInterrupt) {
    example_session fixture("pin_counter");
    ASSERT_TRUE(fixture.ready);
    auto* ports = fixture.open<nimbrel::portsview>(command_id::ports_window);
    ASSERT_NE(ports, nullptr);
    // Stopped in the wait loop: P1's latches are 1 (inputs with pull-ups), its P1.0 change interrupt on.
    ASSERT_TRUE(fixture.run_to_breakpoint(fixture.symbol("wait")));
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return ports->model()->rowCount() == 32 && row_of(*ports, "P1.0") >= 0 &&
               cell(*ports, row_of(*ports, "P1.0"), nimbrel::portsmodel::level_column) == "1";
    }));
    const int p10 = row_of(*ports, "P1.0");
    EXPECT_EQ(cell(*ports, p10, nimbrel::portsmodel::direction_column), "input");
    EXPECT_EQ(cell(*ports, p10, nimbrel::portsmodel::mode_column), "quasi-bidirectional");
    EXPECT_EQ(cell(*ports, p10, nimbrel::portsmodel::drive_column), "-");
    // P0.0's latch is 0 after the IO reset: the chip drives it low, so it is no input to toggle.
    const int p00 = row_of(*ports, "P0.0");
    EXPECT_EQ(cell(*ports, p00, nimbrel::portsmodel::direction_column), "output");
    auto& pins = dynamic_cast<nimbrel::portsmodel&>(*ports->model());
    EXPECT_FALSE(pins.toggle(p00));

    // A double click toggles the input: driven low from outside, and the pin reads 0.
    ports->setCurrentIndex(ports->model()->index(p10, 0));
    QTest::mouseClick(ports->viewport(), Qt::LeftButton, {},
                      ports->visualRect(ports->model()->index(p10, 1)).center());
    QTest::mouseDClick(ports->viewport(), Qt::LeftButton, {},
                       ports->visualRect(ports->model()->index(p10, 1)).center());
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        const int row = row_of(*ports, "P1.0");
        return row >= 0 && cell(*ports, row, nimbrel::portsmodel::level_column) == "0";
    }));
    EXPECT_EQ(cell(*ports, row_of(*ports, "P1.0"), nimbrel::portsmodel::drive_column), "0 (low)");
    save_picture(fixture, *ports, "ports-pin-counter.png");
    // Space toggles the current row back: driven high. The row stays current across the reads.
    EXPECT_EQ(ports->currentIndex().row(), row_of(*ports, "P1.0"));
    QTest::keyClick(ports, Qt::Key_Space);
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return cell(*ports, row_of(*ports, "P1.0"), nimbrel::portsmodel::drive_column) == "1 (high)";
    }));
    EXPECT_EQ(cell(*ports, row_of(*ports, "P1.0"), nimbrel::portsmodel::level_column), "1");

    // The change raised the port interrupt: the next run stops on its vector, which the window names.
    fixture.model().clear_breakpoint(fixture.symbol("wait"));
    auto* stack = fixture.open<nimbrel::callstackview>(command_id::call_stack_window);
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(fixture.run_to_breakpoint(0x000A));
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return fixture.frame().statusBar()->currentMessage() == "interrupt: port" &&
               stack->model()->rowCount() == 1;
    }));
    // Named once, though the Call Stack window's read tells the registers again.
    EXPECT_EQ(fixture.frame().output()->debug()->toPlainText().count("interrupt: port"), 1);
    EXPECT_NE(cell(*stack, 0, 3).find("(interrupt: port)"), std::string::npos) << cell(*stack, 0, 3);
    save_picture(fixture, *stack, "ports-interrupt-entry.png");
    // Seen by the program: the handler counts the edge.
    fixture.model().clear_breakpoint(0x000A);
    ASSERT_TRUE(fixture.run_to_breakpoint(fixture.symbol("wait") + 2));
    EXPECT_EQ(fixture.app->host().simulated_board()->read_memory('C', fixture.symbol("edges"), 1).at(0), 1);
}

TEST(ChipWindows, TheTimerBlinkStopsInItsHandlerAndTheIoWindowNamesTheBitFields) {
    example_session fixture("blink");
    ASSERT_TRUE(fixture.ready);
    auto* io = fixture.open<nimbrel::IOView>(32855);
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(fixture.run_to_breakpoint(fixture.symbol("overflow")));
    // Stopped in the handler, not on the vector: the status bar names no interrupt entry.
    EXPECT_NE(fixture.frame().statusBar()->currentMessage().toStdString(), "interrupt: timer");
    int global_ie = -1;
    for (int row = 0; row < io->model()->rowCount(); ++row) {
        if (cell(*io, row, nimbrel::IOmodel::name_column) == "GLOBAL_IE") {
            global_ie = row;
        }
    }
    ASSERT_GE(global_ie, 0);
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return cell(*io, global_ie, nimbrel::IOmodel::value_column) == "04";
    }));
    const std::string tip = io->model()
                                ->index(global_ie, nimbrel::IOmodel::value_column)
                                .data(Qt::ToolTipRole)
                                .toString()
                                .toStdString();
    EXPECT_NE(tip.find("bit 2  TIMER = 1"), std::string::npos) << tip;
    EXPECT_NE(tip.find("bit 1  TICK = 0"), std::string::npos) << tip;
    // The columns stay as they were.
    EXPECT_EQ(io->model()->columnCount(), 4);
}

TEST(ChipWindows, TheSimulatedBoardFollowsTheWorkspacesChipAndThePortsWindowItsPorts) {
    example_session fixture("pin_counter");
    ASSERT_TRUE(fixture.ready);
    target_model* two_ports = fixture.app->database().find_chip("TV86801");
    ASSERT_NE(two_ports, nullptr);
    // The board carries the DEFAULT chip's modules: the window offers to configure the target, which the
    // user declines, keeping the chip.
    fixture.boxes.dialog_answer = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    fixture.app->workspace().set_current_target(two_ports);
    fixture.settle();
    auto board = fixture.app->host().simulated_board();
    EXPECT_FALSE(
        board->with_target([](q8board::Target& target) { return target.chip.io_map().has_port(2); }));
    EXPECT_TRUE(board->with_target([](q8board::Target& target) { return target.chip.io_map().has_port(1); }));
    auto* ports = fixture.open<nimbrel::portsview>(command_id::ports_window);
    ASSERT_NE(ports, nullptr);
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return ports->model()->rowCount() == 16;
    }));
    EXPECT_EQ(cell(*ports, 15, nimbrel::portsmodel::pin_column), "P1.7");
}

TEST(ChipWindows, PortsWindowOnARealBoardSaysItNeedsTheSimulatedOne) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    ASSERT_TRUE(fixture.frame().run_command(command_id::ports_window));
    fixture.settle();
    auto* ports = dynamic_cast<nimbrel::portsview*>(fixture.frame().mdi_area()->activeSubWindow()->widget());
    ASSERT_NE(ports, nullptr);
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return ports->model()->rowCount() == 32;
    }));
    // The line says whether it leads to the simulated board: here, as on a serial port, it does not.
    fixture.model().record().line_simulated = 0;
    dynamic_cast<nimbrel::portsmodel&>(*ports->model()).read();
    ASSERT_EQ(ports->model()->rowCount(), 1);
    EXPECT_NE(cell(*ports, 0, 0).find("needs the simulated board"), std::string::npos) << cell(*ports, 0, 0);
    EXPECT_EQ(ports->columnSpan(0, 0), ports->model()->columnCount());
}

TEST(ChipWindows, PortsWindowNotConnectedSaysWhatItNeeds) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.frame().run_command(command_id::ports_window));
    fixture.settle();
    auto* ports = dynamic_cast<nimbrel::portsview*>(fixture.frame().mdi_area()->activeSubWindow()->widget());
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->model()->rowCount(), 1);
    EXPECT_NE(cell(*ports, 0, 0).find("port SIM"), std::string::npos) << cell(*ports, 0, 0);
    EXPECT_EQ(ports->columnSpan(0, 0), ports->model()->columnCount());
}

} // namespace
