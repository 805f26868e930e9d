// The telnet stream and COM-PORT-OPTION commands of one RFC 2217 client.
#include "board/serve/com_port_session.h"

#include <utility>

namespace q8board::serve {

namespace {

using namespace telnet;

bool accepted_option(std::uint8_t option) {
    return option == option_binary || option == option_suppress_go_ahead || option == option_com_port;
}

// A subnegotiation longer than this is no COM-PORT-OPTION command; it is dropped whole.
constexpr std::size_t subnegotiation_limit = 512;

std::array<std::uint8_t, 4> big_endian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace

ComPortSession::ComPortSession(ComPort& port, std::string signature)
    : port_(port), signature_(std::move(signature)) {}

void ComPortSession::start() {
    last_lines_ = port_.modem_lines() & 0xF0;
    offer(will, option_binary);
    offer(do_, option_binary);
    offer(will, option_suppress_go_ahead);
    offer(do_, option_suppress_go_ahead);
    offer(do_, option_com_port);
}

bool ComPortSession::com_port_enabled() const {
    return ours_[option_com_port].enabled || theirs_[option_com_port].enabled;
}

void ComPortSession::receive(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
        case State::data:
            if (byte == iac) {
                state_ = State::command;
            } else {
                data_.push_back(byte);
            }
            break;
        case State::command:
            if (byte == iac) {
                data_.push_back(iac);
                state_ = State::data;
            } else if (byte >= will && byte <= dont) {
                verb_ = byte;
                state_ = State::option;
            } else if (byte == sb) {
                subnegotiation_.clear();
                subnegotiation_overflow_ = false;
                state_ = State::subnegotiation;
            } else {
                state_ = State::data; // NOP, go-ahead, are-you-there, break and the like: nothing to do
            }
            break;
        case State::option:
            flush_data();
            negotiate(verb_, byte);
            state_ = State::data;
            break;
        case State::subnegotiation:
            if (byte == iac) {
                state_ = State::subnegotiation_command;
            } else if (subnegotiation_.size() < subnegotiation_limit) {
                subnegotiation_.push_back(byte);
            } else {
                subnegotiation_overflow_ = true;
            }
            break;
        case State::subnegotiation_command:
            if (byte == iac) {
                if (subnegotiation_.size() < subnegotiation_limit) {
                    subnegotiation_.push_back(iac);
                } else {
                    subnegotiation_overflow_ = true;
                }
                state_ = State::subnegotiation;
            } else if (byte == se) {
                flush_data();
                if (!subnegotiation_overflow_) {
                    subnegotiation(subnegotiation_);
                }
                state_ = State::data;
            } else {
                // IAC and a command inside a subnegotiation: the client broke it off; the command counts.
                state_ = State::command;
                --i;
            }
            break;
        }
    }
    flush_data();
}

void ComPortSession::flush_data() {
    if (!data_.empty()) {
        port_.write(data_);
        data_.clear();
    }
}

void ComPortSession::send_data(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        output_.push_back(byte);
        if (byte == iac) {
            output_.push_back(iac);
        }
    }
}

std::vector<std::uint8_t> ComPortSession::take_output() {
    std::vector<std::uint8_t> out;
    out.swap(output_);
    return out;
}

void ComPortSession::command(std::uint8_t verb, std::uint8_t option) {
    output_.insert(output_.end(), {iac, verb, option});
}

void ComPortSession::offer(std::uint8_t verb, std::uint8_t option) {
    OptionState& state = verb == will ? ours_[option] : theirs_[option];
    state.requested = true;
    command(verb, option);
}

// Each side of an option is on or off; a request that would not change it gets no answer, so two
// parties never echo each other's requests for ever. An answer to our own request is not answered.
void ComPortSession::negotiate(std::uint8_t verb, std::uint8_t option) {
    const bool was_enabled = com_port_enabled();
    const bool about_theirs = verb == will || verb == wont;
    OptionState& state = about_theirs ? theirs_[option] : ours_[option];
    const bool wants_on = verb == will || verb == do_;
    const std::uint8_t yes = about_theirs ? do_ : will;
    const std::uint8_t no = about_theirs ? dont : wont;
    if (wants_on) {
        if (state.enabled) {
            state.requested = false;
        } else if (accepted_option(option)) {
            state.enabled = true;
            if (!std::exchange(state.requested, false)) {
                command(yes, option);
            }
        } else {
            state.requested = false;
            command(no, option);
        }
    } else if (state.enabled) {
        state.enabled = false;
        if (!std::exchange(state.requested, false)) {
            command(no, option);
        }
    } else {
        state.requested = false; // our request refused, or already off
    }
    com_port_changed(was_enabled);
}

void ComPortSession::com_port_changed(bool was_enabled) {
    if (!was_enabled && com_port_enabled()) {
        // Once the option is agreed the client learns the lines' state without waiting for a change.
        last_lines_ = port_.modem_lines() & 0xF0;
        notify_modem_state(last_lines_ & modem_state_mask_);
    }
}

void ComPortSession::subnegotiation(std::span<const std::uint8_t> body) {
    if (body.size() < 2 || body[0] != option_com_port) {
        return; // no other option is agreed, so no other subnegotiation means anything
    }
    com_port_command(body[1], body.subspan(2));
}

