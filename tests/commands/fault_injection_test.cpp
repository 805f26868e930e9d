// Faults on the simulated board's line while the engine downloads, refreshes, steps and programs flash:
// dropped, corrupted and delayed reply bytes, a silent board and a board reset in the middle. Every
// command must return (the byte time-out ends each read), say what failed, and never report a success
// that did not happen. docs/fault-injection.md has the table these cases check.
#include "tests/support/engine_on_sim.h"
#include "tests/support/record_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr double speed = 20.0; // board and engine clocks run 20 times real time

// What goes wrong, and from which exchange of the operation on (0 is its first).
struct line_fault {
    enum class kind { none, drop, corrupt, delay, silence, reset } what = kind::none;
    std::size_t byte_index = 0; // wire byte of the reply frame (0, 1 start marker; 2 status byte)
    q8board::BoardClock::duration delay{};
    int replies = 1; // -1: every reply from then on
    std::size_t at_exchange = 1;
};

// The simulated line with a trigger: when the operation's frame number `at_exchange` is about to be sent,
// the fault is added to the board (it spoils the replies from that one on), or the board is reset
// through DTR and RTS as a power glitch or a second program on the port would do.
class faulty_line : public line_backend {
public:
    faulty_line(std::shared_ptr<q8board::Board> board, std::unique_ptr<line_backend> inner)
        : board_(std::move(board)), inner_(std::move(inner)) {}

    void arm(const line_fault& fault) {
        fault_ = fault;
        frames_ = 0;
    }

    void configure(std::int32_t baud_rate) override { inner_->configure(baud_rate); }
    std::size_t write(std::span<const std::uint8_t> frame) override {
        if (fault_ && frames_++ == fault_->at_exchange) {
            using kind = line_fault::kind;
            switch (fault_->what) {
            case kind::none:
                break;
            case kind::reset:
                board_->set_lines(false, false);
                board_->set_lines(true, true);
                break;
            default: {
                static constexpr q8board::ReplyFault::Kind kinds[] = {
                    q8board::ReplyFault::Kind::drop, q8board::ReplyFault::Kind::drop,
                    q8board::ReplyFault::Kind::corrupt, q8board::ReplyFault::Kind::delay,
                    q8board::ReplyFault::Kind::silence};
                board_->add_fault({kinds[static_cast<int>(fault_->what)], fault_->byte_index, 0x01,
                                   fault_->delay, fault_->replies});
            }
            }
            fault_.reset();
        }
        return inner_->write(frame);
    }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        return inner_->read_byte(timeout);
    }
    bool byte_available() override { return inner_->byte_available(); }
    int modem_status() override { return inner_->modem_status(); }
    bool is_simulated() const override { return inner_->is_simulated(); }
    void set_dtr(bool on) override { inner_->set_dtr(on); }
    void set_rts(bool on) override { inner_->set_rts(on); }
    void discard_input() override { inner_->discard_input(); }
    void set_line_event_signal(std::function<void()> signal) override {
        inner_->set_line_event_signal(std::move(signal));
    }

private:
    std::shared_ptr<q8board::Board> board_;
    std::unique_ptr<line_backend> inner_;
    std::optional<line_fault> fault_;
    std::size_t frames_ = 0;
};

enum class operation { download, refresh, step, flash_programming };

struct fault_case {
    const char* name;
    operation what;
    line_fault fault;
    // Empty: the operation must succeed. Otherwise the text the user must be shown.
    const char* failure_text;
};

void PrintTo(const fault_case& param, std::ostream* out) {
    *out << param.name;
}

std::string case_name(const ::testing::TestParamInfo<fault_case>& info) {
    return info.param.name;
}

// A program of 96 bytes in three HEX lines: download sends four MW packets (the last without data).
const bytes program = counting_bytes(96, 0x40);

std::string program_hex() {
    std::string text;
    for (unsigned at = 0; at < program.size(); at += 32)
        text += intel_hex_line(0, at, bytes(program.begin() + at, program.begin() + at + 32)) + "\n";
    return text + ":00000001FF\n";
}

