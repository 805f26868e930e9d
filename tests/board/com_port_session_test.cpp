// One RFC 2217 client's session without sockets: telnet negotiation, IAC doubling both ways, the
// COM-PORT-OPTION commands and the modem-state notifications through the client's mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/serve/com_port_session.h"

namespace q8board::serve {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// A serial port that records what the session does to it.
class FakePort : public ComPort {
public:
    // Every byte the session passes through as data ends up here, in order.
    Bytes written;
    std::uint32_t rate = 57600;
    bool dtr_on = true;
    bool rts_on = true;
    // Bits in the COM-PORT-OPTION modem-state layout: CTS 10h, DSR 20h, carrier detect 80h; the
    // ring is 40h.
    std::uint8_t lines = 0xB0; // CTS, DSR, carrier detect
    int purges = 0;

    void write(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    void set_baud_rate(std::uint32_t r) override { rate = r; }
    std::uint32_t baud_rate() const override { return rate; }
    void set_dtr(bool on) override { dtr_on = on; }
    void set_rts(bool on) override { rts_on = on; }
    bool dtr() const override { return dtr_on; }
    bool rts() const override { return rts_on; }
    std::uint8_t modem_lines() override { return lines; }
    // Only counts calls, so tests can check how many purges the session asked for.
    void purge_received() override { ++purges; }
};

// Builds IAC SB COM-PORT code value IAC SE, doubling each FFh byte in the value as telnet
// requires.
Bytes sub(std::uint8_t code, Bytes value) {
    Bytes out{iac, sb, option_com_port, code};
    for (auto byte : value) {
        out.push_back(byte);
        if (byte == iac) {
            out.push_back(iac);
        }
    }
    out.insert(out.end(), {iac, se});
    return out;
}

Bytes server(std::uint8_t code, Bytes value) {
    // The server's replies and notifications use the client command's code shifted by
    // server_offset.
    return sub(static_cast<std::uint8_t>(code + com_port::server_offset), std::move(value));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

class SessionTest : public ::testing::Test {
protected:
    FakePort port;
    // The second argument is the signature the session sends back when asked for it.
    ComPortSession session{port, "q8board test"};

    // Agrees COM-PORT-OPTION and drops the opening output.
    void agree() {
        session.start();
        session.receive(Bytes{iac, will, option_com_port});
        session.take_output();
    }
};

TEST_F(SessionTest, TheServerOffersBinarySuppressGoAheadAndAsksForComPort) {
    session.start();
    // WILL and DO for BINARY (0) and SUPPRESS-GO-AHEAD (3), then DO COM-PORT-OPTION (44).
    EXPECT_EQ(session.take_output(),
              (Bytes{iac, will, 0, iac, do_, 0, iac, will, 3, iac, do_, 3, iac, do_, 44}));
    // COM-PORT-OPTION is on only after the client answers WILL.
    EXPECT_FALSE(session.com_port_enabled());
}

TEST_F(SessionTest, NegotiationAnswersOnlyChangesAndRefusesOtherOptions) {
    session.start();
    session.take_output();
    struct Case {
        const char* what;
        Bytes in;
        Bytes out;
    };
    // The cases run in order on one session, so each one starts from the state the earlier ones
    // left; "and on again" relies on the case before it.
    const std::vector<Case> cases = {
        // Answers to our own offers are not answered again.
        {"client agrees to our offers", {iac, do_, 0, iac, will, 0, iac, do_, 3, iac, will, 3}, {}},
        // Agreeing to COM-PORT-OPTION brings the current modem state.
        {"client agrees to COM-PORT", {iac, will, 44}, server(com_port::notify_modemstate, {0xB0})},
        {"the client asks the server for COM-PORT too", {iac, do_, 44}, {iac, will, 44}},
        {"a request for what is on already", {iac, will, 0, iac, do_, 44}, {}},
        {"echo refused", {iac, do_, option_echo}, {iac, wont, option_echo}},
        {"window size refused", {iac, will, 31}, {iac, dont, 31}},
        {"off while off needs no answer", {iac, wont, 31, iac, dont, option_echo}, {}},
        {"binary switched off is acknowledged", {iac, wont, 0}, {iac, dont, 0}},
        {"and on again", {iac, will, 0}, {iac, do_, 0}},
        {"commands without options are ignored", {iac, nop, iac, 249, iac, 246}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.receive(c.in);
        EXPECT_EQ(session.take_output(), c.out);
    }
    EXPECT_TRUE(session.com_port_enabled());
    EXPECT_TRUE(port.written.empty()) << "negotiation leaked into the data";
}

TEST_F(SessionTest, IacIsDoubledInDataBothWays) {
    agree();
    // IAC IAC stands for one FFh data byte, so the four IACs in a row give two.
    const Bytes client_stream = {0x1B, 'C', iac, iac, 0x01, iac, iac, iac, iac, 0x1B, 'E'};
    // Whole, and split at every byte: the port sees the same data.
    session.receive(client_stream);
    EXPECT_EQ(port.written, (Bytes{0x1B, 'C', 0xFF, 0x01, 0xFF, 0xFF, 0x1B, 'E'}));
    port.written.clear();
    // Fed one byte at a time, the parser keeps an IAC that ends one chunk and pairs it with the
    // first byte of the next.
    for (auto byte : client_stream) {
        session.receive(Bytes{byte});
    }
    EXPECT_EQ(port.written, (Bytes{0x1B, 'C', 0xFF, 0x01, 0xFF, 0xFF, 0x1B, 'E'}));

    // Data going out to the client has each FFh doubled.
    session.send_data(Bytes{0x00, 0xFF, 0x41, 0xFF, 0xFF});
    EXPECT_EQ(session.take_output(), (Bytes{0x00, iac, iac, 0x41, iac, iac, iac, iac}));
}

TEST_F(SessionTest, DataAroundCommandsKeepsItsOrderWithLineChanges) {
    // Data before SET-CONTROL reaches the port before the line changes: the port sees the data while
    // DTR is still on.
    struct OrderPort : FakePort {
        bool dtr_when_written = false;
        void write(std::span<const std::uint8_t> bytes) override {
            FakePort::write(bytes);
            // Records DTR at the time of each write, so the test can see the order of the data and
            // the line change.
            dtr_when_written = dtr_on;
        }
    };
    OrderPort order;
    // This session was neither started nor agreed, yet the SET-CONTROL still changes DTR.
    ComPortSession other(order, "x");
    other.receive(join({{'a', 'b'}, sub(com_port::set_control, {com_port::control_dtr_off})}));
    EXPECT_EQ(order.written, (Bytes{'a', 'b'}));
    EXPECT_TRUE(order.dtr_when_written);
    EXPECT_FALSE(order.dtr_on);
}

TEST_F(SessionTest, ComPortCommandsAreAnswered) {
    agree();
    struct Case {
        const char* what;
        Bytes in;
        Bytes out;
    };
    const std::vector<Case> cases = {
        {"signature request", sub(com_port::signature, {}),
         server(com_port::signature, Bytes{'q', '8', 'b', 'o', 'a', 'r', 'd', ' ', 't', 'e', 's', 't'})},
        {"the client's own signature", sub(com_port::signature, {'c', 'l'}), {}},
        {"baud rate set", sub(com_port::set_baudrate, {0, 1, 0xC2, 0x00}),
         server(com_port::set_baudrate, {0, 1, 0xC2, 0x00})},
        {"baud rate asked", sub(com_port::set_baudrate, {0, 0, 0, 0}),
         server(com_port::set_baudrate, {0, 1, 0xC2, 0x00})},
        {"baud rate with an IAC byte", sub(com_port::set_baudrate, {0, 0, 0x25, 0xFF}),
         server(com_port::set_baudrate, {0, 0, 0x25, 0xFF})},
        {"baud rate too short", sub(com_port::set_baudrate, {0, 1}), {}},
        {"data size stays 8", sub(com_port::set_datasize, {7}), server(com_port::set_datasize, {8})},
        {"parity stays none", sub(com_port::set_parity, {2}), server(com_port::set_parity, {1})},
        {"stop size stays 1", sub(com_port::set_stopsize, {0}), server(com_port::set_stopsize, {1})},
        {"hardware flow control", sub(com_port::set_control, {3}), server(com_port::set_control, {3})},
        {"XON/XOFF refused", sub(com_port::set_control, {2}), server(com_port::set_control, {3})},
        {"flow control asked", sub(com_port::set_control, {0}), server(com_port::set_control, {3})},
        {"break on", sub(com_port::set_control, {5}), server(com_port::set_control, {5})},
        {"break asked", sub(com_port::set_control, {4}), server(com_port::set_control, {5})},
        {"DTR asked", sub(com_port::set_control, {7}), server(com_port::set_control, {8})},
        {"RTS off", sub(com_port::set_control, {12}), server(com_port::set_control, {12})},
        {"RTS asked", sub(com_port::set_control, {10}), server(com_port::set_control, {12})},
        {"inbound flow asked", sub(com_port::set_control, {13}), server(com_port::set_control, {14})},
        {"an unknown control value", sub(com_port::set_control, {99}), {}},
        {"line-state mask", sub(com_port::set_linestate_mask, {0xFF}),
         server(com_port::set_linestate_mask, {0xFF})},
        {"purge both", sub(com_port::purge_data, {3}), server(com_port::purge_data, {3})},
        {"purge with a wrong value", sub(com_port::purge_data, {4}), {}},
        {"another option's subnegotiation", {iac, sb, 24, 1, iac, se}, {}},
        {"unknown command code", sub(42, {1}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.receive(c.in);
        EXPECT_EQ(session.take_output(), c.out);
    }
    // What the cases leave behind: the rate from the IAC case, RTS off, DTR still on and exactly
    // one purge.
    EXPECT_EQ(port.rate, 0x25FFu);
    EXPECT_FALSE(port.rts_on);
    EXPECT_TRUE(port.dtr_on);
    EXPECT_EQ(port.purges, 1);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(SessionTest, SuspendHoldsDataBackUntilResume) {
    agree();
    session.receive(sub(com_port::flowcontrol_suspend, {}));
    EXPECT_TRUE(session.suspended());
    // Neither suspend nor resume produces a reply.
    session.receive(sub(com_port::flowcontrol_resume, {}));
    EXPECT_FALSE(session.suspended());
    EXPECT_TRUE(session.take_output().empty());
}

TEST_F(SessionTest, ModemStateChangesAreNotifiedThroughTheMask) {
    session.start();
    session.take_output();
    // Before COM-PORT-OPTION is agreed nothing is reported.
    port.lines = 0xF0;
    session.update_modem_state();
    EXPECT_TRUE(session.take_output().empty());
    session.receive(Bytes{iac, will, option_com_port});
    EXPECT_EQ(session.take_output(), server(com_port::notify_modemstate, {0xF0}));

    // No change, no notification.
    session.update_modem_state();
    EXPECT_TRUE(session.take_output().empty());
    // The ring ends: its trailing edge is reported.
    port.lines = 0xB0;
    session.update_modem_state();
    // Ring dropping from F0h to B0h adds the trailing-edge bit 04h, so the notification is B4h.
    EXPECT_EQ(session.take_output(), server(com_port::notify_modemstate, {0xB4}));

    // A mask without the ring hides its changes; the new mask brings the state through it.
    session.receive(sub(com_port::set_modemstate_mask, {0x30}));
    // Setting the mask is answered first, followed by the current state through the new mask: B0h
    // AND 30h is 30h.
    EXPECT_EQ(session.take_output(), join({server(com_port::set_modemstate_mask, {0x30}),
                                           server(com_port::notify_modemstate, {0x30})}));
    port.lines = 0xF0;
    session.update_modem_state();
    // Only the ring changed, and the 30h mask hides it, so nothing is sent.
    EXPECT_TRUE(session.take_output().empty());
    // DSR dropping shows through it (its delta bit is outside the mask).
    port.lines = 0xD0;
    session.update_modem_state();
    // D0h drops DSR; its delta bit 02h falls outside the mask, but the DSR bit did change, so the
    // masked state 10h is sent.
    EXPECT_EQ(session.take_output(), server(com_port::notify_modemstate, {0x10}));
}

TEST_F(SessionTest, SetControlLinesAreFollowedByTheStateTheyCause) {
    agree();
    // Dropping DTR raises the ring (the board is held in reset): the reply, then the notification.
    struct ResetPort : FakePort {
        void set_dtr(bool on) override {
            FakePort::set_dtr(on);
            // Like a board held in reset: DTR off raises the ring, and DTR on brings the lines
            // back to B0h.
            lines = on ? 0xB0 : 0xF0;
        }
    };
    ResetPort reset_port;
    ComPortSession other(reset_port, "x");
    other.start();
    other.receive(Bytes{iac, will, option_com_port});
    other.take_output();
    other.receive(sub(com_port::set_control, {com_port::control_dtr_off}));
    EXPECT_EQ(other.take_output(), join({server(com_port::set_control, {com_port::control_dtr_off}),
                                         server(com_port::notify_modemstate, {0xF0})}));
    EXPECT_FALSE(reset_port.dtr_on);
}

TEST_F(SessionTest, AnOversizedOrBrokenSubnegotiationIsDropped) {
    agree();
    Bytes huge = {iac, sb, option_com_port, com_port::signature};
    huge.insert(huge.end(), 1000, 'x');
    huge.insert(huge.end(), {iac, se});
    // The 1000-byte subnegotiation is too long and gets no signature reply.
    session.receive(huge);
    EXPECT_TRUE(session.take_output().empty());
    // IAC and a negotiation inside a subnegotiation: the subnegotiation is abandoned, the command counts.
    session.receive(Bytes{iac, sb, option_com_port, com_port::signature, iac, do_, option_echo, 'z'});
    // The DO inside the subnegotiation abandons it and is answered as a normal command, and the
    // 'z' after it is data.
    EXPECT_EQ(session.take_output(), (Bytes{iac, wont, option_echo}));
    EXPECT_EQ(port.written, Bytes{'z'});
}

} // namespace
} // namespace q8board::serve
