// The presentation models of the target's windows without an engine: hexadecimal input, the memory
// dump's rows and cells and its changed-byte marks, the IO rows of a chip and their switching, and what a
// write does when it lies outside the area or the emulator is not connected.
#include "frontend_test_support.h"

#include "config/target_model.h"
#include "config/workspace_model.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/io_view.h"
#include "frontend/views/register_view.h"

#include <QBrush>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace nimbrel_test;

namespace {

// The engine's part in these offline tests: it stores what the board holds in the record.
void put(nimbrel::emulatormodel& model, nimbrel::emulator_memory& area, std::size_t index,
         std::uint8_t value) {
    model.record().image.at(area.image_position() + index) = value;
    model.record().publish();
}

// An emulator model with sizes of the test's choosing and no engine: every write reports "not connected".
struct offline_model {
    explicit offline_model(const std::string& data_size = "100") : model(boxes) {
        application();
        configuration.set_ram_size(data_size);
        model.initialise(configuration);
    }
    target_configuration configuration;
    recording_boxes boxes;
    nimbrel::emulatormodel model;
    // The models show the record as if a board's firmware answered (there is none to connect to).
    nimbrel::unavailability shown = [] { return std::string(); };
};

std::string text(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString();
}

} // namespace

TEST(ViewModels, ParseHexReadsTheLeadingHexDigits) {
    struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"", 0},
                 {"0x", 0},
                 {"zz", 0},
                 {"1f", 0x1F},
                 {"0X1F", 0x1F},
                 {"12g4", 0x12},
                 {" 7", 7},
                 {"0x00ff", 0xFF},
                 {"-5", 0},
                 {"ffffffff", 0xFFFFFFFF},
                 {"123456789", 0xFFFFFFFF}};
    for (const auto& entry : cases) {
        EXPECT_EQ(nimbrel::parse_hex(entry.text), entry.value) << '"' << entry.text << '"';
    }
}

