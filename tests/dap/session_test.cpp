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

#include <sys/stat.h>
#include <unistd.h>

namespace q8dap {
namespace {

// Clocks 50 times real time: the board's start-up and the line's 1 s time-out pass in tens of ms.
constexpr double speed = 50.0;

class DapSession : public ::testing::Test {
protected:
    DapSession()
        : board_(std::make_shared<q8board::Board>(std::make_shared<q8board::AcceleratedBoardClock>(speed))),
          out_([this](const std::string& framed) {
              // Every message must frame correctly: read it back as a client would.
              reader_.feed(framed);
              auto item = reader_.next();
              ASSERT_TRUE(item && !item->is_problem);
              ASSERT_EQ(reader_.pending(), 0u);
              messages_.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(item->text)).object());
          }),
          dap_(options(), out_) {}

    session_options options() {
        session_options result;
        result.clock_factor = speed;
        result.marlox = Q8_BINARY_DIR "/bin/marlox";
        result.open_line = [this](const std::string& name) {
            if (!cldb::is_simulated_port_name(name)) {
                throw cldb::serial_exception(cldb::serial_open_failed, 2, "no such port");
            }
            return cldb::open_simulated_line(board_, speed);
        };
        return result;
    }

    // Sends one request; returns its response.
    QJsonObject request(const QString& command, const QJsonObject& arguments = {}) {
        QJsonObject message{{"seq", ++seq_}, {"type", "request"}, {"command", command}};
        if (!arguments.isEmpty()) {
            message.insert("arguments", arguments);
        }
        return raw(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString(), seq_);
    }

    // Sends a body as it is; returns the response to `seq`.
    QJsonObject raw(const std::string& body, int seq) {
        std::size_t before = messages_.size();
        dap_.handle_message(body);
        for (std::size_t index = before; index < messages_.size(); ++index) {
            if (messages_[index].value("type") == "response" &&
                messages_[index].value("request_seq") == seq) {
                return messages_[index];
            }
        }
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
        for (const QJsonObject& each : events("output")) {
            text += each.value("body").toObject().value("output").toString().toStdString();
        }
        return text;
    }

    // A scratch copy of an example, launched on SIM.
    void launch(const std::string& example, bool stop_on_entry) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("q8-dap-session-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(std::filesystem::path(Q8_SOURCE_DIR) / example,
                                   folder_ / std::filesystem::path(example).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        request("initialize", {{"adapterID", "q8"}});
        QJsonObject launched =
            request("launch",
                    {{"program",
                      QString::fromStdString((folder_ / std::filesystem::path(example).filename()).string())},
                     {"stopOnEntry", stop_on_entry}});
        ASSERT_TRUE(launched.value("success").toBool()) << output_text();
        ASSERT_TRUE(request("configurationDone").value("success").toBool());
    }

    void TearDown() override {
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
};

TEST_F(DapSession, EveryProtocolErrorGetsOneClearFailedResponse) {
    struct row {
        std::string body;
        int seq;
        const char* says;
    };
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
        EXPECT_EQ(messages_.size(), before + 1) << each.body;
        EXPECT_FALSE(response.value("success").toBool(true)) << each.body;
        EXPECT_NE(response.value("message").toString().toStdString().find(each.says), std::string::npos)
            << each.body << " -> " << response.value("message").toString().toStdString();
    }
    dap_.framing_problem("a header without Content-Length");
    EXPECT_EQ(messages_.back().value("success").toBool(true), false);
    EXPECT_FALSE(dap_.finished());
}

TEST_F(DapSession, InitializeClaimsOnlyWhatIsThere) {
    QJsonObject body = request("initialize").value("body").toObject();
    for (const char* supported :
         {"supportsConfigurationDoneRequest", "supportsFunctionBreakpoints", "supportsInstructionBreakpoints",
          "supportsSetVariable", "supportsReadMemoryRequest", "supportsWriteMemoryRequest",
          "supportsDisassembleRequest", "supportsTerminateRequest"}) {
        EXPECT_TRUE(body.value(supported).toBool()) << supported;
    }
    for (const char* missing : {"supportsConditionalBreakpoints", "supportsStepBack",
                                "supportsRestartRequest", "supportsDataBreakpoints", "supportsLogPoints"}) {
        EXPECT_FALSE(body.value(missing).toBool(true)) << missing;
    }
}

TEST_F(DapSession, ASilentBoardEndsAStepInAnErrorAndAnOutputEvent) {
    launch("examples/counter.asm", true);
    ASSERT_EQ(events("stopped").size(), 1u);
    board_->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    QJsonObject step = request("next", {{"threadId", 1}});
    EXPECT_FALSE(step.value("success").toBool(true));
    EXPECT_NE(step.value("message").toString().toStdString().find("no complete reply from the board"),
              std::string::npos)
        << step.value("message").toString().toStdString();
    EXPECT_NE(output_text().find("stepover did not happen"), std::string::npos) << output_text();
    // Once the line answers again, so does the session.
    board_->clear_faults();
    EXPECT_TRUE(request("stackTrace", {{"threadId", 1}}).value("success").toBool());
    EXPECT_TRUE(request("disconnect").value("success").toBool());
    EXPECT_TRUE(dap_.finished());
}

TEST_F(DapSession, ABoardThatFallsSilentWhileRunningEndsTheSession) {
    launch("tests/dap/fixtures/spin.asm", false);
    ASSERT_TRUE(dap_.target_running());
    dap_.poll();
    ASSERT_TRUE(dap_.target_running());
    board_->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    dap_.poll();
    EXPECT_FALSE(dap_.target_running());
    EXPECT_EQ(events("terminated").size(), 1u);
    EXPECT_NE(output_text().find("stopped answering while the target ran"), std::string::npos)
        << output_text();
    EXPECT_FALSE(request("next", {{"threadId", 1}}).value("success").toBool(true));
}

// What is not a regular file is named for what it is: a launch of a device, a pipe or a folder fails at
// once saying so, and a symbol file that is a device or a pipe is refused (never read without end, never
// waited for).
TEST_F(DapSession, FilesThatAreNoFilesAreRefusedForWhatTheyAre) {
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
    board_->add_fault({q8board::ReplyFault::Kind::corrupt, 5, 0x01, {}, -1});
    QJsonObject read = request("readMemory", {{"memoryReference", "ram:0x10"}, {"count", 16}});
    board_->clear_faults();
    EXPECT_FALSE(read.value("success").toBool(true));
    EXPECT_NE(read.value("message").toString().toStdString().find("the reply's checksum is wrong at 10"),
              std::string::npos)
        << read.value("message").toString().toStdString();
    EXPECT_FALSE(read.value("body").toObject().contains("data"));
    // A one-off change is read again and the bytes come whole.
    board_->add_fault({q8board::ReplyFault::Kind::corrupt, 5, 0x01, {}, 1});
    EXPECT_TRUE(
        request("readMemory", {{"memoryReference", "ram:0x10"}, {"count", 16}}).value("success").toBool());
}

} // namespace
} // namespace q8dap
