// Board identification, status, resets, target options and the raw request.
#include "commands/command_groups.h"
#include "commands/trap_host.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "wire/monitor.h"
#include "wire/requests.h"

#include <array>
#include <cstring>

namespace cldb {

namespace {

// The modules "header" asks for, in the order it prints them.
constexpr char module_letters[] = {wire::module_letter::fpga, wire::module_letter::firmware,
                                   wire::module_letter::nano, wire::module_letter::micro,
                                   wire::module_letter::q8_code};

// The text of a reply from byte 1 up to the first zero byte (the buffer always ends in zeros).
std::string reply_text(const std::array<std::uint8_t, 2048>& reply) {
    const char* text = reinterpret_cast<const char*>(reply.data() + 1);
    return std::string(text, strnlen(text, reply.size() - 2));
}

// Commands whose reply is "<name> reply status <byte 0> <text>".
class text_reply_command : public main_command_base {
public:
    text_reply_command(const char* name, const char* help, std::initializer_list<std::uint8_t> request,
                       std::size_t maximum)
        : main_command_base(name, help), request_(request), maximum_(maximum) {}

protected:
    void run_exchange(engine_context& context) {
        host_stream& stream = context.connection();
        stream.send(request_.data(), request_.size());
        stream.flush();
        received_ = stream.read(reply_.data(), maximum_);
        reply_word_ = stream.link_status();
        answered_ = whole_reply(stream, received_, 1);
        if (received_ > 0) {
            // The text ends with this reply, not with what an older, longer one left behind.
            std::fill(reply_.begin() + static_cast<std::ptrdiff_t>(received_), reply_.end(), 0);
        }
    }
    // The reply line, or the no-reply line when the board did not answer (the old text is not shown).
    void write_reply_line(std::ostream& out) {
        if (wrong_form_given()) {
            return;
        }
        if (!answered_) {
            print_no_reply_line(out, name_);
            return;
        }
        out << name_ << " reply status " << std::dec << static_cast<int>(static_cast<std::int8_t>(reply_[0]))
            << " " << printable_board_text(reply_text(reply_)) << "\n";
    }
    // What execute returns after the exchange: 0 when the board answered with status 0.
    int exchange_result() const { return !answered_ ? -1 : (reply_[0] == 0 ? 0 : 1); }

    std::vector<std::uint8_t> request_;
    std::size_t maximum_;
    std::uint32_t reply_word_ = 0;
    std::size_t received_ = 0;
    bool answered_ = true;
};

class version_class : public text_reply_command {
public:
    version_class() : text_reply_command("version", "", {wire::request::version}, 250) {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        run_exchange(context);
        memory_map& shared = context.record();
        shared.board_configuration.version().update(reply_.data(), received_, shared.board_status);
        return exchange_result();
    }
    int print_result(std::ostream& out) override {
        write_reply_line(out);
        return 0;
    }
};

class reloadfpga_class : public text_reply_command {
public:
    reloadfpga_class()
        : text_reply_command("reloadfpga", "writes data into fpga", {wire::request::reload_fpga}, 80) {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        serial_port& port = context.connection().port();
        std::int32_t previous = port.read_timeout();
        port.set_read_timeout(10000);
        try {
            run_exchange(context);
        } catch (...) {
            port.set_read_timeout(previous);
            throw;
        }
        port.set_read_timeout(previous);
        return exchange_result();
    }
    int print_result(std::ostream& out) override {
        write_reply_line(out);
        return 0;
    }
};

// "reset" and "resetio" write their reply line themselves and have no result text.
class self_reporting_reset : public text_reply_command {
public:
    using text_reply_command::text_reply_command;
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        run_exchange(context);
        write_reply_line(context.console());
        return exchange_result();
    }
    int print_result(std::ostream&) override { return 0; }
};

class reset_class : public self_reporting_reset {
public:
    reset_class()
        : self_reporting_reset("reset", "resets Q8", {wire::request::reset, wire::reset_form::target}, 80) {}
    int execute(engine_context& context, const word_list& words) override {
        int status = self_reporting_reset::execute(context, words);
        if (word0_is_name(words)) {
            // The status bar's steps and cycles count from the reset on.
            context.record().debug().reset_counters(context.port().is_simulated());
            context.notify(notify_counters);
        }
        return status;
    }
};

class resetio_class : public self_reporting_reset {
public:
    resetio_class()
        : self_reporting_reset("resetio", "resets Q8 IO", {wire::request::reset, wire::reset_form::io}, 20) {}
};

class status_class : public main_command_base {
public:
    status_class() : main_command_base("status", "") {}

    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        host_stream& stream = context.connection();
        // A stop at one of the user's breakpoints whose condition, hit rule or log message says go on
        // is not a stop: the target runs again and the word is read again (a bounded number of times,
        // so a flood of false hits still lets the next command through).
        for (int round = 0;; ++round) {
            received_ = exchange(stream, {wire::request::status}, reply_.data(), 80);
            reply_word_ = stream.link_status();
            // Without the status byte and the four bytes of the word the old bytes would pass for the
            // board's state (a target shown stopped that runs, or the other way round).
            answered_ = whole_reply(stream, received_, 5);
            if (!answered_) {
                return -1;
            }
            if (!stopped_at_breakpoint(context) || check_trap_stop(context) == trap_verdict::stop ||
                !resume(context)) {
                break;
            }
            if (round + 1 >= max_silent_rounds) {
                // The target was just started again: that is its state now, started and running with no
                // stop reason, and the next status goes on from there.
                reply_[1] |= static_cast<std::uint8_t>(board_status_bit::started >> 24);
                reply_[2] |= static_cast<std::uint8_t>(board_status_bit::running >> 16);
                reply_[4] = 0;
                break;
            }
        }
        // The flash monitor answers the same one-byte request with its own status (01h, ready bit):
        // that is the board's mode, not a status word, so the record keeps its last word.
        const bool monitor =
            reply_[0] == wire::monitor::status && (reply_[1] & wire::monitor::ready_bit) != 0;
        if ((context.record().board_in_monitor != 0) != monitor) {
            context.record().board_in_monitor = monitor ? 1 : 0;
            context.notify(notify_engine_state);
        }
        if (monitor) {
            return 0;
        }
        std::uint32_t word = (std::uint32_t{reply_[1]} << 24) | (std::uint32_t{reply_[2]} << 16) |
                             (std::uint32_t{reply_[3]} << 8) | reply_[4];
        context.record().board_status = word;
        remembered_board_status& previous = context.last_board_status();
        bool running = (word & board_status_bit::running) != 0;
        if (running != previous.running) {
            context.notify(notify_engine_state);
        }
        if (word != previous.previous_word) {
            context.notify(notify_engine_state);
        }
        previous.previous_word = word;
        previous.running = running;
        return 0;
    }

