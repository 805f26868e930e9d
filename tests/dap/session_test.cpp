// The session driven message by message: protocol errors get one clear failed response each, requests
// before a launch say what is missing, and a board that goes silent ends a step in an error response and
// an output event, and a run in an output event and "terminated", never a hang.
#include "dap/framing.h"
#include "dap/session.h"

#include "board/board.h"
#include "link/sim_line_backend.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace q8dap {
namespace {

// Clocks 50 times real time: the board's start-up and the line's 1 s time-out pass in tens of ms.
constexpr double speed = 50.0;

class DapSession : public ::testing::Test {
protected:
    // Members are built in declaration order, so board_, reader_ and messages_ exist before out_,
    // and out_ exists before dap_, which sends through it. The board's clock and the session's
    // clock_factor are both set to speed, so time-outs shrink alike on both sides.
    DapSession()
        : board_(std::make_shared<q8board::Board>(std::make_shared<q8board::AcceleratedBoardClock>(speed))),
          out_([this](const std::string& framed) {
              // Every message must frame correctly: read it back as a client would.
              reader_.feed(framed);
              // Each call to the outbox must carry exactly one whole message: one item that is not
              // a problem, and no bytes left over in the reader.
              auto item = reader_.next();
              ASSERT_TRUE(item && !item->is_problem);
              ASSERT_EQ(reader_.pending(), 0u);
              // Every message the session sends, whether response or event, is kept in order for
              // the checks that follow.
              messages_.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(item->text)).object());
          }),
          dap_(options(), out_) {}

    session_options options() {
        session_options result;
        result.clock_factor = speed;
        result.marlox = Q8_BINARY_DIR "/bin/marlox";
        // The lookup counts its calls. It gives names only while chip_known_ holds and all three
        // module headers are valid. Otherwise it returns an empty table, and the session then
        // lists the IO registers by address.
        result.io_names = [this](const std::array<cldb::MBinHeader, 3>& modules) {
            ++io_name_lookups_;
            // The simulated board carries the default chip's modules; a board without them has no chip.
            io_register_names names;
            if (chip_known_ && modules[0].is_valid() && modules[1].is_valid() && modules[2].is_valid()) {
                names = {{0x00, "P0_DATA"}, {0x10, "USB_ADDR"}, {0xFF, "CPU_SCR"}};
            }
            return names;
        };
        result.open_line = [this](const std::string& name) {
            // Only a simulated port name opens, and it opens a line to this fixture's board_. Any
            // other name fails the same way a port that cannot be opened does.
            if (!cldb::is_simulated_port_name(name)) {
                throw cldb::serial_exception(cldb::serial_open_failed, 2, "no such port");
            }
            return cldb::open_simulated_line(board_, speed);
        };
        return result;
    }

    // Sends one request; returns its response.
    QJsonObject request(const QString& command, const QJsonObject& arguments = {}) {
        // seq_ rises with each request, so raw can pick out the response by its request_seq.
        QJsonObject message{{"seq", ++seq_}, {"type", "request"}, {"command", command}};
        if (!arguments.isEmpty()) {
            message.insert("arguments", arguments);
        }
        return raw(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString(), seq_);
    }

    // Sends a body as it is; returns the response to `seq`.
    QJsonObject raw(const std::string& body, int seq) {
        // Only the messages produced by this one handle_message call are searched. The first
        // response with a matching request_seq is returned, and the events around it stay in
        // messages_ for later checks.
        std::size_t before = messages_.size();
        dap_.handle_message(body);
        for (std::size_t index = before; index < messages_.size(); ++index) {
            if (messages_[index].value("type") == "response" &&
                messages_[index].value("request_seq") == seq) {
                return messages_[index];
            }
        }
        // If no response came, the test is marked failed, and the empty object returned makes
        // every value() lookup give its default.
        ADD_FAILURE() << "no response to " << body;
        return {};
    }

    std::vector<QJsonObject> events(const QString& name) const {
        std::vector<QJsonObject> found;
        for (const QJsonObject& each : messages_) {
            if (each.value("type") == "event" && each.value("event") == name) {
                found.push_back(each);
            }
        }
        return found;
    }

    std::string output_text() const {
        std::string text;
        // The text of all output events is joined in the order they were sent.
        for (const QJsonObject& each : events("output")) {
            text += each.value("body").toObject().value("output").toString().toStdString();
        }
        return text;
    }

    // A scratch copy of an example, launched on SIM.
    void launch(const std::string& example, bool stop_on_entry) {
        // The client announces only its adapterID, with no optional capabilities, so the session
        // must not send the memory or invalidated events described later.
        launch_with(example, {{"stopOnEntry", stop_on_entry}}, {{"adapterID", "q8"}});
    }

    // The same with more launch and initialize arguments.
    void launch_with(const std::string& example, QJsonObject launch_arguments, const QJsonObject& client) {
        // The scratch folder is named after the process and the test, so separate runs and tests
        // never share it. The copy overwrites any leftover file from an earlier run.
        folder_ = std::filesystem::temp_directory_path() /
                  ("q8-dap-session-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(std::filesystem::path(Q8_SOURCE_DIR) / example,
                                   folder_ / std::filesystem::path(example).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        // initialize comes first and carries the client's capabilities. The launch answer is
        // checked, with the session's output shown on failure.
        request("initialize", client);
        launch_arguments.insert(
            "program",
            QString::fromStdString((folder_ / std::filesystem::path(example).filename()).string()));
        QJsonObject launched = request("launch", launch_arguments);
        ASSERT_TRUE(launched.value("success").toBool()) << output_text();
        // The hook runs between launch and configurationDone, the point where a client sets its
        // breakpoints. It does nothing unless a test replaces it.
        before_configuration_done();
        ASSERT_TRUE(request("configurationDone").value("success").toBool());
    }

    // Requests a test sends between launch and configurationDone.
    std::function<void()> before_configuration_done = [] {};

    // Polls the running target as the transport does, until it stops (a bounded number of status reads).
    void poll_until_stopped() {
        // The loop stops after 500 polls, so a target that never stops ends the loop instead of
        // hanging. Callers then assert on target_running or on the events.
        for (int polls = 0; polls < 500 && dap_.target_running(); ++polls) {
            dap_.poll();
        }
    }

    void TearDown() override {
        // The session is shut down before its scratch files are removed.
        dap_.shut_down();
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    std::shared_ptr<q8board::Board> board_;
    message_reader reader_;
    std::vector<QJsonObject> messages_;
    outbox out_;
    session dap_;
    int seq_ = 0;
    std::filesystem::path folder_;
    int io_name_lookups_ = 0;
    bool chip_known_ = true;
};

TEST_F(DapSession, EveryProtocolErrorGetsOneClearFailedResponse) {
    struct row {
        std::string body;
        int seq;
        const char* says;
    };
    // Rows with seq 0 cannot give a usable seq, being broken JSON or not an object, so the answer
    // is expected to carry request_seq 0. The event row is answered at its own seq 9. A "next"
    // before any launch and a launch without "program" also fail with a reason.
    const row rows[] = {
        {"{\"seq\":1,", 0, "not JSON"},
        {"[1,2]", 0, "not a JSON object"},
        {"{\"seq\":7,\"type\":\"request\",\"command\":\"fly\"}", 7, "unknown request \"fly\""},
        {"{\"seq\":8,\"type\":\"request\",\"command\":\"next\",\"arguments\":[1]}", 8,
         "must be a JSON object"},
        {"{\"seq\":9,\"type\":\"event\",\"event\":\"x\"}", 9, "only requests"},
        {"{\"seq\":10,\"type\":\"request\",\"command\":\"next\",\"arguments\":{\"threadId\":1}}", 10,
         "no board is connected"},
        {"{\"seq\":11,\"type\":\"request\",\"command\":\"launch\",\"arguments\":{}}", 11,
         "needs \"program\""},
    };
    for (const row& each : rows) {
        std::size_t before = messages_.size();
        QJsonObject response = raw(each.body, each.seq);
        // Exactly one message per row: the failed response, with no extra events.
        EXPECT_EQ(messages_.size(), before + 1) << each.body;
        // toBool(true) returns true when "success" is missing or not a bool, so the check passes
        // only when the field is present and false. Other checks use the same pattern.
        EXPECT_FALSE(response.value("success").toBool(true)) << each.body;
        EXPECT_NE(response.value("message").toString().toStdString().find(each.says), std::string::npos)
            << each.body << " -> " << response.value("message").toString().toStdString();
    }
    // A framing problem is answered with a failed response, but the session keeps going.
    dap_.framing_problem("a header without Content-Length");
    EXPECT_EQ(messages_.back().value("success").toBool(true), false);
    EXPECT_FALSE(dap_.finished());
}

TEST_F(DapSession, InitializeClaimsOnlyWhatIsThere) {
    QJsonObject body = request("initialize").value("body").toObject();
    for (const char* supported :
         {"supportsConfigurationDoneRequest", "supportsFunctionBreakpoints", "supportsInstructionBreakpoints",
          "supportsSetVariable", "supportsReadMemoryRequest", "supportsWriteMemoryRequest",
          "supportsDisassembleRequest", "supportsTerminateRequest", "supportsConditionalBreakpoints",
          "supportsHitConditionalBreakpoints", "supportsLogPoints"}) {
        EXPECT_TRUE(body.value(supported).toBool()) << supported;
    }
    // toBool(true) makes a missing key fail too, so each of these capabilities must be sent, and
    // sent as false.
    for (const char* missing : {"supportsStepBack", "supportsRestartRequest", "supportsDataBreakpoints"}) {
        EXPECT_FALSE(body.value(missing).toBool(true)) << missing;
    }
}

TEST_F(DapSession, ASilentBoardEndsAStepInAnErrorAndAnOutputEvent) {
    launch("examples/counter.asm", true);
    ASSERT_EQ(events("stopped").size(), 1u);
    // The board stops replying until clear_faults is called.
    board_->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    // The stopped-on-entry target is stepped while the line is silent.
    QJsonObject step = request("next", {{"threadId", 1}});
    EXPECT_FALSE(step.value("success").toBool(true));
    EXPECT_NE(step.value("message").toString().toStdString().find("no complete reply from the board"),
              std::string::npos)
        << step.value("message").toString().toStdString();
    // Besides the failed response, an output event tells the user that the step did not take
    // place.
    EXPECT_NE(output_text().find("stepover did not happen"), std::string::npos) << output_text();
    // Once the line answers again, so does the session.
    board_->clear_faults();
    // After the faults are cleared, a request succeeds, so the silence left the session usable.
    // disconnect then finishes it.
    EXPECT_TRUE(request("stackTrace", {{"threadId", 1}}).value("success").toBool());
    EXPECT_TRUE(request("disconnect").value("success").toBool());
    EXPECT_TRUE(dap_.finished());
}

// A console command typed in the editor's console counts as a step only when it moved PC: a write that
// changes the Z and C flags beside the same address did not move the target.
TEST_F(DapSession, AConsoleCommandIsAStepOnlyWhenItMovedThePc) {
    // toUInt with base 0 reads the "0x" prefix that watch results carry. At entry both the Z and C
    // flags read 0.
    launch("examples/counter.asm", true);
    ASSERT_EQ(events("stopped").size(), 1u);
    auto evaluate = [this](const QString& expression, const QString& context) {
        QJsonObject response = request("evaluate", {{"expression", expression}, {"context", context}});
        EXPECT_TRUE(response.value("success").toBool()) << expression.toStdString();
        return response.value("body").toObject().value("result").toString();
    };
    bool ok = false;
    const unsigned pc = evaluate("PC", "watch").toUInt(&ok, 0);
    ASSERT_TRUE(ok);
    ASSERT_EQ(evaluate("Z", "watch"), "0");
    ASSERT_EQ(evaluate("C", "watch"), "0");

    // ORing 0xC000 keeps pc's low bits and sets the top two bits of the written value. The
    // expectations show those bits land on Z and C while PC reads back unchanged; for a pc of
    // 0x0000 the command would be "reg PC 0xc000". Since PC did not move, no stopped event may
    // follow.
    evaluate(QString("reg PC 0x%1").arg(pc | 0xC000u, 0, 16), "repl");
    EXPECT_EQ(evaluate("Z", "watch"), "1");
    EXPECT_EQ(evaluate("C", "watch"), "1");
    EXPECT_EQ(evaluate("PC", "watch").toUInt(&ok, 0), pc);
    EXPECT_EQ(events("stopped").size(), 1u) << "a flag write reported as a step";

    // pc + 2 really moves PC, so the command counts as a step and a second stopped event arrives
    // with reason "step".
    evaluate(QString("reg PC 0x%1").arg(pc + 2, 0, 16), "repl");
    ASSERT_EQ(events("stopped").size(), 2u);
    EXPECT_EQ(events("stopped").back().value("body").toObject().value("reason").toString(), "step");
}

// After a HALT the board's PC is one past it: the top frame stands on the HALT and says so.
TEST_F(DapSession, TheTopFrameAfterAHaltIsTheHalt) {
    // Without stopOnEntry the program runs until its HALT. Polling picks up that stop.
    launch("examples/counter.asm", false);
    poll_until_stopped();
    ASSERT_EQ(events("stopped").size(), 1u);
    QJsonObject trace = request("stackTrace", {{"threadId", 1}});
    ASSERT_TRUE(trace.value("success").toBool());
    QJsonObject top = trace.value("body").toObject().value("stackFrames").toArray().at(0).toObject();
    EXPECT_EQ(top.value("instructionPointerReference").toString(), "0x0014");
    EXPECT_EQ(top.value("line").toInt(), 25);
    EXPECT_EQ(top.value("name").toString(), "done (stopped at HALT)");
    // The registers keep the board's PC.
    EXPECT_EQ(request("evaluate", {{"expression", "PC"}, {"context", "watch"}})
                  .value("body")
                  .toObject()
                  .value("result")
                  .toString()
                  .toStdString(),
              "0x0015");
    EXPECT_TRUE(request("disconnect").value("success").toBool());
}

TEST_F(DapSession, ABoardThatFallsSilentWhileRunningEndsTheSession) {
    // spin.asm keeps running, and one poll with the line still answering leaves it running.
    launch("tests/dap/fixtures/spin.asm", false);
    ASSERT_TRUE(dap_.target_running());
    dap_.poll();
    ASSERT_TRUE(dap_.target_running());
    board_->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    // The first poll after the line goes silent ends the run. It sends a single terminated event
    // and an output event with the reason. Later stepping requests then fail.
    dap_.poll();
    EXPECT_FALSE(dap_.target_running());
    EXPECT_EQ(events("terminated").size(), 1u);
    EXPECT_NE(output_text().find("stopped answering while the target ran"), std::string::npos)
        << output_text();
    EXPECT_FALSE(request("next", {{"threadId", 1}}).value("success").toBool(true));
}

TEST_F(DapSession, RunWithoutDebuggingNeitherStopsOnEntryNorAtBreakpoints) {
    // counter.asm calls "bump" ten times before its HALT at "done": a breakpoint there would stop it.
    before_configuration_done = [this] {
        // In a noDebug launch, line breakpoints come back unverified with this exact message, and
        // a function breakpoint on "bump" is unverified as well.
        QJsonObject set = request(
            "setBreakpoints",
            {{"source", QJsonObject{{"path", QString::fromStdString((folder_ / "counter.asm").string())}}},
             {"breakpoints", QJsonArray{QJsonObject{{"line", 29}}}}});
        const QJsonObject answer =
            set.value("body").toObject().value("breakpoints").toArray().at(0).toObject();
        EXPECT_FALSE(answer.value("verified").toBool(true));
        EXPECT_EQ(answer.value("message").toString().toStdString(),
                  "not set: the program runs without debugging");
        QJsonObject labels =
            request("setFunctionBreakpoints", {{"breakpoints", QJsonArray{QJsonObject{{"name", "bump"}}}}});
        EXPECT_FALSE(labels.value("body")
                         .toObject()
                         .value("breakpoints")
                         .toArray()
                         .at(0)
                         .toObject()
                         .value("verified")
                         .toBool(true));
    };
    // noDebug wins over stopOnEntry: no stopped event at entry, the target runs, and a pause
    // request fails.
    launch_with("examples/counter.asm", {{"noDebug", true}, {"stopOnEntry", true}}, {{"adapterID", "q8"}});
    EXPECT_TRUE(events("stopped").empty());
    ASSERT_TRUE(dap_.target_running());
    EXPECT_FALSE(request("pause", {{"threadId", 1}}).value("success").toBool(true));
    poll_until_stopped();
    ASSERT_FALSE(dap_.target_running());
    EXPECT_TRUE(events("stopped").empty());
    // Reaching the HALT ends the run with exitCode 0 and one terminated event, never a stopped
    // event. The output names the HALT address, its label and its source line.
    ASSERT_EQ(events("exited").size(), 1u);
    EXPECT_EQ(events("exited")[0].value("body").toObject().value("exitCode").toInt(-1), 0);
    EXPECT_EQ(events("terminated").size(), 1u);
    EXPECT_NE(output_text().find("the run ended: HALT at 0x0014 done (counter.asm:25)"), std::string::npos)
        << output_text();
    // The program ran to its end: both counters reached 10.
    EXPECT_EQ(request("evaluate", {{"expression", "count"}, {"context", "watch"}})
                  .value("body")
                  .toObject()
                  .value("result")
                  .toString()
                  .toStdString(),
              "0x0A");
    EXPECT_TRUE(request("disconnect").value("success").toBool());
}

// counter.asm: line 22 (mov a,[count]) runs once per call of bump (line 29), count 1 to 10.
TEST_F(DapSession, ConditionsHitCountsAndLogpointsDecideWhereTheTargetStops) {
    // setBreakpoints replaces every breakpoint in the file with the array given and returns the
    // answers in the same order.
    auto set_lines = [this](QJsonArray breakpoints) {
        return request("setBreakpoints",
                       {{"source",
                         QJsonObject{{"path", QString::fromStdString((folder_ / "counter.asm").string())}}},
                        {"breakpoints", breakpoints}})
            .value("body")
            .toObject()
            .value("breakpoints")
            .toArray();
    };
    auto continue_to_stop = [this] {
        EXPECT_TRUE(request("continue", {{"threadId", 1}}).value("success").toBool());
        poll_until_stopped();
        return request("evaluate", {{"expression", "count"}, {"context", "watch"}})
            .value("body")
            .toObject()
            .value("result")
            .toString()
            .toStdString();
    };
    launch("examples/counter.asm", true);
    QJsonArray answers = set_lines(
        {QJsonObject{{"line", 22}, {"condition", "[count] == 4"}},
         QJsonObject{{"line", 29}, {"logMessage", "bump: count={[count]}"}, {"hitCondition", "% 3"}}});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers.at(0).toObject().value("verified").toBool());
    EXPECT_TRUE(answers.at(1).toObject().value("verified").toBool());
    EXPECT_EQ(continue_to_stop(), "0x04");
    const QJsonObject stopped = events("stopped").back().value("body").toObject();
    EXPECT_EQ(stopped.value("reason").toString().toStdString(), "breakpoint");
    EXPECT_EQ(stopped.value("hitBreakpointIds").toArray().at(0).toInt(),
              answers.at(0).toObject().value("id").toInt());
    // The third call of bump logged once, before count became 3.
    EXPECT_NE(output_text().find("bump: count=2\n"), std::string::npos) << output_text();
    EXPECT_EQ(output_text().find("bump: count=1\n"), std::string::npos) << output_text();

    // A hit count on its own: from the 3rd hit on (counting from here).
    answers = set_lines({QJsonObject{{"line", 22}, {"hitCondition", ">= 3"}}});
    EXPECT_EQ(continue_to_stop(), "0x07");
    EXPECT_EQ(continue_to_stop(), "0x08");

    // Conditions that do not read are refused with where they went wrong; nothing is set.
    answers = set_lines({QJsonObject{{"line", 22}, {"condition", "[count] =="}},
                         QJsonObject{{"line", 22}, {"hitCondition", "every 2"}},
                         QJsonObject{{"line", 22}, {"logMessage", "{A"}}});
    // Column 11 is the first character past the end of "[count] ==", where the missing operand
    // should be.
    EXPECT_EQ(answers.at(0).toObject().value("message").toString().toStdString(),
              "condition: column 11: an operand is missing");
    EXPECT_TRUE(answers.at(1).toObject().value("message").toString().startsWith("hit count: "));
    EXPECT_TRUE(answers.at(2).toObject().value("message").toString().startsWith("log message: column 1"));
    for (const QJsonValue& each : answers) {
        EXPECT_FALSE(each.toObject().value("verified").toBool(true));
    }
    EXPECT_EQ(board_->read_memory('B', 0x0E, 1), std::vector<std::uint8_t>{0});
}

