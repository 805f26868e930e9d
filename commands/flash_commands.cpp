// The "flash" group: talks to the board's flash monitor. The front end waits on the flash busy flag,
// so every sub-command that clears it sets it again on every path.
#include "commands/command_groups.h"
#include "commands/flash_sub_command.h"
#include "commands/memory_commands.h"
#include "engine/board_exchange.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "formats/flash_mct.h"
#include "formats/flash_monitor.h"
#include "formats/platform_image.h"
#include "formats/safe_files.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

namespace cldb {

namespace {

// Clears the busy flag for the life of a sub-command and sets it when the sub-command ends.
class flash_busy_scope {
public:
    // Clears flash_busy on construction and sets it to 1 in the destructor, which also runs while
    // an exception unwinds. Copying is deleted so the flag is set back once per scope.
    explicit flash_busy_scope(memory_map& record) : record_(record) { record_.flash_busy = 0; }
    ~flash_busy_scope() { record_.flash_busy = 1; }
    flash_busy_scope(const flash_busy_scope&) = delete;
    flash_busy_scope& operator=(const flash_busy_scope&) = delete;

private:
    memory_map& record_;
};

// read_number's result is cast to 32 bits without a range check; each caller checks the range it
// needs.
std::uint32_t number_word(const std::string& word) {
    return static_cast<std::uint32_t>(read_number(word));
}

// The monitor's dump reads at most this much a request.
constexpr std::uint32_t dump_block = 0x400;
// The flash spans 0x40000 bytes, addresses 0x0 to 0x3FFFF, as the range messages state.
constexpr std::uint32_t flash_end = 0x40000;

} // namespace

// Uppercase hex with no padding: 0x3FFFF prints as "0x3FFFF" and zero prints as "0x0".
std::string flash_hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string monitor_not_answering_hint(engine_context& context, const flash_line_state& line) {
    const std::int32_t port_rate = context.port().baud_rate();
    // A board_rate of 0 skips this test. With the board at 115200 and the port at 19200, the hint
    // tells the user to connect at 115200.
    if (line.board_rate != 0 && line.board_rate != port_rate) {
        return "the board's line was switched to " + std::to_string(line.board_rate) +
               " bit/s by flash baud "
               "and the port runs at " +
               std::to_string(port_rate) + "; connect at " + std::to_string(line.board_rate) +
               " to talk to it";
    }
    return "a reset with the boot button held starts it";
}

// Every sub-command built on this base runs through the same sequence: clear the busy flag, reset
// status and the failure text, check that the monitor answers ready, check the word count, and
// only then call work. work reports problems only through fail, so status_ still being 1 at the
// end means success.
int flash_sub_command::execute(engine_context& context, const word_list& words) {
    flash_busy_scope busy(context.record());
    // context_ must be set before anything can call fail, which writes through it.
    context_ = &context;
    last_failure_.clear();
    serialbuf& link = context.connection().buffer();
    status_ = 1;
    if (!FmStatusCmd().exchange(link).ready()) {
        fail("the board's flash monitor does not answer ready (" +
             monitor_not_answering_hint(context, line_) + ")");
    } else if (accepts(words.size())) {
        work(words, link);
    } else {
        fail("wrong number of words");
    }
    return status_ == 1 ? 0 : -1;
}

// Each failure is printed and reported, but last_failure_ keeps only the first one given during a
// run.
void flash_sub_command::fail(const std::string& message) {
    status_ = -1;
    if (last_failure_.empty()) {
        last_failure_ = message;
    }
    context_->console() << "flash " << name_ << ": " << message << "\n";
    context_->report(result_status::failed, "flash " + name_ + ": " + message);
}

// Row 0 describes the table itself; a module_id of 0 marks an unused row.
std::string table_row_name(const FlashMCT& table, std::size_t index) {
    if (index == 0) {
        return "the table";
    }
    const FlashMCTEntry& row = table.entry(index);
    return row.module_id == 0 ? "empty" : module_name_of_id(row.module_id);
}

std::vector<bool> check_table_rows(engine_context& context, serialbuf& link, const FlashMCT& table) {
    std::vector<bool> valid(table.count(), false);
    memory_map& record = context.record();
    for (std::size_t index = 0; index < table.count(); ++index) {
        const FlashMCTEntry& row = table.entry(index);
        // Each row packs into one word: the read flag, the module id from bit 16, the major
        // version in bits 8 to 15 and the minor version in the low byte. Module 0x12 at version
        // 01.03 gives flash_row_read | 0x120103 before the check flags are added.
        std::uint64_t word = flash_row_read | (std::uint64_t{row.module_id} << 16) |
                             (std::uint64_t{row.major_rev} << 8) | row.minor_rev;
        if (index == 0) {
            // Row 0 is judged by comparing the table's own CRC with the value stored in the row,
            // without a board exchange.
            valid[index] = table.table_crc() == row.crc_rtm;
            word |= flash_row_checked | (valid[index] ? flash_row_valid : 0);
        } else if (row.module_id != 0 && row.end >= row.start && row.end < flash_end) {
            FmCrcReply reply = FmCrcCmd(row.start, row.end).exchange(link);
            valid[index] = reply.valid && reply.crc == row.crc_rtm;
            word |= flash_row_checked | (valid[index] ? flash_row_valid : 0);
        }
        // Rows past the size of the record's array are still checked, but they are not stored.
        if (index < record.flash_rows.size()) {
            record.flash_rows[index] = word;
        }
    }
    // Slots past the end of this table are zeroed so that rows from an earlier, longer table do
    // not linger.
    for (std::size_t index = table.count(); index < record.flash_rows.size(); ++index) {
        record.flash_rows[index] = 0;
    }
    // The front end is notified once, after all row words have been written.
    context.notify(notify_flash_progress);
    return valid;
}

// Lists each module row after the table row as name and version, for example "01.0A" for major 1
// and minor 0x0A, joined with ", ". It returns "no module table" when there are no module rows.
std::string table_versions_text(const FlashMCT& table) {
    std::string text;
    for (std::size_t index = 1; index < table.count(); ++index) {
        const FlashMCTEntry& row = table.entry(index);
        if (row.module_id == 0) {
            continue;
        }
        char version[16];
        std::snprintf(version, sizeof version, "%02X.%02X", row.major_rev, row.minor_rev);
        text += (text.empty() ? "" : ", ") + module_name_of_id(row.module_id) + " " + version;
    }
    return text.empty() ? "no module table" : text;
}

namespace {

class flash_baud : public flash_sub_command {
public:
    flash_baud(flash_line_state& line)
        : flash_sub_command("baud", " <baud_rate> changes development board baud rate", line), line_(line) {}

protected:
    // Accepts "flash baud RATE" only.
    bool accepts(std::size_t count) const override { return count == 3; }
    void work(const word_list& words, serialbuf& link) override {
        static const char* const rates[] = {"19200", "38400", "57600", "115200"};
        int index = 0;
        for (int candidate = 0; candidate < 4; ++candidate) {
            if (words[2] == rates[candidate]) {
                index = candidate;
            }
        }
        // Only the board changes speed; the engine's port follows with "connect" at the new rate.
        if (!FmBaudCmd(index).exchange(link).valid) {
            fail("the board did not confirm the change to " + std::string(rates[index]) + " bit/s");
            return;
        }
        // The new rate is kept only after the board confirms it; it is what
        // monitor_not_answering_hint compares against the port's rate.
        line_.board_rate = std::stoi(rates[index]);
    }

private:
    flash_line_state& line_;
};

class flash_crc : public flash_sub_command {
public:
    flash_crc(const flash_line_state& line)
        : flash_sub_command("crc", " calculates module or flash memory range crc", line) {}

protected:
    // Four words give a START END range; three words give a module row number, which needs the
    // table to be read first.
    bool accepts(std::size_t count) const override { return count == 3 || count == 4; }
    void work(const word_list& words, serialbuf& link) override {
        if (words.size() == 4) {
            const std::uint32_t start = number_word(words[2]);
            const std::uint32_t end = number_word(words[3]);
            FmCrcReply reply = FmCrcCmd(start, end).exchange(link);
            if (!reply.valid) {
                fail("the board did not report the CRC of " + flash_hex(start) + " to " + flash_hex(end));
                return;
            }
            context().console() << "flash crc: " << flash_hex(start) << " to " << flash_hex(end) << ": "
                                << flash_hex(reply.crc) << "\n";
            return;
        }
        FlashMCT table;
        if (!table.read(link)) {
            fail("the Module Control Table could not be read");
            return;
        }
        const std::uint32_t index = number_word(words[2]);
        // Row 0 is the table itself and has no module range. With an empty table the message reads
        // "rows 1 to 0".
        if (index == 0 || !table.contains(index)) {
            fail("the Module Control Table has no module row " + words[2] + " (rows 1 to " +
                 std::to_string(table.count() == 0 ? 0 : table.count() - 1) + ")");
            return;
        }
        const FlashMCTEntry& entry = table.entry(index);
        FmCrcReply reply = FmCrcCmd(entry.start, entry.end).exchange(link);
        if (!reply.valid) {
            fail("the board did not report the CRC of " + flash_hex(entry.start) + " to " +
                 flash_hex(entry.end));
            return;
        }
        // Compares the board's CRC for the row's range with the CRC recorded in the table.
        context().console() << "flash crc: row " << index << " (" << table_row_name(table, index) << ") "
                            << flash_hex(entry.start) << " to " << flash_hex(entry.end) << ": "
                            << flash_hex(reply.crc) << ", the table says " << flash_hex(entry.crc_rtm)
                            << (reply.crc == entry.crc_rtm ? " (valid)" : " (NOT VALID)") << "\n";
    }
};

class flash_enable : public flash_sub_command {
public:
    flash_enable(const flash_line_state& line)
        : flash_sub_command("enable", " enables flash boot module programming", line) {}

protected:
    bool accepts(std::size_t count) const override { return count == 2; }
    void work(const word_list&, serialbuf& link) override {
        if (!FmEnableCmd().exchange(link).valid) {
            fail("the board did not confirm that the boot range is writable");
        }
    }
};

class flash_goto : public flash_sub_command {
public:
    flash_goto(const flash_line_state& line)
        : flash_sub_command("goto", " transfers control to flash module", line) {}

protected:
    // Accepts "flash goto ADDRESS"; the address is sent as read, and the board decides whether it
    // accepts it.
    bool accepts(std::size_t count) const override { return count == 3; }
    void work(const word_list& words, serialbuf& link) override {
        const std::uint32_t address = number_word(words[2]);
        if (!FmGotoCmd(address).exchange(link).valid) {
            fail("the board refused to start " + flash_hex(address) +
                 " (no module in the table starts there, or its CRC does not match); it stays in its "
                 "flash monitor");
        }
    }
};

// Writes flash into a file as S-records at their flash addresses, which "flash fwrite" takes back.
class flash_fread : public flash_sub_command {
public:
    flash_fread(const flash_line_state& line)
        : flash_sub_command("fread", " reads flash module or memory range into file", line) {}

protected:
    // Accepts "flash fread ROW FILE" or "flash fread START LENGTH FILE"; the file is always the
    // last word.
    bool accepts(std::size_t count) const override { return count == 4 || count == 5; }
    void work(const word_list& words, serialbuf& link) override {
        const std::string& file = words.back();
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        if (words.size() == 5) {
            start = number_word(words[2]);
            length = number_word(words[3]);
        } else {
            FlashMCT table;
            if (!table.read(link)) {
                fail("the Module Control Table could not be read");
                return;
            }
            const std::uint32_t index = number_word(words[2]);
            const FlashMCTEntry& row = table.entry(index);
            if (!table.contains(index) || (index != 0 && row.module_id == 0) || row.end < row.start) {
                fail("the Module Control Table has no module row " + words[2]);
                return;
            }
            start = row.start;
            // The end is inclusive: a row from 0x1000 to 0x1FFF gives a length of 0x1000.
            length = row.end - row.start + 1;
        }
        // Comparing length with flash_end - start avoids overflowing start + length. Start 0x3FF00
        // with length 0x200 leaves only 0x100 bytes, so it is refused.
        if (length == 0 || start >= flash_end || length > flash_end - start) {
            fail(flash_hex(start) + " and length " + flash_hex(length) +
                 " are not a range inside the flash (0x0 "
                 "to 0x3FFFF); nothing was written");
            return;
        }
        // The file is checked before any flash is read, so an unwritable path costs no board
        // exchanges.
        if (std::string problem = writable_file_problem(file); !problem.empty()) {
            fail(file + ": " + problem + "; nothing was read");
            return;
        }
        std::vector<std::uint8_t> bytes;
        // Reads in dump_block pieces: 0x1000 bytes take four requests of 0x400. A short or invalid
        // reply ends the command before the file is touched.
        for (std::uint32_t done = 0; done < length;) {
            const std::uint32_t count = std::min(dump_block, length - done);
            FmDumpReply reply = FmDumpCmd(start + done, count).exchange(link);
            if (!reply.valid || reply.data_length() < count) {
                fail("the board did not send flash " + flash_hex(start + done) +
                     (reply.problem.empty() ? "" : " (" + reply.problem + ")") + "; " + file +
                     " was not written");
                return;
            }
            // Only the bytes that were asked for are kept, even if a reply carries more.
            bytes.insert(bytes.end(), reply.data.begin(), reply.data.begin() + count);
            done += count;
        }
        std::string text = srecords(start, bytes);
        // The whole S-record text goes to the file in one replace_file call, and only after every
        // block has arrived.
        if (std::string problem = replace_file(
                file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            !problem.empty()) {
            fail(problem);
            return;
        }
        context().console() << "flash fread: " << flash_hex(start) << " to " << flash_hex(start + length - 1)
                            << " written to " << file << "\n";
    }

private:
    // Builds one S-record line. The count byte covers the address bytes, the data and the
    // checksum; S0 uses 2 address bytes and the other types 3. The checksum is the one's
    // complement of the low byte of the sum of the count, address and data bytes. An S8 record at
    // address 0 has count 4 and checksum ~4 & 0xFF = 0xFB, giving "S804000000FB".
    static std::string record(char type, std::uint32_t address, const std::uint8_t* data, std::size_t count) {
        const int address_bytes = type == '0' ? 2 : 3;
        const auto length = static_cast<unsigned>(address_bytes + count + 1);
        unsigned sum = length;
        std::ostringstream line;
        line << std::uppercase << std::hex << std::setfill('0') << 'S' << type << std::setw(2) << length;
        for (int i = address_bytes - 1; i >= 0; --i) {
            const unsigned byte = (address >> (8 * i)) & 0xFF;
            sum += byte;
            line << std::setw(2) << byte;
        }
        for (std::size_t i = 0; i < count; ++i) {
            sum += data[i];
            line << std::setw(2) << static_cast<unsigned>(data[i]);
        }
        line << std::setw(2) << (~sum & 0xFF) << "\n";
        return line.str();
    }
    // Emits an S0 header carrying the text NAME=FLASH, then S2 records of at most 32 data bytes at
    // 24-bit addresses, then an S8 end record. For 0x50 bytes the data records hold 32, 32 and 16
    // bytes.
    static std::string srecords(std::uint32_t start, const std::vector<std::uint8_t>& bytes) {
        const std::string name = "NAME=FLASH";
        std::string text = record('0', 0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        for (std::size_t offset = 0; offset < bytes.size(); offset += 32) {
            text += record('2', static_cast<std::uint32_t>(start + offset), bytes.data() + offset,
                           std::min<std::size_t>(32, bytes.size() - offset));
        }
        return text + record('8', 0, nullptr, 0);
    }
};

class flash_mct : public flash_sub_command {
public:
    flash_mct(const flash_line_state& line)
        : flash_sub_command("mct", " displays flash Module Control Table", line) {}

protected:
    // Two words show every row, and three words show the one row named.
    bool accepts(std::size_t count) const override { return count == 2 || count == 3; }
    void work(const word_list& words, serialbuf& link) override {
        FlashMCT table;
        if (!table.read(link)) {
            fail("the Module Control Table could not be read");
            return;
        }
        std::size_t first = 0;
        std::size_t last = table.count() - 1;
        if (words.size() == 3) {
            first = last = number_word(words[2]);
            if (!table.contains(first)) {
                fail("the Module Control Table has no row " + words[2] + " (rows 0 to " +
                     std::to_string(table.count() - 1) + ")");
                return;
            }
        }
        // All rows are checked, and the record updated, even when only one row is shown.
        std::vector<bool> valid = check_table_rows(context(), link, table);
        std::ostream& out = context().console();
        out << "row id   version start    end      entry    crc      module\n";
        for (std::size_t index = first; index <= last; ++index) {
            const FlashMCTEntry& row = table.entry(index);
            char text[96];
            std::snprintf(text, sizeof text, "%-3zu %04X %02X.%02X   %08X %08X %08X %08X ", index,
                          row.module_id, row.major_rev, row.minor_rev, row.start, row.end, row.entry,
                          row.crc_rtm);
            out << text << table_row_name(table, index);
            // A validity verdict is printed only for the table row and rows that name a module.
            if (index == 0 || row.module_id != 0) {
                out << (valid[index] ? ", valid" : ", NOT VALID (CRC differs)");
            }
            out << "\n";
        }
    }
};

class flash_read : public flash_sub_command {
public:
    flash_read(const flash_line_state& line) : flash_sub_command("read", " reads flash memory range", line) {}

protected:
    // Accepts "flash read START LENGTH". A length of 0 passes the range check and prints nothing.
    bool accepts(std::size_t count) const override { return count == 4; }
    void work(const word_list& words, serialbuf& link) override {
        const std::uint32_t start = number_word(words[2]);
        const std::uint32_t length = number_word(words[3]);
        if (start >= flash_end || length > flash_end - start) {
            fail(flash_hex(start) + " and length " + flash_hex(length) +
                 " are not a range inside the flash (0x0 "
                 "to 0x3FFFF)");
            return;
        }
        for (std::uint32_t done = 0; done < length;) {
            const std::uint32_t count = std::min(dump_block, length - done);
            FmDumpReply reply = FmDumpCmd(start + done, count).exchange(link);
            if (!reply.valid || reply.data_length() < count) {
                fail("the board did not send flash " + flash_hex(start + done) +
                     (reply.problem.empty() ? "" : ": " + reply.problem));
                return;
            }
            print_memory_dump(context().console(), start + done, reply.data.data(), count);
            // Puts the console back to decimal after each block, ahead of any later output.
            context().console() << std::dec;
            done += count;
        }
    }
};

// Also the front end's ready test: the progress byte ends at 1 only when the monitor answers ready.
class flash_status : public sub_command_base {
public:
    // Built on sub_command_base rather than flash_sub_command, so it ignores its words and does
    // its own busy scope and exchange instead of the ready check in flash_sub_command::execute.
    flash_status(const flash_line_state& line)
        : sub_command_base("status", " displays flash programming status"), line_(line) {}
    int execute(engine_context& context, const word_list&) override {
        flash_busy_scope busy(context.record());
        // The progress byte is zeroed first, so a missing or not-ready reply leaves it at 0.
        context.record().flash_progress.store(0);
        serialbuf& link = context.connection().buffer();
        FmStatusReply reply = FmStatusCmd().exchange(link);
        if (!reply.valid) {
            // No monitor answered: not "done" (1), which the front end takes for a ready monitor.
            status_ = -1;
            context.console() << "flash status: no reply from the board's flash monitor ("
                              << monitor_not_answering_hint(context, line_) << ")\n";
            context.report(result_status::no_reply, "flash status: no reply from the board's flash monitor");
            return -1;
        }
        if (reply.ready()) {
            context.record().flash_progress.store(1);
        }
        // A valid reply counts as success even when the monitor is not ready; only flash_progress
        // tells the two apart.
        status_ = 1;
        return 0;
    }

private:
    const flash_line_state& line_;
};

class flash_command : public main_command_base {
public:
    // line_ is built before the constructor body runs, so every sub-command receives a reference
    // to a live member of this command.
    flash_command() : main_command_base("flash", "flash commands") {
        add_sub_command(std::make_unique<flash_baud>(line_));
        add_sub_command(std::make_unique<flash_crc>(line_));
        add_sub_command(std::make_unique<flash_enable>(line_));
        add_sub_command(std::make_unique<flash_goto>(line_));
        add_sub_command(std::make_unique<flash_fread>(line_));
        add_sub_command(make_flash_fwrite(line_));
        add_sub_command(std::make_unique<flash_mct>(line_));
        add_sub_command(std::make_unique<flash_read>(line_));
        add_sub_command(std::make_unique<flash_status>(line_));
    }
    int execute(engine_context& context, const word_list& words) override {
        // Returns the selected sub-command's result.
        return run_sub_command(context, words).result;
    }

private:
    // This state is shared by all sub-commands: flash baud writes the board's rate, and the hint
    // functions read it.
    flash_line_state line_;
};

} // namespace

void add_flash_commands(command_table& table) {
    table.add(std::make_unique<flash_command>());
}

} // namespace cldb