    int print_result(std::ostream& out) override {
        if (wrong_form_given()) {
            return 0;
        }
        if (!answered_) {
            print_no_reply_line(out, name_);
            return 0;
        }
        out << "status reply status ";
        for (std::size_t index = 0; index < received_; ++index) {
            out << std::hex << static_cast<unsigned>(reply_[index]);
        }
        out << "\n";
        return 0;
    }

private:
    static constexpr int max_silent_rounds = 64;

    // The reply says the target, which was running, stopped at a breakpoint.
    bool stopped_at_breakpoint(engine_context& context) const {
        if (reply_[0] == wire::monitor::status ||
            (context.last_board_status().previous_word & board_status_bit::running) == 0) {
            return false;
        }
        const std::uint32_t word = (std::uint32_t{reply_[1]} << 24) | (std::uint32_t{reply_[2]} << 16) |
                                   (std::uint32_t{reply_[3]} << 8) | reply_[4];
        return (word & board_status_bit::running) == 0 &&
               (word & board_status_bit::stop_reason_mask) == stop_breakpoint;
    }

    // Runs the target on from the breakpoint (the board steps over the byte it stopped on).
    bool resume(engine_context& context) {
        std::array<std::uint8_t, 8> reply{};
        host_stream& stream = context.connection();
        const std::size_t received =
            exchange(stream, {wire::request::run_control, wire::run_form::run}, reply.data(), 1);
        return whole_reply(stream, received, 1) && reply[0] == 0;
    }

    std::size_t received_ = 0;
    std::uint32_t reply_word_ = 0;
    bool answered_ = true;
};

// "interrupt", "watchdog", "freeze": exactly "enable" or "disable".
class switch_command : public main_command_base {
public:
    switch_command(const char* name, std::uint8_t letter) : main_command_base(name, ""), letter_(letter) {}

    int execute(engine_context& context, const word_list& words) override {
        if (words.size() != 2 || (words[1] != "enable" && words[1] != "disable")) {
            return wrong_form(context, "give enable or disable");
        }
        host_stream& stream = context.connection();
        std::uint8_t on = words[1] == "enable" ? wire::option_on : wire::option_off;
        status_ =
            reply_status(context, exchange(stream, {letter_, on}, reply_.data(), 30), reply_.data(), name_);
        return status_ == 0 ? 0 : -1;
    }

private:
    std::uint8_t letter_;
};

class interrupt_class : public switch_command {
public:
    interrupt_class() : switch_command("interrupt", wire::request::interrupt) {}
};
class watchdog_class : public switch_command {
public:
    watchdog_class() : switch_command("watchdog", wire::request::watchdog) {}
};
class freeze_class : public switch_command {
public:
    freeze_class() : switch_command("freeze", wire::request::freeze) {}
};

class generic : public main_command_base {
public:
    generic() : main_command_base("generic", "generic <chars> <hexbyte> <hexbyte>...") {}

