// Only what the wire must carry: the book of claims alone, then the exchanges each user action costs
// against the simulated board, counted from the board's own record of the frames it answered.
#include "frontend/read_demand.h"
#include "frontend_test_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace nimbrel_test;
using nimbrel::emulatormodel;
using nimbrel::read_claim;
using nimbrel::read_demand;
using nimbrel::read_source;

namespace {

class fake_source : public read_source {
public:
    fake_source(std::string name, bool changed_by_target)
        : name_(std::move(name)), volatile_(changed_by_target) {}
    cldb::requests::batch refresh_requests() const override { return {{"read", name_}}; }
    bool changed_by_target() const override { return volatile_; }

private:
    std::string name_;
    bool volatile_;
};

std::vector<std::string> names_read(const cldb::requests::batch& reads) {
    std::vector<std::string> names;
    for (const auto& words : reads) {
        names.push_back(words.at(1));
    }
    return names;
}

} // namespace

TEST(ReadDemand, OnlyClaimedSourcesOutOfDateAreReadInRegistrationOrder) {
    fake_source memory("memory", true), program("program", false), watch("watch", true);
    read_demand demand;
    demand.register_source(memory);
    demand.register_source(program);
    // Nothing claimed: nothing is read, however stale.
    EXPECT_TRUE(demand.take_stale_reads().empty());

    demand.add(watch);
    demand.add(program);
    demand.add(memory);
    EXPECT_EQ(names_read(demand.take_stale_reads()),
              (std::vector<std::string>{"memory", "program", "watch"}));
    EXPECT_TRUE(demand.take_stale_reads().empty());

    // The target ran: what it changes is read again, program memory is not.
    demand.target_ran();
    EXPECT_EQ(names_read(demand.take_stale_reads()), (std::vector<std::string>{"memory", "watch"}));
    // A download (or anything that may change everything) reads program memory too.
    demand.all_changed();
    EXPECT_EQ(names_read(demand.take_stale_reads()),
              (std::vector<std::string>{"memory", "program", "watch"}));

    // A fixed source keeps its state without claims; a claimed-later source is forgotten with its claim.
    demand.remove(program);
    demand.remove(watch);
    EXPECT_FALSE(demand.claimed(program));
    EXPECT_FALSE(demand.stale(program));
    EXPECT_TRUE(demand.stale(watch));
    demand.add(watch);
    EXPECT_EQ(names_read(demand.take_stale_reads()), (std::vector<std::string>{"watch"}));
    // Two claims on one source: it stays claimed until both are gone.
    demand.add(memory);
    demand.remove(memory);
    EXPECT_TRUE(demand.claimed(memory));
    demand.remove(memory);
    EXPECT_FALSE(demand.claimed(memory));
    demand.remove(memory); // one release too many changes nothing
    EXPECT_FALSE(demand.claimed(memory));
}

TEST(ReadDemand, AClaimMovesAndMayOutliveItsModel) {
    auto fixture = std::make_unique<model_fixture>();
    emulatormodel& model = fixture->model;
    read_claim first(model, {&model.data()});
    EXPECT_TRUE(model.demand().claimed(model.data()));
    read_claim moved(std::move(first));
    EXPECT_TRUE(model.demand().claimed(model.data()));
    moved = read_claim();
    EXPECT_FALSE(model.demand().claimed(model.data()));
    read_claim late(model, {&model.registers()});
    fixture.reset();
    // `late` ends after the model: nothing to release, no crash (the sanitized build checks).
}

namespace {

// What the board answered, by kind: "read X" per MR block of area code X, "registers", "status",
// "run control", "write X" per MW block; anything else by its first byte.
std::map<std::string, int> exchanges(q8board::Board& board) {
    std::map<std::string, int> kinds;
    for (const auto& frame : board.frame_record()) {
        if (frame.empty()) {
            continue;
        }
        if (frame.size() >= 3 && frame[0] == 'M' && (frame[1] == 'R' || frame[1] == 'W')) {
            ++kinds[std::string(frame[1] == 'R' ? "read " : "write ") + static_cast<char>(frame[2])];
        } else if (frame[0] == 'G') {
            ++kinds["registers"];
        } else if (frame[0] == 0x01) {
            ++kinds["status"];
        } else if (frame[0] == 'C') {
            ++kinds["run control"];
        } else {
            ++kinds[std::string("other ") + static_cast<char>(frame[0])];
        }
    }
    return kinds;
}

using counts = std::map<std::string, int>;

// Blocks of 128 bytes that cover an area.
int blocks(std::size_t size) {
    return static_cast<int>((size + 127) / 128);
}

// The model with the default windows open: a listing (registers and breakpoints for its marks), the
// register window and the data memory window. INC A three times and HALT at 0; INC A, JMP 0x10 (an
// endless loop) at 0x10.
struct default_windows : model_fixture {
    default_windows() {
        board = host.simulated_board();
        const std::uint8_t program[] = {0x21, 0x21, 0x21, 0x00};
        const std::uint8_t loop[] = {0x21, 0x80, 0x10};
        board->write_memory('A', 0, program);
        board->write_memory('A', 0x10, loop);
    }
    // The exchanges of `action`, once everything it sent has run. The idle status poll is held off
    // meanwhile: it is the board's clock, not the action, that sends it.
    counts cost(const std::function<void()>& action) {
        settle();
        nimbrel::Cldbthread* owner = model.owner();
        bool polling = owner->started();
        owner->set_started(false);
        // A poll that began before it was held off runs its status read now, not during the action.
        settle();
        board->clear_frame_record();
        action();
        settle();
        owner->set_started(polling);
        counts seen = exchanges(*board);
        std::erase_if(seen, [](const auto& kind) { return kind.second == 0; });
        return seen;
    }
    std::shared_ptr<q8board::Board> board;
    read_claim listing{model, {&model.registers(), &model.breakpoint_memory()}};
    read_claim registers{model, {&model.registers()}};
    read_claim data{model, {&model.data()}};
    read_claim program_window;
    read_claim second_program_window;
    read_claim io_window;
};

} // namespace