TEST_F(DapSession, WritesTellTheClientWhatChangedWhenItAsked) {
    // The client that takes the events first: the second session's views then change nothing it checks.
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "the client takes the events" : "the client did not ask");
        dap_.shut_down();
        launch_with(
            "examples/counter.asm", {{"stopOnEntry", true}},
            {{"adapterID", "q8"}, {"supportsInvalidatedEvent", asked}, {"supportsMemoryEvent", asked}});
        // A memory view on ram:0x10 reads through its reference.
        ASSERT_TRUE(request("readMemory", {{"memoryReference", "ram:0x10"}, {"count", 16}})
                        .value("success")
                        .toBool());
        // Only messages after the readMemory are checked. Before each later step, before is moved
        // forward so each check sees just that step's events.
        std::size_t before = messages_.size();
        auto memory_events = [&] {
            std::vector<std::tuple<std::string, int, int>> seen;
            for (std::size_t index = before; index < messages_.size(); ++index) {
                if (messages_[index].value("event") == "memory") {
                    const QJsonObject body = messages_[index].value("body").toObject();
                    seen.emplace_back(body.value("memoryReference").toString().toStdString(),
                                      body.value("offset").toInt(), body.value("count").toInt());
                }
            }
            return seen;
        };
        auto invalidated = [&] {
            std::vector<QJsonArray> seen;
            for (std::size_t index = before; index < messages_.size(); ++index) {
                if (messages_[index].value("event") == "invalidated") {
                    seen.push_back(messages_[index].value("body").toObject().value("areas").toArray());
                }
            }
            return seen;
        };
        using changes = std::vector<std::tuple<std::string, int, int>>;

        // Writing three bytes at ram offset 0x12 reaches the area at 0x12 and the view ram:0x10 at
        // 0x12 - 0x10 = 2. The variables area is invalidated.
        ASSERT_TRUE(request("writeMemory", {{"memoryReference", "ram"}, {"offset", 0x12}, {"data", "AQID"}})
                        .value("success")
                        .toBool());
        EXPECT_EQ(memory_events(), asked ? (changes{{"ram", 0x12, 3}, {"ram:0x10", 2, 3}}) : changes{});
        EXPECT_EQ(invalidated(),
                  asked ? std::vector<QJsonArray>{QJsonArray{"variables"}} : std::vector<QJsonArray>{});

        before = messages_.size();
        // Variables reference 2 holds count. The expected event puts it at ram offset 0, so the
        // ram:0x10 view is told offset -0x10.
        ASSERT_TRUE(request("setVariable", {{"variablesReference", 2}, {"name", "count"}, {"value", "7"}})
                        .value("success")
                        .toBool());
        EXPECT_EQ(memory_events(), asked ? (changes{{"ram", 0, 1}, {"ram:0x10", -0x10, 1}}) : changes{});
        EXPECT_EQ(invalidated().size(), asked ? 1u : 0u);

        before = messages_.size();
        // Changing PC, from variables reference 1, also moves the stack, so both stacks and
        // variables are invalidated.
        ASSERT_TRUE(request("setVariable", {{"variablesReference", 1}, {"name", "PC"}, {"value", "0x0002"}})
                        .value("success")
                        .toBool());
        EXPECT_EQ(invalidated(), (asked ? std::vector<QJsonArray>{QJsonArray{"stacks", "variables"}}
                                        : std::vector<QJsonArray>{}));

        // A console command may write anything: every view and area is told, without a "stopped".
        before = messages_.size();
        const std::size_t stops = events("stopped").size();
        // The console command is not analysed for what it wrote. Every area is reported whole,
        // plus the one view seen, and no stopped event follows because PC did not move.
        ASSERT_TRUE(request("evaluate", {{"expression", "memory write data 0x11 9"}, {"context", "repl"}})
                        .value("success")
                        .toBool());
        EXPECT_EQ(events("stopped").size(), stops);
        EXPECT_EQ(memory_events(), asked ? (changes{{"ram", 0, 0x100},
                                                    {"ram:0x10", -0x10, 0x100},
                                                    {"io", 0, 0x100},
                                                    {"program", 0, 0x4000}})
                                         : changes{});
        EXPECT_EQ(invalidated().size(), asked ? 1u : 0u);
        QJsonObject read = request("readMemory", {{"memoryReference", "ram:0x11"}, {"count", 2}});
        EXPECT_EQ(read.value("body").toObject().value("data").toString().toStdString(),
                  "CQE="); // 09, then 01 at 0x12
    }
}