    int execute(engine_context& context, const word_list& words) override {
        if (words.size() < 2) {
            return wrong_form(context, "give the request's letters, then its bytes");
        }
        host_stream& stream = context.connection();
        std::vector<std::uint8_t> request(words[1].begin(), words[1].end());
        for (std::size_t index = 2; index < words.size(); ++index) {
            request.push_back(read_byte_argument(words[index]));
        }
        stream.send(request.data(), request.size());
        stream.flush();
        // Any request may be typed here, so no reply is too long: only its first bytes are kept.
        std::size_t received = stream.read_cut(reply_.data(), 8);
        if (!whole_reply(stream, received, 1)) {
            status_ = -1;
            print_no_reply_line(context.console(), name_);
            return -1;
        }
        return static_cast<std::int8_t>(reply_[0]);
    }
};

class oscillator_source : public sub_command_base {
public:
    oscillator_source(const char* name, const char* help, std::uint8_t letter)
        : sub_command_base(name, help), letter_(letter) {}
    int execute(engine_context& context, const word_list&) override {
        status_ = reply_status(
            context, exchange(context.connection(), {wire::request::oscillator, letter_}, reply_.data(), 8),
            reply_.data(), full_name());
        return status_;
    }

private:
    std::uint8_t letter_;
};

class oscillator_internal : public oscillator_source {
public:
    oscillator_internal()
        : oscillator_source("int", "internal oscillator", wire::oscillator_form::internal) {}
};
class oscillator_external : public oscillator_source {
public:
    oscillator_external()
        : oscillator_source("ext", "external oscillator", wire::oscillator_form::external) {}
};

class oscillator_set : public sub_command_base {
public:
    oscillator_set() : sub_command_base("set", "set oscillator") {}
    int execute(engine_context& context, const word_list& words) override {
        if (words.size() != 3) {
            return wrong_form(context, "give the frequency in Hz");
        }
        auto value = static_cast<std::uint32_t>(read_number(words[2]));
        std::size_t received =
            exchange(context.connection(),
                     {wire::request::oscillator, wire::oscillator_form::frequency,
                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value)},
                     reply_.data(), 8);
        status_ = reply_status(context, received, reply_.data(), full_name());
        return status_;
    }
};

// Reads the headers of the modules in the board's flash into the board configuration record.
class header_class : public main_command_base {
public:
    header_class() : main_command_base("header", "") {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        host_stream& stream = context.connection();
        emulator_target_configuration& configuration = context.record().board_configuration;
        bool all_answered = true;
        std::array<bool, 5> answered{};
        std::size_t asked = 0;
        for (char letter : module_letters) {
            stream.clear();
            std::size_t received = exchange(
                stream, {wire::request::header, static_cast<std::uint8_t>(letter)}, reply_.data(), 66);
            reply_word_ = stream.link_status();
            // A refused or cut-short reply leaves that module without a header.
            bool whole = received >= 1 + cldb::MBinHeader::header_length && reply_[0] == 0;
            configuration.header(letter).parse(reply_.data() + 1,
                                               whole ? cldb::MBinHeader::header_length : 0);
            answered[asked] = whole_reply(stream, received, 1);
            all_answered = all_answered && answered[asked++];
        }
        context.notify(notify_board_headers);
        // What was read, a line per module that answered: the letter, the module's name, its texts and
        // version. A module the board did not answer for is left to the no-reply line below.
        static const char* const names[] = {"FPGA", "firmware", "NANO", "MICRO", "Q8 code"};
        std::size_t index = 0;
        for (char letter : module_letters) {
            const std::size_t module = index++;
            if (!answered[module]) {
                continue;
            }
            const cldb::MBinHeader& header = configuration.header(letter);
            context.console() << "header " << letter << " (" << names[module] << "): ";
            if (header.is_valid()) {
                std::string text =
                    header.module_name() + " " + header.display_text() + " " + header.free_text();
                text.erase(text.find_last_not_of(' ') + 1);
                context.console() << printable_board_text(text) << "\n";
            } else {
                context.console() << "no module header\n";
            }
        }
        if (!all_answered) {
            print_no_reply_line(context.console(), name_);
            return -1;
        }
        return 0;
    }
    int print_result(std::ostream&) override { return 0; }

private:
    std::uint32_t reply_word_ = 0;
};

// "osc": the target's clock source.
class oscillator_command : public main_command_base {
public:
    oscillator_command() : main_command_base("osc", "oscillator commands") {
        add_sub_command(std::make_unique<oscillator_internal>());
        add_sub_command(std::make_unique<oscillator_external>());
        add_sub_command(std::make_unique<oscillator_set>());
    }
    int execute(engine_context& context, const word_list& words) override {
        return run_sub_command(context, words).result;
    }
};

} // namespace

command_base& add_maintenance_commands(command_table& table) {
    table.add(std::make_unique<header_class>());
    table.add(std::make_unique<version_class>());
    table.add(std::make_unique<reloadfpga_class>());
    table.add(std::make_unique<reset_class>());
    table.add(std::make_unique<resetio_class>());
    table.add(std::make_unique<interrupt_class>());
    table.add(std::make_unique<watchdog_class>());
    table.add(std::make_unique<freeze_class>());
    table.add(std::make_unique<generic>());
    table.add(std::make_unique<oscillator_command>());
    return table.add(std::make_unique<status_class>());
}

} // namespace cldb
