// The "programmer" group: orders for the board's device programmer. Its exchanges are slow, so the
// port's read time-out is raised while one sub-command runs.
#include "commands/command_groups.h"
#include "commands/memory_commands.h"
#include "engine/board_exchange.h"
#include "engine/number.h"
#include "wire/requests.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <optional>

namespace cldb {

namespace {

using word_table = std::map<std::string, std::uint8_t>;

// The words of the programmer's orders and the bytes they stand for.
const word_table& device_words() {
    // Each device word's byte goes third in every request. Any other word makes check_arguments
    // fail, so only these three spellings are accepted.
    static const word_table words{{"USB4", 0x34}, {"USB3", 0x33}, {"USB2", 0x32}};
    return words;
}
const word_table& package_words() {
    static const word_table words{{"48PIN", 2}, {"28PIN", 1}};
    return words;
}
const word_table& security_words() {
    static const word_table words{{"secure", 1}, {"notsecure", 0}};
    return words;
}

// The std::map compares whole strings exactly, so "usb4" or "USB4 " is not found and gives nullopt
// rather than a default byte.
std::optional<std::uint8_t> look_up(const word_table& table, const std::string& word) {
    auto found = table.find(word);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The words every board order starts with: device, package and a 16-bit range or address.
struct order_arguments {
    std::uint8_t device = 0;
    std::uint8_t package = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// The word count is checked first, so words[2] to words[5] are only indexed when present; words[0]
// and words[1] are the group and sub-command names. Only the low 16 bits of each number reach the
// request, through high_byte and low_byte.
std::optional<order_arguments> check_arguments(const word_list& words, std::size_t word_count) {
    if (words.size() != word_count) {
        return std::nullopt;
    }
    auto device = look_up(device_words(), words[2]);
    auto package = look_up(package_words(), words[3]);
    if (!device || !package) {
        return std::nullopt;
    }
    return order_arguments{*device, *package, static_cast<std::uint32_t>(read_number(words[4])),
                           static_cast<std::uint32_t>(read_number(words[5]))};
}

// Example: 0x1234 gives 0x12 here and 0x34 from low_byte; the 8-bit casts drop the bits above 15.
std::uint8_t high_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
std::uint8_t low_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value);
}

// "verify", "blankcheck" and "program": one request over a range; the status is the programmer's.
class range_order : public sub_command_base {
public:
    range_order(const char* name, char order, bool starts_failed)
        : sub_command_base(name, ""), order_(order), starts_failed_(starts_failed) {}

    int execute(engine_context& context, const word_list& words) override {
        // For blankcheck and program the status starts at -1, so a call that ends at the form
        // check reports failure; verify leaves the previous value in place.
        if (starts_failed_) {
            status_ = -1;
        }
        // Only program takes a seventh word, the security choice, and its byte is appended after
        // the two addresses. The other orders use a 0 placeholder that is never sent.
        const bool secured = order_ == wire::programmer_form::program;
        std::optional<order_arguments> arguments = check_arguments(words, secured ? 7 : 6);
        // The security lookup runs only after check_arguments accepted the list, because only then
        // is words[6] known to exist.
        std::optional<std::uint8_t> security_code =
            secured && arguments ? look_up(security_words(), words[6]) : std::optional<std::uint8_t>{0};
        if (!arguments || !security_code) {
            return wrong_form(
                context, std::string("give the device (USB2, USB3, USB4), the package (28PIN, 48PIN), the "
                                     "first and the last address") +
                             (secured ? " and secure or notsecure" : ""));
        }
        host_stream& stream = context.connection();
        // Request layout: programmer request, order letter, device, package, then the first and
        // last address, each high byte first. A range 0x0100..0x01FF sends 01 00 01 FF.
        std::vector<std::uint8_t> request{
            wire::request::programmer,    static_cast<std::uint8_t>(order_), arguments->device,
            arguments->package,           high_byte(arguments->first),       low_byte(arguments->first),
            high_byte(arguments->second), low_byte(arguments->second)};
        if (secured) {
            request.push_back(*security_code);
        }
        stream.send(request.data(), request.size());
        stream.flush();
        // No reply at all is a failure, not the status byte of some earlier reply.
        std::size_t count = stream.read(reply_.data(), 2);
        // The first reply byte is read as a signed status, so 0xFF becomes -1. A one-byte reply
        // still sets the status.
        status_ = count > 0 ? static_cast<std::int8_t>(reply_[0]) : -1;
        if (count == 0) {
            print_no_reply_line(context.console(), full_name());
        }
        return 0;
    }

private:
    char order_;
    bool starts_failed_;
};

// Reads the part in blocks of at most 128 bytes and prints each block as a dump at its address.
class readprom : public sub_command_base {
public:
    static constexpr std::uint32_t block_size = 128;