std::string firmware_s28() {
    std::string text = s_record_line('0', 0, {'V', 'E', 'R', '=', '0', '2', '.', '0', '5'}) + "\n";
    const bytes data = counting_bytes(0x300, 0x21);
    for (std::size_t at = 0; at < data.size(); at += 32)
        text +=
            s_record_line('2', 0x4200 + std::uint32_t(at), bytes(data.begin() + at, data.begin() + at + 32)) +
            "\n";
    return text + "S9030000FC\n";
}

// The engine connected to the board, in the flash monitor when `monitor` is set; every line it opens
// goes through a faulty_line.
class FaultyLine : public test::EngineOnSim {
protected:
    FaultyLine() : EngineOnSim(speed) {
        host.wrap_line = [this](std::unique_ptr<line_backend> inner) {
            auto line = std::make_unique<faulty_line>(host.board, std::move(inner));
            current_line = line.get();
            return std::unique_ptr<line_backend>(std::move(line));
        };
    }
    void SetUp() override { connect(false); }
    // Returns false when the engine did not finish the line in a minute (a hang).
    bool run(const std::string& line) { return test::run_line(engine, line, 60s); }

    faulty_line* current_line = nullptr;
};

class FaultInjection : public FaultyLine, public ::testing::WithParamInterface<fault_case> {
protected:
    void SetUp() override { connect(GetParam().what == operation::flash_programming); }
};

// The board's registers as "reg" prints them.
std::string register_line(const q8board::Registers& registers) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "status: 0x00  A: 0x%02x  B: 0x%02x  X: 0x%02x  DSP: 0x%02x  PC: 0x%04x  PSP: 0x%02x\n",
                  registers.a, registers.b, registers.x, registers.dsp, registers.pc_field(), registers.psp);
    return line;
}

TEST_P(FaultInjection, TheOperationReturnsAndTellsTheTruth) {
    const fault_case& param = GetParam();
    scratch_file hex("program.hex", program_hex());
    scratch_file firmware("fw.s28", firmware_s28());
    const bytes firmware_data = counting_bytes(0x300, 0x21);
    std::string command;
    // The text that says the operation worked; a failed operation must not show it.
    std::string success_text;
    switch (param.what) {
    case operation::download:
        command = "pload " + hex.path();
        success_text = "return fwrite status 0";
        break;
    case operation::refresh:
        host.board->write_memory('C', 0, counting_bytes(256, 0x80));
        command = "refresh";
        // Its dump shows what did arrive; no text of it claims more.
        success_text = "";
        break;
    case operation::step:
        host.board->write_memory('A', 0, program);
        host.board->set_registers({});
        command = "step";
        success_text = "status: 0x00";
        break;
    case operation::flash_programming:
        command = "flash fwrite firmware " + firmware.path();
        success_text = "return flash status 1";
        break;
    }
    current_line->arm(param.fault);
    ASSERT_TRUE(run(command)) << "the engine did not return from " << command;
    host.board->clear_faults();
    const std::string output = host.out.str();

    if (*param.failure_text == '\0') {
        EXPECT_NE(output.find(success_text), std::string::npos) << output;
        for (const char* failure : {"no complete reply", "refused", "failed"})
            EXPECT_EQ(output.find(failure), std::string::npos) << output;
        switch (param.what) {
        case operation::download:
            EXPECT_EQ(host.board->read_memory('A', 0, program.size()), program);
            break;
        case operation::refresh:
            EXPECT_TRUE(std::equal(record.image.begin() + 0x8000, record.image.begin() + 0x8100,
                                   counting_bytes(256, 0x80).begin()));
            break;
        case operation::step:
            EXPECT_EQ(output, register_line(host.board->registers()))
                << "the line shows the board's registers";
            break;
        case operation::flash_programming:
            EXPECT_EQ(host.board->with_target([](q8board::Target& target) {
                auto all = target.flash.bytes();
                return bytes(all.begin() + 0x4200, all.begin() + 0x4500);
            }),
                      firmware_data);
            break;
        }
    } else {
        EXPECT_NE(output.find(param.failure_text), std::string::npos) << output;
        if (!success_text.empty())
            EXPECT_EQ(output.find(success_text), std::string::npos) << output;
    }

    // Afterwards the line works again and answers the right request: no stale reply is taken for
    // the next one. A board that was reset is first given its start-up time.
    host.out.str("");
    // Late bytes of a delayed reply are let in first (they arrive on the board's clock); they must not be
    // taken for the next reply. A board that was reset is given its start-up time.
    host.board_clock->sleep_for(param.fault.delay + 1s);
    if (host.board->starting_up()) {
        host.board_clock->sleep_for(q8board::BoardOptions{}.start_up_time + 1ms);
    }
    ASSERT_FALSE(host.board->starting_up());
    if (host.board->mode() == q8board::BoardMode::firmware) {
        ASSERT_TRUE(run("reg"));
        EXPECT_EQ(host.out.str(), register_line(host.board->registers()));
    } else {
        ASSERT_TRUE(run("flash status"));
        EXPECT_EQ(host.out.str(), "return flash status 1");
    }
}