TEST(ViewModels, HexDumpOfAHundredBytesHasSevenRowsAndAShortLastRow) {
    offline_model fixture("64"); // hexadecimal: 100 bytes
    nimbrel::emulator_memory& data = fixture.model.data();
    ASSERT_EQ(data.size(), 100U);
    nimbrel::Hexmodel hex(fixture.model, data, fixture.boxes, fixture.shown);
    EXPECT_EQ(hex.rowCount(), 7);
    EXPECT_EQ(hex.columnCount(), 18);
    EXPECT_EQ(hex.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "address");
    EXPECT_EQ(hex.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), " 0 ");
    EXPECT_EQ(hex.headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), " F ");

    put(fixture.model, data, 0, 'H');
    put(fixture.model, data, 1, 'i');
    put(fixture.model, data, 99, 0xA5);
    EXPECT_EQ(text(hex, 6, 0), "60");
    EXPECT_EQ(text(hex, 6, 4), "A5");
    EXPECT_EQ(text(hex, 6, 5), "");
    EXPECT_EQ(text(hex, 6, 16), "");
    EXPECT_EQ(text(hex, 6, 17), "....");
    EXPECT_EQ(text(hex, 0, 17), "Hi..............");
    EXPECT_TRUE(hex.flags(hex.index(6, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(hex.flags(hex.index(6, 5)) & Qt::ItemIsEditable);
    EXPECT_FALSE(hex.flags(hex.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(hex.flags(hex.index(0, 17)) & Qt::ItemIsEditable);

    // Cells outside the area and the address column write nothing; a byte cell tries the engine.
    hex.set_cell(6, 5, "12");
    hex.set_cell(0, 0, "12");
    hex.set_cell(0, 17, "12");
    EXPECT_TRUE(fixture.boxes.shown.empty());
    hex.set_cell(0, 1, "zz");
    ASSERT_EQ(fixture.boxes.shown.size(), 1U);
    EXPECT_NE(fixture.boxes.shown[0].text.find("not connected"), std::string::npos)
        << fixture.boxes.shown[0].text;
}

TEST(ViewModels, HexDumpMarksTheBytesTheLastRefreshChanged) {
    offline_model fixture;
    nimbrel::emulator_memory& data = fixture.model.data();
    put(fixture.model, data, 3, 0x11);
    nimbrel::Hexmodel hex(fixture.model, data, fixture.boxes, fixture.shown);
    int repaints = 0;
    QObject::connect(&hex, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    EXPECT_FALSE(hex.changed_since_last_stop(3));

    // The target stops: the engine stores new contents and the area notifies.
    fixture.model.target_stopped();
    put(fixture.model, data, 3, 0x55);
    put(fixture.model, data, 0x20, 0x01);
    data.changed();
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(hex.changed_since_last_stop(3));
    EXPECT_TRUE(hex.changed_since_last_stop(0x20));
    EXPECT_FALSE(hex.changed_since_last_stop(2));
    EXPECT_FALSE(hex.changed_since_last_stop(data.size()));
    EXPECT_TRUE(hex.data(hex.index(0, 4), Qt::ForegroundRole).canConvert<QBrush>());
    EXPECT_FALSE(hex.data(hex.index(0, 3), Qt::ForegroundRole).isValid());

    // A read with no stop since (after an edit) keeps the marks; the edited byte joins them.
    put(fixture.model, data, 5, 0x77);
    data.changed();
    EXPECT_TRUE(hex.changed_since_last_stop(3));
    EXPECT_TRUE(hex.changed_since_last_stop(5));

    // The next stop changes nothing: nothing stays marked.
    fixture.model.target_stopped();
    data.changed();
    EXPECT_FALSE(hex.changed_since_last_stop(3));
    EXPECT_FALSE(hex.data(hex.index(0, 4), Qt::ForegroundRole).isValid());
}

TEST(ViewModels, RegisterRowsShowValuesAndDecodedFlags) {
    offline_model fixture;
    auto& registers = fixture.model.record().registers;
    registers.a = 0x3C;
    registers.b = 0x5A;
    registers.pc = 0x8000 | 0x0123; // carry set, zero clear
    registers.dsp = 0xFFFF;
    fixture.model.record().publish();
    nimbrel::registermodel model(fixture.model, fixture.boxes, fixture.shown);
    ASSERT_EQ(model.rowCount(), 6);
    const char* names[] = {"A", "B", "X", "PC", "PSP", "DSP"};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(text(model, row, 0), names[row]);
    }
    EXPECT_EQ(text(model, 0, 1), "3C");
    EXPECT_EQ(text(model, 1, 1), "5A");
    // PC is the 14-bit address; the flags of its two top bits are beside it.
    EXPECT_EQ(text(model, 3, 1), "0123");
    EXPECT_EQ(text(model, 3, 2), "C=1 Z=0");
    registers.pc = 0x4000 | 0x3FFF;
    fixture.model.record().publish();
    EXPECT_EQ(text(model, 3, 1), "3FFF");
    EXPECT_EQ(text(model, 3, 2), "C=0 Z=1");
    EXPECT_EQ(text(model, 0, 2), "");
    EXPECT_EQ(text(model, 5, 1), "FF"); // an 8-bit register at its width
    EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
    model.set_cell(1, 0, "12"); // the name column changes nothing
    EXPECT_TRUE(fixture.boxes.shown.empty());
}

// Registers a stop changed stand out until the next stop; a notice with the same values (the run state
// changed, a read that found nothing new) keeps the marks.
TEST(ViewModels, RegistersChangedByTheLastStopStandOut) {
    offline_model fixture;
    auto& registers = fixture.model.record().registers;
    registers.a = 1;
    registers.pc = 0x10;
    fixture.model.record().publish();
    nimbrel::registermodel model(fixture.model, fixture.boxes, fixture.shown);
    auto marked = [&] {
        std::vector<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row, 1), Qt::ForegroundRole).canConvert<QBrush>()) {
                rows.push_back(row);
            }
            EXPECT_FALSE(model.data(model.index(row, 0), Qt::ForegroundRole).isValid());
        }
        return rows;
    };
    EXPECT_EQ(marked(), std::vector<int>{});

    fixture.model.target_stopped();
    registers.a = 2;
    registers.pc = 0x11;
    fixture.model.record().publish();
    fixture.model.registers().changed();
    EXPECT_EQ(marked(), (std::vector<int>{0, 3}));
    EXPECT_TRUE(model.changed(3));
    fixture.model.registers().changed(); // nothing new
    EXPECT_EQ(marked(), (std::vector<int>{0, 3}));

    fixture.model.target_stopped();
    registers.pc = 0x12; // a step that leaves A alone
    fixture.model.record().publish();
    fixture.model.registers().changed();
    EXPECT_EQ(marked(), std::vector<int>{3});
}