TEST_F(DapSession, ReadMemoryAnswersTheReadablePartFromItsFirstByte) {
    launch("examples/counter.asm", true);
    // Two bytes are written at ram 0xFE and 0xFF. The final read below checks that they come back
    // last.
    ASSERT_TRUE(request("writeMemory", {{"memoryReference", "ram:0xfe"}, {"data", "qrs="}})
                    .value("success")
                    .toBool());
    struct row {
        const char* reference;
        int offset;
        int count;
        const char* address; // the first byte returned
        int bytes;           // how many
        int unreadable;      // -1: none said
    };
    // Bytes before the area are skipped and not counted: with -16 and 64, the answer starts at
    // 0x0000 with 48 bytes. Bytes past the end count as unreadable: -4 and 300 give 256 readable
    // and 300 - 4 - 256 = 40 unreadable. When none of the range is readable, the address stays as
    // asked, such as "-100" in decimal, and the whole count is unreadable.
    const row rows[] = {
        {"ram:0x00", -16, 64, "0x0000", 48, -1}, // the 16 before the area are skipped: the address says so
        {"ram:0xf0", 0, 32, "0x00F0", 16, 16},    {"ram", -4, 300, "0x0000", 256, 40},
        {"ram", -100, 50, "-100", 0, 50}, // nothing of the area
        {"ram:0xff", 1, 8, "0x0100", 0, 8},       {"io:0x00", -1, 2, "0x0000", 1, -1},
        {"program:0x3ffe", 0, 4, "0x3FFE", 2, 2},
    };
    for (const row& each : rows) {
        QJsonObject answer =
            request("readMemory",
                    {{"memoryReference", each.reference}, {"offset", each.offset}, {"count", each.count}});
        ASSERT_TRUE(answer.value("success").toBool()) << each.reference << " " << each.offset;
        const QJsonObject body = answer.value("body").toObject();
        EXPECT_EQ(body.value("address").toString().toStdString(), each.address)
            << each.reference << " " << each.offset;
        EXPECT_EQ(QByteArray::fromBase64(body.value("data").toString().toLatin1()).size(), each.bytes)
            << each.reference << " " << each.offset;
        EXPECT_EQ(body.value("unreadableBytes").toInt(-1), each.unreadable)
            << each.reference << " " << each.offset;
    }
    // Of the 32 bytes asked for from 0xF0, 16 are readable. The last two of those are the bytes
    // written at 0xFE and 0xFF.
    QJsonObject last = request("readMemory", {{"memoryReference", "ram:0xf0"}, {"count", 32}});
    const QByteArray bytes =
        QByteArray::fromBase64(last.value("body").toObject().value("data").toString().toLatin1());
    EXPECT_EQ(bytes.right(2), QByteArray::fromHex("aabb"));
}

