// The engine thread: queue order, the states it publishes, quitting with work queued, and the
// dispatcher's failure handling.
#include "commands/command_groups.h"
#include "engine/cldbmain.h"
#include "engine/memory_map.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <sstream>

using namespace cldb;

namespace {

// Records what ran and the engine state it saw; "probe_block" waits until the test releases it.
struct probe_log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    std::vector<std::int32_t> states;
    bool blocked = false;
    bool released = false;
};

class probe_command : public main_command_base {
public:
    explicit probe_command(probe_log& log) : main_command_base("probe", ""), log(log) {}
    int execute(engine_context& context, const word_list& words) override {
        std::unique_lock lock(log.mutex);
        log.ran.push_back(words.size() > 1 ? words[1] : "");
        log.states.push_back(context.record().engine_state);
        if (words.size() > 1 && words[1] == "block") {
            log.blocked = true;
            log.changed.notify_all();
            log.changed.wait(lock, [this] { return log.released; });
        }
        if (words.size() > 1 && words[1] == "throw") {
            throw CldbException();
        }
        if (words.size() > 1 && words[1] == "fail") {
            throw std::runtime_error("any failure");
        }
        status_ = static_cast<std::int32_t>(log.ran.size());
        return 0;
    }

private:
    probe_log& log;
};

class recording_host : public engine_host {
public:
    std::ostream& console() override { return out; }
    void ready_for_input() override { ++ready_signals; }
    void post_notification(int code) override {
        std::lock_guard lock(mutex);
        notifications.push_back(code);
    }
    std::ostringstream out;
    std::atomic<int> ready_signals{0};
    std::mutex mutex;
    std::vector<int> notifications;
};

class EngineThread : public ::testing::Test {
protected:
    // The engine's commands and the probe.
    command_table commands() {
        command_table table = make_command_table();
        table.add(std::make_unique<probe_command>(log));
        return table;
    }

    probe_log log;
    memory_map record{"TESTSHARED"};
    recording_host host;
};

} // namespace

TEST_F(EngineThread, ConstructionAndDestructionPublishTheirStates) {
    {
        cldbmain engine(host, record, commands());
        EXPECT_EQ(record.engine_state, engine_constructed);
    }
    EXPECT_EQ(record.engine_state, engine_destroyed);
    EXPECT_EQ(host.notifications, (std::vector<int>{14, 14}));
}

TEST_F(EngineThread, PostWithoutAnEngineReturnsOne) {
    EXPECT_EQ(cldbmain::post(nullptr, {"probe"}), 1);
}

TEST_F(EngineThread, WordListsQueuedBeforeTheWakeUpRunInOrder) {
    cldbmain engine(host, record, commands());
    EXPECT_EQ(cldbmain::post(&engine, {"probe", "first"}), 0);
    EXPECT_EQ(cldbmain::post(&engine, {"probe", "second"}), 0);
    EXPECT_EQ(cldbmain::post(&engine, {"probe", "third"}), 0);
    engine.start();
    ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(log.ran, (std::vector<std::string>{"first", "second", "third"}));
    // Each command starts and ends with a ready signal.
    EXPECT_EQ(host.ready_signals, 6);
}

TEST_F(EngineThread, StatesBetweenAndDuringCommandsWithoutAPort) {
    cldbmain engine(host, record, commands());
    engine.start();
    cldbmain::post(&engine, {"probe", "one"});
    ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(10)));
    // During a command the low byte is 5; the high bits of the starting state 7 are zero.
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{engine_running_command}));
    // After the command and at the next wait the thread state (still 7: no board) is copied back.
    EXPECT_TRUE(engine.wait_for_engine_state(engine_starting, std::chrono::seconds(10)));
    EXPECT_EQ(engine.thread_state(), engine_starting);
    EXPECT_EQ(record.modem_lines, -1);
}

TEST_F(EngineThread, QuitDropsQueuedCommands) {
    cldbmain engine(host, record, commands());
    engine.start();
    cldbmain::post(&engine, {"probe", "block"});
    {
        std::unique_lock lock(log.mutex);
        log.changed.wait(lock, [this] { return log.blocked; });
    }
    cldbmain::post(&engine, {"probe", "dropped1"});
    cldbmain::post(&engine, {"probe", "dropped2"});
    // The quit is signalled before the blocked command returns.
    engine.request_quit();
    auto quitting = std::async(std::launch::async, [&] { engine.quit(); });
    {
        std::lock_guard lock(log.mutex);
        log.released = true;
    }
    log.changed.notify_all();
    quitting.get();
    EXPECT_EQ(log.ran, (std::vector<std::string>{"block"}));
}

// A producer (the console) waits for room before it posts, so it reads only that far ahead.
TEST_F(EngineThread, WaitForRoomCountsWhatIsQueuedOrRunning) {
    cldbmain engine(host, record, commands());
    engine.start();
    cldbmain::post(&engine, {"probe", "block"});
    {
        std::unique_lock lock(log.mutex);
        log.changed.wait(lock, [this] { return log.blocked; });
    }
    cldbmain::post(&engine, {"probe", "second"});
    cldbmain::post(&engine, {"probe", "third"});
    EXPECT_FALSE(engine.wait_for_room(3, std::chrono::milliseconds(0)));
    EXPECT_TRUE(engine.wait_for_room(4, std::chrono::milliseconds(0)));
    {
        std::lock_guard lock(log.mutex);
        log.released = true;
    }
    log.changed.notify_all();
    EXPECT_TRUE(engine.wait_for_room(1, std::chrono::seconds(60)));
    EXPECT_EQ(log.ran, (std::vector<std::string>{"block", "second", "third"}));
}

TEST_F(EngineThread, DispatcherPrintsResultsAndSurvivesFailures) {
    cldbmain engine(host, record, commands());
    engine.start();
    for (const char* word : {"one", "throw", "fail", "two"}) {
        cldbmain::post(&engine, {"probe", word});
    }
    cldbmain::post(&engine, {"nosuchcommand", "1"});
    cldbmain::post(&engine, word_list{});
    ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(log.ran, (std::vector<std::string>{"one", "throw", "fail", "two"}));
    // A failed command says that it failed (with the engine exception's text) instead of a result; the
    // others print the default line with their status.
    EXPECT_EQ(
        host.out.str(),
        "return probe status 1probe: cldb command line debugger error\nprobe: failed\nreturn probe status 4");
    EXPECT_EQ(engine.failed_commands(), 2u);
}

TEST_F(EngineThread, GuiModeSilencesTheConsole) {
    cldbmain engine(host, record, commands());
    engine.start();
    cldbmain::post(&engine, {"gui"});
    cldbmain::post(&engine, {"probe", "quiet"});
    cldbmain::post(&engine, {"gui", "foo"});
    cldbmain::post(&engine, {"probe", "still quiet"});
    cldbmain::post(&engine, {"gui", "clear"});
    cldbmain::post(&engine, {"probe", "loud"});
    ASSERT_TRUE(engine.wait_until_idle(std::chrono::seconds(10)));
    EXPECT_EQ(host.out.str(), "return probe status 3");
}