    readprom() : sub_command_base("readprom", "") {}

    int execute(engine_context& context, const word_list& words) override {
        status_ = -1;
        // Here the sixth word is a byte count, not a last address.
        std::optional<order_arguments> arguments = check_arguments(words, 6);
        if (!arguments) {
            return wrong_form(context,
                              "give the device (USB2, USB3, USB4), the package (28PIN, 48PIN), the first "
                              "address and the byte count");
        }
        host_stream& stream = context.connection();
        std::ostream& out = context.console();
        std::uint32_t address = arguments->first;
        // The count is taken as signed 32-bit, so a value with bit 31 set becomes negative. The
        // loop then never runs and the status stays -1.
        std::int64_t remaining = static_cast<std::int32_t>(arguments->second);
        while (remaining > 0) {
            // Discards leftover input before each block, so stray bytes from the last reply cannot
            // shift the next one.
            stream.clear();
            // Example: a count of 300 gives blocks of 128, 128 and 44, read at first, first+128
            // and first+256.
            const auto block = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, block_size));
            // The length goes out as 0x00 and the block size, so no request asks for more than 128
            // bytes; up to block+4 reply bytes are accepted.
            std::size_t count = exchange(stream,
                                         {wire::request::programmer, wire::programmer_form::read,
                                          arguments->device, arguments->package, high_byte(address),
                                          low_byte(address), 0x00, static_cast<std::uint8_t>(block)},
                                         reply_.data(), block + 4);
            if (count == 0) {
                // A silent programmer: stop rather than wait out the time-out for every block left.
                status_ = -1;
                print_no_reply_line(out, full_name());
                break;
            }
            // Each block's first reply byte is its status, and the last block read sets what the
            // group sees.
            status_ = static_cast<std::int8_t>(reply_[0]);
            // Every byte after the status byte is dumped, however many arrived.
            print_memory_dump(out, address, reply_.data() + 1, count - 1);
            // Restores decimal formatting in case the dump left the console in another base.
            out << std::dec;
            address += block;
            remaining -= block;
        }
        return 0;
    }
};

// Copying a program into the programmer is not a board order: it does nothing and says so.
class copyprogram : public sub_command_base {
public:
    copyprogram() : sub_command_base("copyprogram", "") {}
    int execute(engine_context& context, const word_list&) override {
        return wrong_form(context, "not an order of this board's programmer; nothing was done");
    }
};

class program_verify : public range_order {
public:
    // verify is the one range order that does not reset its status to -1 before checking the form.
    program_verify() : range_order("verify", wire::programmer_form::verify, false) {}
};
class blank_check : public range_order {
public:
    blank_check() : range_order("blankcheck", wire::programmer_form::blank_check, true) {}
};
class program : public range_order {
public:
    program() : range_order("program", wire::programmer_form::program, true) {}
};

class programmer : public main_command_base {
public:
    // The group finds each sub-command by words[1] among these names.
    programmer() : main_command_base("programmer", "") {
        add_sub_command(std::make_unique<program_verify>());
        add_sub_command(std::make_unique<blank_check>());
        add_sub_command(std::make_unique<readprom>());
        add_sub_command(std::make_unique<copyprogram>());
        add_sub_command(std::make_unique<program>());
    }

    int execute(engine_context& context, const word_list& words) override {
        status_ = -1;
        // An absent or unknown sub-command name leaves the time-out alone; run_sub_command reports
        // the form problem and its result is returned as is.
        if (words.size() < 2 || sub_commands_.find(words[1]) == sub_commands_.end()) {
            return run_sub_command(context, words).result;
        }
        serial_port& port = context.port();
        std::int32_t previous = port.read_timeout();
        // Raised to 10000 in the port's read_timeout units for this one sub-command. The old value
        // is restored on both the normal and the exception path, so later commands keep their
        // usual time-out.
        port.set_read_timeout(10000);
        try {
            run_sub_command(context, words);
        } catch (...) {
            // Rethrows after restoring, so an abort or line failure still propagates without
            // leaving the long time-out set.
            port.set_read_timeout(previous);
            throw;
        }
        port.set_read_timeout(previous);
        // Any nonzero status, including a positive programmer code, becomes -1.
        return status_ == 0 ? 0 : -1;
    }
};

} // namespace

void add_programmer_commands(command_table& table) {
    // Adds the programmer group, with its five sub-commands, to the command table.
    table.add(std::make_unique<programmer>());
}

} // namespace cldb