TEST_F(DapSession, DisassemblyFillersBeforeAddressZeroHaveAddressesOfTheirOwn) {
    launch("examples/counter.asm", true);
    // Both ways of asking start 200 instructions before address 0: a byte offset of -200, or an
    // instruction offset of -200. Either way the answer must have 210 entries.
    for (const auto& [offset, instruction_offset] : {std::pair{-200, 0}, std::pair{0, -200}}) {
        QJsonObject answer = request("disassemble", {{"memoryReference", "0x0000"},
                                                     {"offset", offset},
                                                     {"instructionOffset", instruction_offset},
                                                     {"instructionCount", 210}});
        ASSERT_TRUE(answer.value("success").toBool());
        const QJsonArray instructions = answer.value("body").toObject().value("instructions").toArray();
        ASSERT_EQ(instructions.size(), 210);
        std::set<std::int64_t> addresses;
        for (const QJsonValue& each : instructions) {
            const QString text = each.toObject().value("address").toString();
            bool ok = false;
            const std::int64_t address =
                text.startsWith("0x") ? text.mid(2).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
            ASSERT_TRUE(ok) << text.toStdString();
            // Each filler before address 0 has an address of its own, written in decimal from -200
            // to -1 and marked "invalid". Real instructions begin at "0x0000", and no address
            // appears twice.
            EXPECT_TRUE(addresses.insert(address).second) << "twice: " << text.toStdString();
            EXPECT_EQ(each.toObject().value("presentationHint").toString() == "invalid", address < 0)
                << text.toStdString();
        }
        EXPECT_EQ(instructions.at(0).toObject().value("address").toString().toStdString(), "-200");
        EXPECT_EQ(instructions.at(199).toObject().value("address").toString().toStdString(), "-1");
        EXPECT_EQ(instructions.at(200).toObject().value("address").toString().toStdString(), "0x0000");
        EXPECT_EQ(instructions.at(200).toObject().value("instruction").toString().toStdString(),
                  "MOV A,0E0h");
    }
}

