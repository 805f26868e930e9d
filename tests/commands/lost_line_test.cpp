// A line whose far end has gone for good (a network connection closed by the server) ends the wait for
// the board's start-up at once: the console and the debug adapter then fail at once with the reason
// instead of waiting out their 15 s for a board that cannot answer.
#include "tests/support/engine_on_sim.h"

#include <gtest/gtest.h>

using namespace cldb;
using namespace std::chrono_literals;

namespace {

// The simulated line, reporting itself lost once `lose()` was called.
class losable_line : public line_backend {
public:
    explicit losable_line(std::unique_ptr<line_backend> inner, const bool& lost)
        : inner_(std::move(inner)), lost_(lost) {}
    void configure(std::int32_t baud_rate) override { inner_->configure(baud_rate); }
    std::size_t write(std::span<const std::uint8_t> bytes) override { return inner_->write(bytes); }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override {
        return inner_->read_byte(timeout);
    }
    bool byte_available() override { return inner_->byte_available(); }
    int modem_status() override { return inner_->modem_status(); }
    void set_dtr(bool on) override { inner_->set_dtr(on); }
    void set_rts(bool on) override { inner_->set_rts(on); }
    void discard_input() override { inner_->discard_input(); }
    void set_line_event_signal(std::function<void()> signal) override {
        inner_->set_line_event_signal(std::move(signal));
    }
    std::string lost_reason() override { return lost_ ? "the connection to SIM was lost (test)" : ""; }

private:
    std::unique_ptr<line_backend> inner_;
    const bool& lost_;
};

TEST(LostLine, TheWaitForTheBoardEndsWhenTheLineIsLost) {
    test::sim_host host(20.0);
    bool lost = true;
    host.wrap_line = [&](std::unique_ptr<line_backend> inner) {
        return std::unique_ptr<line_backend>(std::make_unique<losable_line>(std::move(inner), lost));
    };
    memory_map record{"SIMSHARED"};
    cldbmain engine{host, record, make_command_table()};
    engine.start();
    ASSERT_TRUE(test::run_line(engine, "connect sim 57600"));
    ASSERT_EQ(record.port_state, port_open);
    // The board behind the line would start up (it is the simulated one); the lost line ends the wait
    // first, and the wait says the board is not ready.
    EXPECT_FALSE(engine.wait_until_ready(60s));

    // A line that works again (a new connect) is waited for as before.
    lost = false;
    ASSERT_TRUE(test::run_line(engine, "connect sim 57600"));
    EXPECT_TRUE(engine.wait_until_ready(60s));
}

} // namespace