using kind = line_fault::kind;

// Fault x operation -> what the user must see (empty: the operation must work, checked on the board).
// A fault starts at the operation's exchange given last in its braces: the second MW packet of the
// download, the second MR of the refresh, the step itself, and the fourth monitor exchange of the
// firmware update.
const fault_case download_cases[] = {
    {"DownloadClean", operation::download, {}, ""},
    {"DownloadSilentBoard", operation::download, {kind::silence, 0, {}, -1, 1}, "the board refused the data"},
    {"DownloadLostReply", operation::download, {kind::drop, 0, {}, 1, 1}, "the board refused the data"},
    {"DownloadDroppedDataByte", operation::download, {kind::drop, 3, {}, 1, 1}, "the board refused the data"},
    {"DownloadReplyCutShort", operation::download, {kind::delay, 3, 3s, 1, 1}, "the board refused the data"},
    {"DownloadCorruptStatus",
     operation::download,
     {kind::corrupt, 2, {}, 1, 1},
     "the board refused the data"},
    {"DownloadShortDelay", operation::download, {kind::delay, 0, 200ms, 1, 1}, ""},
    {"DownloadLongDelay", operation::download, {kind::delay, 0, 3s, 1, 1}, "the board refused the data"},
    {"DownloadBoardReset",
     operation::download,
     {kind::reset, 0, {}, 1, 1},
     "pload: the serial line failed (0x8004): no reply from the board"},
};
INSTANTIATE_TEST_SUITE_P(Download, FaultInjection, ::testing::ValuesIn(download_cases), case_name);

const fault_case refresh_cases[] = {
    {"RefreshClean", operation::refresh, {}, ""},
    {"RefreshSilentBoard",
     operation::refresh,
     {kind::silence, 0, {}, -1, 1},
     "memory read: no complete reply from the board at 80"},
    {"RefreshLostReply",
     operation::refresh,
     {kind::drop, 0, {}, 1, 1},
     "memory read: no complete reply from the board at 80"},
    {"RefreshDroppedDataByte",
     operation::refresh,
     {kind::drop, 3, {}, 1, 1},
     "memory read: no complete reply from the board at 80"},
    {"RefreshReplyCutShort",
     operation::refresh,
     {kind::delay, 3, 3s, 1, 1},
     "memory read: no complete reply from the board at 80"},
    {"RefreshCorruptStatus",
     operation::refresh,
     {kind::corrupt, 2, {}, 1, 1},
     "memory read: the board refused the read at 80 (status 1)"},
    {"RefreshShortDelay", operation::refresh, {kind::delay, 0, 200ms, 1, 1}, ""},
    {"RefreshLongDelay",
     operation::refresh,
     {kind::delay, 0, 3s, 1, 1},
     "memory read: no complete reply from the board at 80"},
    {"RefreshRegisterReplyLost",
     operation::refresh,
     {kind::drop, 0, {}, 1, 2},
     "reg: no complete reply from the board"},
    {"RefreshStatusReplyLost",
     operation::refresh,
     {kind::drop, 0, {}, 1, 3},
     "status: no complete reply from the board"},
    {"RefreshBoardReset",
     operation::refresh,
     {kind::reset, 0, {}, 1, 1},
     "refresh: the serial line failed (0x8004): no reply from the board"},
};
INSTANTIATE_TEST_SUITE_P(Refresh, FaultInjection, ::testing::ValuesIn(refresh_cases), case_name);