TEST_F(DapSession, IoRegistersGoByTheChipsNamesWithMemoryReferences) {
    launch("examples/counter.asm", true);
    // A value is written at io 0x10 first, so that the USB_ADDR variable below reads it back as
    // 0x2A.
    ASSERT_TRUE(
        request("writeMemory", {{"memoryReference", "io:0x10"}, {"data", "Kg=="}}).value("success").toBool());
    QJsonArray scopes =
        request("scopes", {{"frameId", 1000}}).value("body").toObject().value("scopes").toArray();
    // The third scope holds the IO registers. With a known chip it lists only the three named
    // registers and gives no indexed count.
    const QJsonObject io = scopes.at(2).toObject();
    EXPECT_EQ(io.value("name").toString(), "IO registers");
    EXPECT_EQ(io.value("namedVariables").toInt(), 3);
    EXPECT_FALSE(io.contains("indexedVariables"));
    QJsonArray variables = request("variables", {{"variablesReference", io.value("variablesReference")}})
                               .value("body")
                               .toObject()
                               .value("variables")
                               .toArray();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const QJsonValue& each : variables) {
        const QJsonObject variable = each.toObject();
        seen.emplace_back(variable.value("name").toString().toStdString(),
                          variable.value("memoryReference").toString().toStdString());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"P0_DATA", "io:0x00"}, {"USB_ADDR", "io:0x10"}, {"CPU_SCR", "io:0xFF"}}));
    EXPECT_EQ(variables.at(1).toObject().value("value").toString(), "0x2A");
    // Setting CPU_SCR by name writes io 0xFF, and a readMemory of that byte sees the new value.
    QJsonObject set = request(
        "setVariable",
        {{"variablesReference", io.value("variablesReference")}, {"name", "CPU_SCR"}, {"value", "0x81"}});
    EXPECT_EQ(set.value("body").toObject().value("value").toString(), "0x81");
    EXPECT_EQ(request("readMemory", {{"memoryReference", "io:0xFF"}, {"count", 1}})
                  .value("body")
                  .toObject()
                  .value("data")
                  .toString(),
              "gQ==");
    // The registers that point into memory open the memory view there.
    QJsonArray registers = request("variables", {{"variablesReference", 1}})
                               .value("body")
                               .toObject()
                               .value("variables")
                               .toArray();
    std::map<std::string, std::string> references;
    for (const QJsonValue& each : registers) {
        references[each.toObject().value("name").toString().toStdString()] =
            each.toObject().value("memoryReference").toString().toStdString();
    }
    // PC points into program memory, and the two stack pointers point into ram. A has no memory
    // reference, so its value reads back as an empty string.
    EXPECT_EQ(references["PC"], "program:0x0000");
    EXPECT_EQ(references["DSP"].rfind("ram:0x", 0), 0u);
    EXPECT_EQ(references["PSP"].rfind("ram:0x", 0), 0u);
    EXPECT_EQ(references["A"], "");
    // Several scope and variables requests ran, yet the chip's names were looked up only once in
    // this session.
    EXPECT_EQ(io_name_lookups_, 1); // the chip is looked up once a session
}