void ComPortSession::com_port_command(std::uint8_t code, std::span<const std::uint8_t> value) {
    switch (code) {
    case com_port::signature:
        if (value.empty()) { // a request for ours; a client's own signature needs no answer
            reply(com_port::signature,
                  std::span(reinterpret_cast<const std::uint8_t*>(signature_.data()), signature_.size()));
        }
        break;
    case com_port::set_baudrate:
        if (value.size() == 4) {
            std::uint32_t rate = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                                 (std::uint32_t{value[2]} << 8) | value[3];
            if (rate != 0) { // 0 asks for the current speed
                port_.set_baud_rate(rate);
            }
            reply(com_port::set_baudrate, big_endian(port_.baud_rate()));
        }
        break;
    // The board's line is 8N1: any request is answered with what stays in effect.
    case com_port::set_datasize:
        if (value.size() == 1) {
            reply(com_port::set_datasize, std::array<std::uint8_t, 1>{8});
        }
        break;
    case com_port::set_parity:
        if (value.size() == 1) {
            reply(com_port::set_parity, std::array<std::uint8_t, 1>{1}); // none
        }
        break;
    case com_port::set_stopsize:
        if (value.size() == 1) {
            reply(com_port::set_stopsize, std::array<std::uint8_t, 1>{1}); // one stop bit
        }
        break;
    case com_port::set_control:
        if (value.size() == 1) {
            set_control(value[0]);
        }
        break;
    case com_port::flowcontrol_suspend:
        suspended_ = true;
        break;
    case com_port::flowcontrol_resume:
        suspended_ = false;
        break;
    case com_port::set_linestate_mask:
        if (value.size() == 1) {
            reply(com_port::set_linestate_mask, value); // no line-state event is ever reported
        }
        break;
    case com_port::set_modemstate_mask:
        if (value.size() == 1) {
            modem_state_mask_ = value[0];
            reply(com_port::set_modemstate_mask, value);
            update_modem_state();
            if (com_port_enabled() && modem_state_mask_ != 0) {
                notify_modem_state(last_lines_ & modem_state_mask_);
            }
        }
        break;
    case com_port::purge_data:
        if (value.size() == 1 && value[0] >= com_port::purge_received && value[0] <= com_port::purge_both) {
            // Data towards the board is passed on as it comes, so only the other direction holds any.
            if (value[0] != com_port::purge_transmit) {
                port_.purge_received();
            }
            reply(com_port::purge_data, value);
        }
        break;
    default:
        break; // notifications are the server's to send
    }
}

void ComPortSession::set_control(std::uint8_t value) {
    using namespace com_port;
    std::uint8_t answer = 0;
    switch (value) {
    case control_flow_request:
    case control_flow_xon_xoff: // binary frames cannot carry XON/XOFF: the setting stays
    case control_flow_dcd:
    case control_flow_dsr:
        answer = outbound_flow_;
        break;
    case control_flow_none:
    case control_flow_hardware: // CTS is always asserted, so hardware flow control never holds data
        outbound_flow_ = value;
        answer = value;
        break;
    case control_break_request:
        answer = break_on_ ? control_break_on : control_break_off;
        break;
    case control_break_on:
    case control_break_off: // the board takes no notice of a break
        break_on_ = value == control_break_on;
        answer = value;
        break;
    case control_dtr_request:
        answer = port_.dtr() ? control_dtr_on : control_dtr_off;
        break;
    case control_dtr_on:
    case control_dtr_off:
        port_.set_dtr(value == control_dtr_on);
        answer = value;
        break;
    case control_rts_request:
        answer = port_.rts() ? control_rts_on : control_rts_off;
        break;
    case control_rts_on:
    case control_rts_off:
        port_.set_rts(value == control_rts_on);
        answer = value;
        break;
    case control_inbound_flow_request:
    case control_inbound_flow_xon_xoff:
    case control_inbound_flow_dtr:
        answer = inbound_flow_;
        break;
    case control_inbound_flow_none:
    case control_inbound_flow_hardware:
        inbound_flow_ = value;
        answer = value;
        break;
    default:
        return;
    }
    reply(com_port::set_control, std::array<std::uint8_t, 1>{answer});
    update_modem_state(); // DTR and RTS reset the board, which shows on the ring indicator
}

void ComPortSession::update_modem_state() {
    using namespace com_port;
    const std::uint8_t lines = port_.modem_lines() & 0xF0;
    if (lines == last_lines_) {
        return;
    }
    const std::uint8_t changed = lines ^ last_lines_;
    std::uint8_t deltas = 0;
    if ((changed & modem_carrier_detect) != 0) {
        deltas |= modem_delta_carrier_detect;
    }
    if ((last_lines_ & modem_ring) != 0 && (lines & modem_ring) == 0) {
        deltas |= modem_ring_trailing_edge;
    }
    if ((changed & modem_dsr) != 0) {
        deltas |= modem_delta_dsr;
    }
    if ((changed & modem_cts) != 0) {
        deltas |= modem_delta_cts;
    }
    last_lines_ = lines;
    const std::uint8_t state = lines | deltas;
    if (com_port_enabled() && ((changed | deltas) & modem_state_mask_) != 0) {
        notify_modem_state(state & modem_state_mask_);
    }
}

void ComPortSession::notify_modem_state(std::uint8_t state) {
    reply(com_port::notify_modemstate, std::array<std::uint8_t, 1>{state});
}

void ComPortSession::reply(std::uint8_t code, std::span<const std::uint8_t> value) {
    output_.insert(output_.end(),
                   {iac, sb, option_com_port, static_cast<std::uint8_t>(code + com_port::server_offset)});
    send_data(value); // IAC doubled inside a subnegotiation as in data
    output_.insert(output_.end(), {iac, se});
}

} // namespace q8board::serve
