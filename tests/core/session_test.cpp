// The debugger core on the simulated board: typed results (status kinds, values read, the stop), the one
// connection sequence at each depth, a multi-byte write as one request, and completions for posted work.
#include "core/debugger_session.h"

#include "../support/engine_on_sim.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace q8core;
using cldb::test::sim_host;

struct core_on_sim {
    sim_host* host = nullptr;
    std::unique_ptr<debugger_session> session;

    core_on_sim() {
        auto made = std::make_unique<sim_host>();
        host = made.get();
        session = std::make_unique<debugger_session>(std::move(made));
        session->start();
    }
    connection_outcome connect(bring_up depth, const std::string& port = "SIM") {
        return session->connect({cldb::requests::connect(port, "57600"), depth});
    }
};

TEST(CoreSession, EveryDepthOfTheConnectionSequenceBringsTheSimulatedBoardUp) {
    for (bring_up depth :
         {bring_up::open_only, bring_up::stop_target, bring_up::read_status, bring_up::whole_board}) {
        core_on_sim core;
        int phases = 0;
        connection_outcome outcome =
            core.session->connect({cldb::requests::connect("SIM", "57600"), depth}, [&] { ++phases; });
        EXPECT_TRUE(outcome.ok()) << static_cast<int>(depth) << ": " << outcome.message;
        EXPECT_EQ(outcome.mode, board_mode::firmware);
        EXPECT_EQ(core.session->record().port_state, cldb::port_open);
        if (depth == bring_up::whole_board) {
            EXPECT_EQ(core.session->record().connect_phase, cldb::phase_connected);
            EXPECT_GE(phases, 4);
            const cldb::emulator_target_configuration board =
                core.session->record().published_board_configuration();
            EXPECT_NE(board.version().text(), "");
            EXPECT_TRUE(board.header('F').is_valid());
        } else {
            EXPECT_EQ(phases, 0);
        }
    }
}

TEST(CoreSession, APortThatWillNotOpenIsATypedFailureWithTheReason) {
    for (bring_up depth : {bring_up::open_only, bring_up::whole_board}) {
        core_on_sim core;
        connection_outcome outcome = core.connect(depth, "/dev/q8-no-such-port");
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.step, connection_step::open_port);
        // The scripted host says ENOENT: the port is missing.
        EXPECT_EQ(outcome.status, result_status::port_missing);
        EXPECT_EQ(outcome.message, "no such port");
        if (depth == bring_up::whole_board) {
            EXPECT_EQ(core.session->record().connect_phase, cldb::phase_cannot_connect);
        }
    }
}

TEST(CoreSession, ResultsCarryTheirStatusValuesAndStop) {
    core_on_sim core;
    ASSERT_TRUE(core.connect(bring_up::stop_target).ok());
    debugger_session& session = *core.session;

    // Not a form the command takes, and no command at all.
    EXPECT_EQ(session.call(ops::words({"memory", "read", "nosucharea", "0", "1"})).status,
              result_status::wrong_form);
    EXPECT_EQ(session.call(ops::words({"zzzz"})).status, result_status::unknown_command);

    // A multi-byte write is one request; the record follows only once the board took it.
    const std::uint64_t failed_before = session.failed_commands();
    command_result wrote = session.call(ops::write_memory("data", 0x20, {0x11, 0x22, 0x33}));
    ASSERT_TRUE(wrote.ok()) << wrote.message;
    EXPECT_EQ(wrote.bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
    command_result read = session.call(ops::read_memory("data", 0x1F, 5));
    ASSERT_TRUE(read.ok()) << read.message;
    ASSERT_EQ(read.bytes.size(), 5u);
    EXPECT_EQ(read.bytes[1], 0x11);
    EXPECT_EQ(read.bytes[2], 0x22);
    EXPECT_EQ(read.bytes[3], 0x33);
    EXPECT_EQ(session.failed_commands(), failed_before);

    command_result registers = session.call(ops::registers());
    ASSERT_TRUE(registers.ok());
    ASSERT_EQ(registers.values.size(), register_count);
    EXPECT_EQ(registers.values[reg_pc], session.record().registers.pc);

    command_result stopped = session.call(ops::stop());
    ASSERT_TRUE(stopped.board_status.has_value());
    EXPECT_EQ(*stopped.board_status & cldb::board_status_bit::running, 0u);

    // Without a board: not connected, said as such.
    session.call(ops::disconnect());
    command_result orphan = session.call(ops::registers());
    EXPECT_EQ(orphan.status, result_status::not_connected);
    EXPECT_FALSE(orphan.message.empty());
}

TEST(CoreSession, PostedWorkCompletesInOrderAndQuitAbandonsWhatIsLeft) {
    core_on_sim core;
    ASSERT_TRUE(core.connect(bring_up::open_only).ok());
    std::vector<int> order;
    std::mutex order_mutex;
    std::promise<void> last;
    for (int index = 0; index < 3; ++index) {
        core.session->post(ops::status(), [&, index](command_result result) {
            EXPECT_TRUE(result.ok());
            std::lock_guard lock(order_mutex);
            order.push_back(index);
            if (index == 2) {
                last.set_value();
            }
        });
    }
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    // A task runs on the engine thread, the only writer of the record.
    std::promise<std::thread::id> where;
    core.session->post_task([&](cldb::engine_context&) { where.set_value(std::this_thread::get_id()); });
    EXPECT_NE(where.get_future().get(), std::this_thread::get_id());

    // A step-to that never arrives keeps the engine busy; quitting ends it and abandons what waits behind.
    std::promise<result_status> behind;
    core.session->post(ops::words({"runto", "0x3ff", "10"}));
    core.session->post(ops::status(), [&](command_result result) { behind.set_value(result.status); });
    core.session->quit();
    EXPECT_EQ(behind.get_future().get(), result_status::abandoned);
}

} // namespace
