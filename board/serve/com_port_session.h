// One client of the RFC 2217 server: the telnet stream (option negotiation, IAC doubling) and the
// COM-PORT-OPTION commands, acting on the serial port it stands for. No sockets: bytes in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wire/modem.h"

namespace q8board::serve {

// What the session needs of the serial port behind it.
class ComPort {
public:
    virtual ~ComPort() = default;
    // Data from the client towards the device.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    virtual void set_baud_rate(std::uint32_t bits_per_second) = 0;
    virtual std::uint32_t baud_rate() const = 0;
    virtual void set_dtr(bool on) = 0;
    virtual void set_rts(bool on) = 0;
    virtual bool dtr() const = 0;
    virtual bool rts() const = 0;
    // The modem lines in the NOTIFY-MODEMSTATE bits: CTS 10h, DSR 20h, ring 40h, carrier detect 80h.
    virtual std::uint8_t modem_lines() = 0;
    // Drops what the device sent that the client has not been given yet.
    virtual void purge_received() = 0;
};

class ComPortSession {
public:
    ComPortSession(ComPort& port, std::string signature);

    // The server's offers when the client connects: BINARY and SUPPRESS-GO-AHEAD both ways, and
    // COM-PORT-OPTION from the client.
    void start();
    // Bytes from the client: data goes to the port (IAC IAC is one FFh), commands are answered.
    void receive(std::span<const std::uint8_t> bytes);
    // Data from the port for the client (an FFh goes out as IAC IAC).
    void send_data(std::span<const std::uint8_t> bytes);
    // Looks at the modem lines and reports a change through the client's modem-state mask
    // (NOTIFY-MODEMSTATE, with the delta bits). Call whenever the lines may have changed.
    void update_modem_state();

    // What to send to the client, in order; taking it empties it.
    std::vector<std::uint8_t> take_output();
    bool has_output() const { return !output_.empty(); }

    // The client agreed to COM-PORT-OPTION (either direction).
    bool com_port_enabled() const;
    // The client asked the server to hold data back (FLOWCONTROL-SUSPEND until -RESUME).
    bool suspended() const { return suspended_; }
    std::uint8_t modem_state_mask() const { return modem_state_mask_; }

private:
    struct OptionState {
        bool enabled = false;   // agreed
        bool requested = false; // we asked and wait for the answer
    };
    enum class State { data, command, option, subnegotiation, subnegotiation_command };

    void flush_data();
    void command(std::uint8_t verb, std::uint8_t option);
    void offer(std::uint8_t verb, std::uint8_t option);
    void negotiate(std::uint8_t verb, std::uint8_t option);
    void subnegotiation(std::span<const std::uint8_t> body);
    void com_port_command(std::uint8_t code, std::span<const std::uint8_t> value);
    void set_control(std::uint8_t value);
    void reply(std::uint8_t code, std::span<const std::uint8_t> value);
    void notify_modem_state(std::uint8_t state);
    void com_port_changed(bool was_enabled);

    ComPort& port_;
    std::string signature_;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> data_; // client data not yet passed to the port
    State state_ = State::data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> subnegotiation_;
    bool subnegotiation_overflow_ = false;
    std::array<OptionState, 256> ours_{};   // options the server performs (WILL/WONT from us)
    std::array<OptionState, 256> theirs_{}; // options the client performs (DO/DONT from us)
    std::uint8_t modem_state_mask_ = 0xFF;  // the RFC's initial mask
    std::uint8_t last_lines_ = 0;
    bool suspended_ = false;
    bool break_on_ = false;
    std::uint8_t outbound_flow_ = 1; // SET-CONTROL 1: no flow control
    std::uint8_t inbound_flow_ = 14; // SET-CONTROL 14: no inbound flow control
};

// Telnet and COM-PORT-OPTION numbers.
namespace telnet {
inline constexpr std::uint8_t se = 240;
inline constexpr std::uint8_t nop = 241;
inline constexpr std::uint8_t sb = 250;
inline constexpr std::uint8_t will = 251;
inline constexpr std::uint8_t wont = 252;
inline constexpr std::uint8_t do_ = 253;
inline constexpr std::uint8_t dont = 254;
inline constexpr std::uint8_t iac = 255;

inline constexpr std::uint8_t option_binary = 0;
inline constexpr std::uint8_t option_echo = 1;
inline constexpr std::uint8_t option_suppress_go_ahead = 3;
inline constexpr std::uint8_t option_com_port = 44;
} // namespace telnet

namespace com_port {
// Client-to-server command codes; the server's answers and notifications carry the code + 100.
inline constexpr std::uint8_t signature = 0;
inline constexpr std::uint8_t set_baudrate = 1;
inline constexpr std::uint8_t set_datasize = 2;
inline constexpr std::uint8_t set_parity = 3;
inline constexpr std::uint8_t set_stopsize = 4;
inline constexpr std::uint8_t set_control = 5;
inline constexpr std::uint8_t notify_linestate = 6;
inline constexpr std::uint8_t notify_modemstate = 7;
inline constexpr std::uint8_t flowcontrol_suspend = 8;
inline constexpr std::uint8_t flowcontrol_resume = 9;
inline constexpr std::uint8_t set_linestate_mask = 10;
inline constexpr std::uint8_t set_modemstate_mask = 11;
inline constexpr std::uint8_t purge_data = 12;
inline constexpr std::uint8_t server_offset = 100;

// SET-CONTROL values.
inline constexpr std::uint8_t control_flow_request = 0;
inline constexpr std::uint8_t control_flow_none = 1;
inline constexpr std::uint8_t control_flow_xon_xoff = 2;
inline constexpr std::uint8_t control_flow_hardware = 3;
inline constexpr std::uint8_t control_break_request = 4;
inline constexpr std::uint8_t control_break_on = 5;
inline constexpr std::uint8_t control_break_off = 6;
inline constexpr std::uint8_t control_dtr_request = 7;
inline constexpr std::uint8_t control_dtr_on = 8;
inline constexpr std::uint8_t control_dtr_off = 9;
inline constexpr std::uint8_t control_rts_request = 10;
inline constexpr std::uint8_t control_rts_on = 11;
inline constexpr std::uint8_t control_rts_off = 12;
inline constexpr std::uint8_t control_inbound_flow_request = 13;
inline constexpr std::uint8_t control_inbound_flow_none = 14;
inline constexpr std::uint8_t control_inbound_flow_xon_xoff = 15;
inline constexpr std::uint8_t control_inbound_flow_hardware = 16;
inline constexpr std::uint8_t control_flow_dcd = 17;
inline constexpr std::uint8_t control_inbound_flow_dtr = 18;
inline constexpr std::uint8_t control_flow_dsr = 19;

// NOTIFY-MODEMSTATE bits: the lines, and the changes since the last notification.
using wire::modem_carrier_detect;
using wire::modem_cts;
using wire::modem_dsr;
using wire::modem_ring;
inline constexpr std::uint8_t modem_delta_carrier_detect = 0x08;
inline constexpr std::uint8_t modem_ring_trailing_edge = 0x04;
inline constexpr std::uint8_t modem_delta_dsr = 0x02;
inline constexpr std::uint8_t modem_delta_cts = 0x01;

// PURGE-DATA values.
inline constexpr std::uint8_t purge_received = 1;
inline constexpr std::uint8_t purge_transmit = 2;
inline constexpr std::uint8_t purge_both = 3;
} // namespace com_port

} // namespace q8board::serve