const fault_case step_cases[] = {
    {"StepClean", operation::step, {}, ""},
    {"StepSilentBoard",
     operation::step,
     {kind::silence, 0, {}, -1, 0},
     "step: no complete reply from the board"},
    {"StepLostReply", operation::step, {kind::drop, 0, {}, 1, 0}, "step: no complete reply from the board"},
    {"StepDroppedDataByte",
     operation::step,
     {kind::drop, 3, {}, 1, 0},
     "step: no complete reply from the board"},
    {"StepReplyCutShort",
     operation::step,
     {kind::delay, 3, 3s, 1, 0},
     "step: no complete reply from the board"},
    {"StepCorruptStatus", operation::step, {kind::corrupt, 2, {}, 1, 0}, "status: 0x01"},
    {"StepShortDelay", operation::step, {kind::delay, 0, 200ms, 1, 0}, ""},
    {"StepLongDelay", operation::step, {kind::delay, 0, 3s, 1, 0}, "step: no complete reply from the board"},
    {"StepBoardReset",
     operation::step,
     {kind::reset, 0, {}, 1, 0},
     "step: the serial line failed (0x8004): no reply from the board"},
};
INSTANTIATE_TEST_SUITE_P(Step, FaultInjection, ::testing::ValuesIn(step_cases), case_name);

const fault_case flash_programming_cases[] = {
    {"FlashClean", operation::flash_programming, {}, ""},
    {"FlashSilentBoard",
     operation::flash_programming,
     {kind::silence, 0, {}, -1, 3},
     "the board did not accept flash page 0x4300"},
    {"FlashLostReply", operation::flash_programming, {kind::drop, 0, {}, 1, 3}, ""},
    {"FlashDroppedDataByte", operation::flash_programming, {kind::drop, 3, {}, 1, 3}, ""},
    {"FlashReplyCutShort", operation::flash_programming, {kind::delay, 3, 3s, 1, 3}, ""},
    {"FlashCorruptStatus", operation::flash_programming, {kind::corrupt, 2, {}, 1, 3}, ""},
    {"FlashShortDelay", operation::flash_programming, {kind::delay, 0, 200ms, 1, 3}, ""},
    {"FlashLongDelay", operation::flash_programming, {kind::delay, 0, 3s, 1, 3}, ""},
    {"FlashBoardReset",
     operation::flash_programming,
     {kind::reset, 0, {}, 1, 3},
     "flash: the serial line failed (0x8004): no reply from the board"},
};
INSTANTIATE_TEST_SUITE_P(Flash, FaultInjection, ::testing::ValuesIn(flash_programming_cases), case_name);

// Writes whose reply never comes are not reported as done either.
TEST_F(FaultyLine, WritesWithoutAReplyReportFailure) {
    scratch_file block("block.bin", std::string(200, '\x5A'));
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"reg A 0x17", "reg: no complete reply from the board\n"},
        {"reg PC 0x0123", "reg: no complete reply from the board\n"},
        {"memory lwrite data 0 16",
         "memory lwrite: no complete reply from the board at 0\n memory command status 1\n"},
        {"memory fwriteb data " + block.path() + " 0",
         "memory fwriteb: no complete reply from the board at 0\n memory command status 1\n"},
    };
    host.board->add_fault({q8board::ReplyFault::Kind::silence, 0, 0xFF, {}, -1});
    for (const auto& write : cases) {
        host.out.str("");
        ASSERT_TRUE(run(write.line));
        EXPECT_EQ(host.out.str(), write.shown) << write.line;
    }
}

// A refusal is a complete reply of its status byte alone: it is reported as the board's answer, not
// as a missing reply.
TEST_F(FaultyLine, ARefusedReadIsTheBoardsAnswer) {
    ASSERT_TRUE(run("memory read program 0x7f80 0x100"));
    const std::string output = host.out.str();
    EXPECT_NE(output.find("7ff0: "), std::string::npos) << output;
    EXPECT_EQ(output.substr(output.find("memory read:")),
              "memory read: the board refused the read at 8000 (status 4)\n memory command status 4\n");
}

} // namespace