TEST_F(DapSession, IoRegistersGoByAddressWithoutAChip) {
    // With chip_known_ false the lookup returns no names, so the IO scope offers all 256 registers
    // by index instead of by name.
    chip_known_ = false;
    launch("examples/counter.asm", true);
    QJsonArray scopes =
        request("scopes", {{"frameId", 1000}}).value("body").toObject().value("scopes").toArray();
    const QJsonObject io = scopes.at(2).toObject();
    EXPECT_EQ(io.value("indexedVariables").toInt(), 256);
    EXPECT_FALSE(io.contains("namedVariables"));
    // Paging from index 0xFE with count 2 gives the last two registers. Each is named by its hex
    // address and carries its io reference.
    QJsonArray page = request("variables", {{"variablesReference", io.value("variablesReference")},
                                            {"filter", "indexed"},
                                            {"start", 0xFE},
                                            {"count", 2}})
                          .value("body")
                          .toObject()
                          .value("variables")
                          .toArray();
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page.at(0).toObject().value("name").toString(), "IO FEh");
    EXPECT_EQ(page.at(1).toObject().value("memoryReference").toString(), "io:0xFF");
    // Setting a register by its address name works, and the result reads as two hex digits. A chip
    // name such as CPU_SCR is refused, because no chip is known.
    QJsonObject set =
        request("setVariable",
                {{"variablesReference", io.value("variablesReference")}, {"name", "IO FEh"}, {"value", "5"}});
    EXPECT_EQ(set.value("body").toObject().value("value").toString(), "0x05");
    EXPECT_FALSE(
        request("setVariable",
                {{"variablesReference", io.value("variablesReference")}, {"name", "CPU_SCR"}, {"value", "5"}})
            .value("success")
            .toBool(true));
}