TEST(ReadDemand, ConnectReadsWhatTheOpenWindowsShowAndNothingElse) {
    default_windows fixture;
    counts seen = fixture.cost([&] { ASSERT_TRUE(fixture.connect()); });
    ASSERT_EQ(fixture.model.record().connect_phase, 4) << fixture.model.owner()->last_failure();
    // Data memory for its window, the breakpoints for the listing's marks, the registers once for both
    // windows; neither program memory nor the FIFO nor the IO area, which no window shows.
    EXPECT_EQ(seen["read C"], blocks(fixture.model.data().size()));
    EXPECT_EQ(seen["read B"], blocks(fixture.model.breakpoint_memory().size()));
    EXPECT_EQ(seen["registers"], 1);
    EXPECT_EQ(seen.count("read A") + seen.count("read D") + seen.count("read G"), 0U);
}

TEST(ReadDemand, EachUserActionCostsOnlyTheExchangesItsWindowsNeed) {
    default_windows fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    const int data_blocks = blocks(model.data().size());
    const int rom_blocks = blocks(model.program().size());
    const int io_blocks = blocks(model.io().size());
    // The step, the registers, the data memory and the status word for the status bar.
    const counts step = {{"run control", 1}, {"registers", 1}, {"read C", data_blocks}, {"status", 1}};

    struct action_case {
        const char* name;
        std::function<void()> act;
        counts expected;
    };
    std::vector<action_case> cases = {
        {"step", [&] { model.step(); }, step},
        // Editing a register reads the registers to change one, writes them and reads them back.
        {"PC to the endless loop", [&] { model.set_register("PC", 0x10); }, {{"registers", 3}}},
        // Run: the run and the status; the endless loop runs until Stop, which reads what a step reads.
        {"run", [&] { model.run(); }, {{"run control", 1}, {"status", 1}}},
        // A window opened while the target runs reads nothing yet; the stop reads it with the others.
        {"open IO while running", [&] { fixture.io_window = read_claim(model, {&model.io()}); }, {}},
        {"stop",
         [&] { model.stop(); },
         {{"run control", 1},
          {"registers", 1},
          {"read C", data_blocks},
          {"read G", io_blocks},
          {"status", 1}}},
        {"close IO", [&] { fixture.io_window = read_claim(); }, {}},
        // Opening the program memory window reads it once; a step never reads it again.
        {"open program memory",
         [&] { fixture.program_window = read_claim(model, {&model.program()}); },
         {{"read A", rom_blocks}}},
        {"step with program memory open", [&] { model.step(); }, step},
        // A window on an area read since its last change costs nothing.
        {"second program window",
         [&] { fixture.second_program_window = read_claim(model, {&model.program()}); },
         {}},
        // Closing the data window: a step no longer reads data memory; opening it reads what changed.
        {"close data window", [&] { fixture.data = read_claim(); }, {}},
        {"step without data window",
         [&] { model.step(); },
         {{"run control", 1}, {"registers", 1}, {"status", 1}}},
        {"open data window",
         [&] { fixture.data = read_claim(model, {&model.data()}); },
         {{"read C", data_blocks}}},
        // A typed command may change anything: the next step reads program memory and breakpoints too.
        {"typed command", [&] { model.send_batch("status"); }, {{"status", 1}}},
        {"step after a typed command",
         [&] { model.step(); },
         {{"run control", 1},
          {"registers", 1},
          {"read A", rom_blocks},
          {"read B", blocks(model.breakpoint_memory().size())},
          {"read C", data_blocks},
          {"status", 1}}},
    };
    for (const action_case& each : cases) {
        EXPECT_EQ(fixture.cost(each.act), each.expected) << each.name;
    }
}

TEST(ReadDemand, WriteBackLeavesAreasNotReadSinceTheTargetChangedThem) {
    default_windows fixture;
    emulatormodel& model = fixture.model;
    ASSERT_TRUE(fixture.connect());
    fixture.data = read_claim();
    fixture.settle();
    model.step();
    // The data memory window is closed: its bytes in the image are from before the step, and writing
    // them back would undo what the program did. The areas read since are written.
    counts seen = fixture.cost([&] { model.apply_all(); });
    EXPECT_EQ(seen.count("write C"), 0U);
    EXPECT_EQ(seen.count("write A"), 0U);
    EXPECT_EQ(seen["write B"], blocks(model.breakpoint_memory().size()));
}