TEST(ViewModels, IoRowsFollowTheChipAndWritesBeyondTheAreaAreIgnored) {
    offline_model fixture;
    target_model chip;
    chip.chip_name = "WITH_PORTS";
    chip.io.ports = {{"b_port", {"PORTB", "0x05", "rw", "port B data"}},
                     {"a_port", {"PINA", "0"}},
                     {"c_short", {"ONLY_A_NAME"}},
                     {"d_far", {"FAR", "0x1ff", "rw"}},
                     {"e_octal", {"OCT", "010", "r"}}};
    target_model bare;
    bare.chip_name = "NO_PORTS";
    workspacemodel workspace;
    workspace.set_current_target(&chip);

    nimbrel::IOmodel io(fixture.model, workspace, fixture.boxes, fixture.shown);
    ASSERT_EQ(io.rowCount(), 4);
    const char* expected[][4] = {{"PINA", "00", "00", ""},
                                 {"PORTB", "05", "42", "rw"},
                                 {"FAR", "1FF", "", "rw"},
                                 {"OCT", "08", "00", "r"}};
    put(fixture.model, fixture.model.io(), 5, 0x42);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(text(io, row, column), expected[row][column]) << row << "," << column;
        }
    }
    EXPECT_EQ(io.data(io.index(1, 0), Qt::ToolTipRole).toString(), "port B data");
    EXPECT_FALSE(io.flags(io.index(2, 2)) & Qt::ItemIsEditable);

    // Beyond the IO area: nothing is written, nothing is sent.
    io.set_cell(2, 2, "12");
    EXPECT_TRUE(fixture.boxes.shown.empty());
    EXPECT_EQ(fixture.model.io().edit_count(), 0);
    io.set_cell(1, 1, "12"); // only the value column writes
    EXPECT_TRUE(fixture.boxes.shown.empty());
    io.set_cell(1, 2, "12");
    EXPECT_EQ(fixture.boxes.shown.size(), 1U); // tried: the emulator is not connected

    // Another chip is selected: its rows replace the old ones at once.
    int resets = 0;
    QObject::connect(&io, &QAbstractItemModel::modelReset, [&] { ++resets; });
    workspace.set_current_target(&bare);
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(io.rowCount(), 256);
    EXPECT_EQ(text(io, 0, 0), "port 00");
    EXPECT_EQ(text(io, 255, 0), "port FF");
    EXPECT_EQ(text(io, 0x42, 1), "42");
    workspace.set_current_target(&chip);
    EXPECT_EQ(io.rowCount(), 4);
}

TEST(ViewModels, EditorKeepsEditingKeysFromTheWindowsAccelerators) {
    application();
    nimbrel::CInPlaceEdit editor(nullptr);
    struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool taken;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
                 {Qt::Key_Escape, Qt::NoModifier, true}, {Qt::Key_Delete, Qt::NoModifier, true},
                 {Qt::Key_O, Qt::ControlModifier, true}, {Qt::Key_F5, Qt::ControlModifier, true},
                 {Qt::Key_F5, Qt::NoModifier, false}};
    for (const auto& entry : cases) {
        QKeyEvent override_event(QEvent::ShortcutOverride, entry.key, entry.modifiers);
        override_event.ignore();
        QApplication::sendEvent(&editor, &override_event);
        EXPECT_EQ(override_event.isAccepted(), entry.taken) << entry.key;
    }
}

TEST(ViewModels, ModelsOutlivingTheirDataObjectsEndCleanly) {
    auto fixture = std::make_unique<offline_model>();
    workspacemodel workspace;
    auto hex = std::make_unique<nimbrel::Hexmodel>(fixture->model, fixture->model.data(), fixture->boxes);
    auto io = std::make_unique<nimbrel::IOmodel>(fixture->model, workspace, fixture->boxes);
    EXPECT_EQ(fixture->model.data().observer_count(), 1U);
    EXPECT_EQ(workspace.observer_count(), 1U);
    // A document kept past the emulator model (a layout holding it) must not detach from freed subjects.
    fixture.reset();
    hex.reset();
    io.reset();
    EXPECT_EQ(workspace.observer_count(), 0U);
}

TEST(ViewModels, ScrollOriginBeyondTheHiddenViewsRangeIsAppliedWhenShown) {
    offline_model fixture("8000"); // 32 KB: 2048 rows
    auto shown = std::make_shared<nimbrel::HexDoc>(
        "hex_template", "Data Memory",
        std::make_unique<nimbrel::Hexmodel>(fixture.model, fixture.model.data(), fixture.boxes));
    nimbrel::HexView view(shown);
    // The layout may set the origin while the window still has a size at which it cannot scroll so far.
    view.resize(500, 30000);
    QApplication::processEvents();
    int far = view.verticalScrollBar()->maximum() + 2000;
    view.set_scroll_origin({0, far});
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.scroll_origin() == QPoint(0, far); }, std::chrono::seconds(5)))
        << view.scroll_origin().y() << " instead of " << far;
    EXPECT_EQ(view.rowAt(0), far / view.rowHeight(0));
}