// What is not a regular file is named for what it is: a launch of a device, a pipe or a folder fails at
// once saying so, and a symbol file that is a device or a pipe is refused (never read without end, never
// waited for).
TEST_F(DapSession, FilesThatAreNoFilesAreRefusedForWhatTheyAre) {
    // Any fifo left by an earlier run of this process id is removed before a new one is made.
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("q8-dap-session-" + std::to_string(::getpid()) + ".fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    request("initialize", {{"adapterID", "q8"}});
    const struct {
        std::string program;
        const char* says;
    } programs[] = {
        {"/dev/zero", "cannot be loaded: not a regular file (a device)"},
        {fifo.string(), "cannot be loaded: not a regular file (a pipe)"},
        {std::filesystem::temp_directory_path().string(), "cannot be loaded: not a regular file (a folder)"},
        {"/no/such/program.hex", "does not exist"},
    };
    for (const auto& each : programs) {
        // Each program path that is not a regular file fails at once, and the message names what
        // the path is. A path that does not exist gets its own message.
        QJsonObject launched = request("launch", {{"program", QString::fromStdString(each.program)}});
        EXPECT_FALSE(launched.value("success").toBool(true)) << each.program;
        EXPECT_NE(launched.value("message").toString().toStdString().find(each.says), std::string::npos)
            << launched.value("message").toString().toStdString();
    }

    folder_ =
        std::filesystem::temp_directory_path() / ("q8-dap-session-symbols-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(std::filesystem::path(Q8_SOURCE_DIR) / "examples/counter.asm",
                               folder_ / "counter.asm", std::filesystem::copy_options::overwrite_existing);
    for (const auto& [symbols, says] : {std::pair<std::string, std::string>{"/dev/zero", "(a device)"},
                                        std::pair<std::string, std::string>{fifo.string(), "(a pipe)"}}) {
        // A symbol file that is a device or a pipe does not stop the launch. The launch succeeds
        // and the output names the refused file and its kind. The session is shut down before the
        // next launch.
        QJsonObject launched =
            request("launch", {{"program", QString::fromStdString((folder_ / "counter.asm").string())},
                               {"symbols", QString::fromStdString(symbols)},
                               {"stopOnEntry", true}});
        ASSERT_TRUE(launched.value("success").toBool()) << output_text();
        EXPECT_NE(
            output_text().find("cannot read the symbol file " + symbols + ": not a regular file " + says),
            std::string::npos)
            << output_text();
        dap_.shut_down();
    }
    std::filesystem::remove(fifo);
}

// A memory read whose replies keep arriving with a changed byte fails with the reason; nothing of the
// spoiled data reaches the editor.
TEST_F(DapSession, ASpoiledMemoryReplyFailsTheReadWithTheReason) {
    launch("examples/counter.asm", true);
    // The fault stays in place until clear_faults, so every retry of the read sees the same
    // changed byte.
    board_->add_fault({q8board::ReplyFault::Kind::corrupt, 5, 0x01, {}, -1});
    QJsonObject read = request("readMemory", {{"memoryReference", "ram:0x10"}, {"count", 16}});
    board_->clear_faults();
    EXPECT_FALSE(read.value("success").toBool(true));
    EXPECT_NE(read.value("message").toString().toStdString().find("the reply's checksum is wrong at 10"),
              std::string::npos)
        << read.value("message").toString().toStdString();
    // The failed answer carries no data, so none of the spoiled bytes reach the client.
    EXPECT_FALSE(read.value("body").toObject().contains("data"));
    // A one-off change is read again and the bytes come whole.
    board_->add_fault({q8board::ReplyFault::Kind::corrupt, 5, 0x01, {}, 1});
    EXPECT_TRUE(
        request("readMemory", {{"memoryReference", "ram:0x10"}, {"count", 16}}).value("success").toBool());
}

} // namespace
} // namespace q8dap
