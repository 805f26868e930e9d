// The "memory" group: moves bytes between the board's memories, the memory image and files, with MR
// and MW packets of at most 128 data bytes (256 for reads into a file).
#include "commands/memory_commands.h"

#include "commands/command_groups.h"

#include "engine/board_exchange.h"
#include "engine/memory_areas.h"
#include "engine/memory_map.h"
#include "engine/number.h"
#include "formats/mr_exchange.h"
#include "formats/mw_packet.h"
#include "formats/safe_files.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace cldb {

namespace {

// Lower-case hexadecimal without prefix or padding, e.g. 4096 gives "1000"; used in the texts
// passed to report.
std::string hex_text(std::uint32_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// A memory sub-command: its word count and area name are checked before anything goes to the board.
class memory_sub_command : public sub_command_base {
public:
    // The word bounds count the whole line, group and sub-command names included, so the area name
    // is always words[2]; a maximum of SIZE_MAX means there is no upper bound.
    memory_sub_command(const char* name, const char* help, std::size_t minimum_words,
                       std::size_t maximum_words)
        : sub_command_base(name, help), minimum_words_(minimum_words), maximum_words_(maximum_words) {}

    // Checks the count, then resolves the area by name, and only then hands over to the subclass,
    // so transfer can index words up to minimum_words_ - 1 without checks. Example for read (5,
    // 5): "memory read ram 100" has 4 words and gets "takes 3 words after its name, not 2"; for
    // write (4, no limit) the text reads "takes at least 2 words".
    int execute(engine_context& context, const word_list& words) override {
        if (words.size() < minimum_words_ || words.size() > maximum_words_) {
            const std::size_t wanted = minimum_words_ - 2;
            return wrong_form(context, "takes" +
                                           std::string(maximum_words_ == SIZE_MAX ? " at least " : " ") +
                                           std::to_string(wanted) + (wanted == 1 ? " word" : " words") +
                                           " after its name, not " + std::to_string(words.size() - 2));
        }
        // An unknown area name is a usage error, reported before any packet is sent.
        a_mem_type* area = context.find_area(words[2]);
        if (area == nullptr) {
            return wrong_form(context, "no memory area named \"" + words[2] + "\"");
        }
        return transfer(context, words, *area);
    }

protected:
    // Runs the sub-command against a known area, with words already inside the bounds.
    virtual int transfer(engine_context& context, const word_list& words, a_mem_type& area) = 0;

private:
    // Inclusive bounds on words.size().
    std::size_t minimum_words_;
    std::size_t maximum_words_;
};

// Says why an MW packet at `address` was not taken: no reply at all, or the board's refusal.
void print_write_failure(std::ostream& out, const std::string& command_name, int status,
                         std::uint32_t address) {
    // A negative status means the reply was missing or incomplete, and any other nonzero status is
    // a refusal; the address is printed in hex, and the stream is put back into decimal.
    out << command_name << ": "
        << (status < 0 ? "no complete reply from the board" : "the board refused the write") << " at "
        << std::hex << address << std::dec << "\n";
}

// Sends `count` image-or-file bytes with MW packets of at most 128; stops at a refused packet (with
// `check_replies`) and always at a missing reply. Returns 0 when every packet was taken, 1 otherwise.
// With a `report_to`, the first failure is named there.
int write_blocks(host_stream& stream, char area_code, std::uint32_t address, const std::uint8_t* bytes,
                 std::size_t count, bool check_replies, std::ostream* report_to = nullptr,
                 const std::string& command_name = {}) {
    // One packet is refilled for every chunk. Example: 300 bytes from 0x1000 go as 128 at 0x1000,
    // 128 at 0x1080 and 44 at 0x1100.
    mw_packet packet;
    int result = 0;
    while (count > 0) {
        std::size_t chunk = std::min<std::size_t>(count, mw_packet::max_data);
        packet.fill(area_code, static_cast<std::int32_t>(address), bytes, chunk);
        int status = packet.exchange(stream);
        if (status != 0) {
            // result is still 0 only before the first failure, so later failures are not printed
            // again.
            if (result == 0 && report_to != nullptr) {
                print_write_failure(*report_to, command_name, status, address);
            }
            result = 1;
        }
        // Without check_replies a refused chunk is skipped and the rest still goes out, with
        // result left at 1; a missing reply stops the loop either way.
        if ((check_replies && status != 0) || status < 0) {
            return 1;
        }
        // The address moves on by the chunk even after a refusal, so later chunks land at their
        // own addresses.
        address += static_cast<std::uint32_t>(chunk);
        bytes += chunk;
        count -= chunk;
    }
    return result;
}

class read_command : public memory_sub_command {
public:
    read_command() : memory_sub_command("read", " <area> <address> <count> ; ", 5, 5) {}

protected:
    // Reads in blocks of at most 128 bytes, dumping each to the console and copying it into the
    // area's local image where it fits; the first failure ends the loop. The area's notification
    // is always sent and 0 returned, so the outcome is left in status_ and in the report.
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        host_stream& stream = context.connection();
        address_ = static_cast<std::uint32_t>(read_number(words[3]));
        auto remaining = static_cast<std::int64_t>(read_number(words[4]));
        area_code_ = area.area_code;
        while (remaining > 0) {
            // Example: a count of 300 reads 128, 128 and then 44 bytes.
            chunk_ = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, 128));
            // The data goes in after the first byte of buffer_, whose 130 bytes leave one byte on
            // each side of the largest block.
            mr_result read = read_memory_block(stream, area_code_, address_, chunk_, buffer_.data() + 1);
            // received_ and status_ keep the reply of the last block tried.
            received_ = read.received;
            status_ = read.status;
            // A refusal prints the board's status in decimal and ends the read; earlier blocks
            // stay dumped and stored.
            if (read.how == mr_result::outcome::refused) {
                context.console() << "memory read: the board refused the read at " << std::hex << address_
                                  << " (status " << std::dec << status_ << ")\n";
                context.report(result_status::refused, "the board refused the read at " + hex_text(address_));
                break;
            }
            if (!read.ok()) {
                // A missing, cut-short or spoiled reply must not leave an old status byte saying success.
                status_ = read.how == mr_result::outcome::cut_short ? status_ | 0x40000000 : -1;
                context.console() << "memory read: " << describe(read) << " at " << std::hex << address_
                                  << "\n";
                // Cut-short replies and replies with no bytes count as no reply; anything else,
                // such as a spoiled reply, counts as a failure.
                context.report(read.how == mr_result::outcome::cut_short || read.received == 0
                                   ? result_status::no_reply
                                   : result_status::failed,
                               describe(read) + " at " + hex_text(address_));
                break;
            }
            // Only the part inside the area is stored: with a 0x1000-byte area, 128 bytes read at
            // 0xFC0 store 64, while the whole block is still dumped.
            if (area.local_buffer != nullptr && address_ < area.size) {
                std::size_t stored = std::min<std::size_t>(chunk_, area.size - address_);
                std::copy_n(buffer_.begin() + 1, stored, area.local_buffer + address_);
            }
            print_memory_dump(context.console(), address_, buffer_.data() + 1, chunk_);
            address_ += chunk_;
            remaining -= chunk_;
        }
        // Sent after a failure as well, since blocks before it may already be stored.
        context.notify(area.notification_code);
        return 0;
    }

private:
    std::uint32_t address_ = 0;
    std::uint32_t chunk_ = 0;
    char area_code_ = 0;
    // One byte before and one after the 128 data bytes of a block.
    std::array<std::uint8_t, 1 + 128 + 1> buffer_{};
    std::size_t received_ = 0;
};

class write_command : public memory_sub_command {
public:
    write_command()
        : memory_sub_command("write", " <area> <address> <data> ... <data>; writes data to area;", 4,
                             SIZE_MAX) {}

protected:
    // Sends all data bytes as one MW packet at the given address; a missing reply is printed and
    // reported, a refusal only reported. Returns 0 or -1.
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        host_stream& stream = context.connection();
        std::vector<std::uint8_t> bytes;
        // Data words past the 256th are ignored.
        for (std::size_t index = 4; index < words.size() && bytes.size() < 256; ++index) {
            bytes.push_back(read_byte_argument(words[index]));
        }
        mw_packet packet;
        packet.fill(area.area_code, read_number(words[3]), bytes.data(), bytes.size());
        status_ = packet.exchange(stream);
        if (status_ < 0) {
            print_no_reply_line(context.console(), full_name());
            context.report(result_status::no_reply, full_name() + ": no complete reply from the board");
        } else if (status_ != 0) {
            context.report(result_status::refused, full_name() + ": the board refused the write");
        }
        return status_ == 0 ? 0 : -1;
    }
};

class p_command : public memory_sub_command {
public:
    p_command()
        : memory_sub_command("writecopy", " <area> ; writes the area from cld memory to emulator", 3, 3) {}

protected:
    // Copies the whole local image, from address 0 up to the area's size, to the board. Refused
    // packets are skipped so the rest still goes out, while a missing reply stops the copy; either
    // way status_ becomes 1 and one line is printed.
    int transfer(engine_context& context, const word_list&, a_mem_type& area) override {
        host_stream& stream = context.connection();
        if (area.local_buffer == nullptr) {
            return wrong_form(context, "the " + area.name + " area has no local copy to write");
        }
        status_ = write_blocks(stream, area.area_code, 0, area.local_buffer, area.size, false);
        if (status_ != 0) {
            context.console() << full_name() << ": the board did not take all of the " << area.name
                              << " area\n";
        }
        return status_;
    }
};

class lwrite_command : public memory_sub_command {
public:
    lwrite_command()
        : memory_sub_command("lwrite", " memory lwrite <area> <address> <count>; writes local data to area;",
                             5, 5) {}

protected:
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        // Both a local image and a nonnegative notification code are needed.
        if (area.notification_code < 0 || area.local_buffer == nullptr) {
            return wrong_form(context, "the " + area.name + " area has no local copy to write");
        }
        // The status tells the group whether every packet was taken.
        status_ = send_image_bytes(context, words, area);
        return status_;
    }

private:
    // Clips the requested range to the area image and sends it, stopping at the first refused or
    // unanswered packet. Example: with an area of 0x800 bytes, address 0x7F0 and count 0x40, only
    // the 0x10 bytes from 0x7F0 are sent.
    int send_image_bytes(engine_context& context, const word_list& words, a_mem_type& area) {
        host_stream& stream = context.connection();
        std::int64_t address = read_number(words[3]);
        std::int64_t wanted = read_number(words[4]);
        if (wanted > 0 && (address < 0 || address >= std::int64_t{area.size})) {
            // Nothing of the range lies in the area: nothing can be sent, and that is no success.
            context.console() << full_name() << ": " << std::hex << address << std::dec << " is outside the "
                              << area.name << " area (" << area.size << " bytes); nothing was written\n";
            return 1;
        }
        std::int64_t count = std::min<std::int64_t>(wanted, std::int64_t{area.size} - address);
        // A zero or negative count is accepted and sends nothing.
        if (count <= 0) {
            return 0;
        }
        // With check_replies set, the first refusal ends the transfer and is printed with its
        // address.
        return write_blocks(stream, area.area_code, static_cast<std::uint32_t>(address),
                            area.local_buffer + address, static_cast<std::size_t>(count), true,
                            &context.console(), full_name());
    }
};

class fread_command : public memory_sub_command {
public:
    fread_command()
        : memory_sub_command("fread", " <area> <address> <count> file; reads binary data into file", 6, 6) {}

protected:
    // The file is written only once every byte has come, through a temporary file: a board failure, a
    // full disk or a missing folder leave no file (or the old one) behind, and say so.
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        host_stream& stream = context.connection();
        const std::string& file_name = words[5];
        status_ = 0;
        // The target is checked before any read, so an unwritable path costs no board traffic.
        if (std::string problem = writable_file_problem(file_name); !problem.empty()) {
            return wrong_form(context, "cannot write " + file_name + ": " + problem);
        }
        std::vector<std::uint8_t> data;
        auto address = static_cast<std::uint32_t>(read_number(words[3]));
        auto remaining = static_cast<std::int64_t>(read_number(words[4]));
        // Blocks of up to 256 bytes, twice the size the read sub-command uses.
        std::array<std::uint8_t, 256> block{};
        while (remaining > 0) {
            // Example: 600 bytes are read as 256, 256 and then 88.
            auto chunk = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, 256));
            mr_result read = read_memory_block(stream, area.area_code, address, chunk, block.data());
            if (!read.ok()) {
                // The status byte (-1 without one), bit 30 when fewer bytes came than asked for.
                status_ = read.received > 0 ? read.status : -1;
                // A complete reply is counted here as chunk + 2 received bytes.
                if (read.received != chunk + 2) {
                    status_ |= 0x40000000;
                }
                // A line fault makes the status -1, whatever came.
                if (read.line_fault()) {
                    status_ = -1;
                }
                context.console() << full_name() << ": " << describe(read) << " at " << std::hex << address
                                  << std::dec << "; " << file_name << " not written\n";
                // The bytes gathered so far are dropped.
                return -1;
            }
            // Only the first chunk bytes of block are kept, since the rest may still hold an
            // earlier block.
            data.insert(data.end(), block.begin(), block.begin() + chunk);
            address += chunk;
            remaining -= chunk;
        }
        // replace_file signals failure with a non-empty text.
        if (std::string problem = replace_file(file_name, data); !problem.empty()) {
            status_ = -1;
            context.console() << full_name() << ": " << problem << "\n";
            return -1;
        }
        return 0;
    }
};

class bfwrite_command : public memory_sub_command {
public:
    bfwrite_command()
        : memory_sub_command("fwriteb", " <area> file <address>; writes binary data from file", 5, 5) {}

protected:
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        // The status tells the group whether the whole file went in.
        status_ = send_file(context, words, area);
        return status_;
    }

private:
    // Streams the file in 128-byte packets from the given address until a short read. A zero
    // status counts as success only when the stream also saw a complete reply. Returns 0, or 1
    // after printing why.
    int send_file(engine_context& context, const word_list& words, a_mem_type& area) {
        // Only regular files pass, before anything is opened.
        if (std::string problem = regular_file_problem(words[3]); !problem.empty()) {
            context.console() << full_name() << ": " << words[3] << ": " << problem << "\n";
            return 1;
        }
        std::ifstream file(words[3], std::ios::binary);
        if (!file) {
            context.console() << full_name() << ": cannot open " << words[3] << "\n";
            return 1;
        }
        host_stream& stream = context.connection();
        auto address = static_cast<std::uint32_t>(read_number(words[4]));
        std::array<char, 128> block{};
        mw_packet packet;
        for (;;) {
            // gcount gives the bytes actually read; the last read of a file is short or empty.
            file.read(block.data(), block.size());
            auto count = static_cast<std::size_t>(file.gcount());
            packet.fill(area.area_code, static_cast<std::int32_t>(address),
                        reinterpret_cast<const std::uint8_t*>(block.data()), count);
            int status = packet.exchange(stream);
            if (status == 0 && !stream.reply_complete()) {
                status = -1;
            }
            if (status != 0) {
                print_write_failure(context.console(), full_name(), status, address);
                return 1;
            }
            address += static_cast<std::uint32_t>(count);
            // The loop ends after the first packet with fewer than 128 bytes, so a 256-byte file
            // goes as 128, 128 and one empty packet, and an empty file as a single empty packet.
            if (count < block.size()) {
                return 0;
            }
        }
    }
};

class fwrite_command : public memory_sub_command {
public:
    // Takes exactly the area and the file name.
    fwrite_command() : memory_sub_command("fwrite", " <area>  file; writes rom or motorola data ", 4, 4) {}

protected:
    int transfer(engine_context& context, const word_list& words, a_mem_type& area) override {
        // The status tells the group (and "pload") whether the whole file went in.
        status_ = write_program_file(context, words[3], area.area_code);
        return status_;
    }
};

class mem_command : public main_command_base {
public:
    mem_command() : main_command_base("memory", "memory read/write/verify commands") {}

    // status_ is set to -1 before dispatch, so the group returns 1 unless the status is 0
    // afterwards.
    int execute(engine_context& context, const word_list& words) override {
        status_ = -1;
        run_sub_command(context, words);
        return status_ == 0 ? 0 : 1;
    }

    int print_result(std::ostream& out) override {
        // Printed as 32-bit unsigned hex, so -1 shows as ffffffff and a cut-short read with status
        // 0 shows as 40000000.
        out << " memory command status " << std::hex << static_cast<std::uint32_t>(status_) << "\n";
        return 0;
    }
};

} // namespace

// Registers the group and its seven sub-commands, and returns references to read, lwrite and
// fwrite.
memory_commands add_memory_commands(command_table& table) {
    auto& memory = table.add(std::make_unique<mem_command>());
    auto& read = memory.add_sub_command(std::make_unique<read_command>());
    memory.add_sub_command(std::make_unique<write_command>());
    auto& fwrite = memory.add_sub_command(std::make_unique<fwrite_command>());
    memory.add_sub_command(std::make_unique<fread_command>());
    memory.add_sub_command(std::make_unique<bfwrite_command>());
    memory.add_sub_command(std::make_unique<p_command>());
    auto& lwrite = memory.add_sub_command(std::make_unique<lwrite_command>());
    return {read, lwrite, fwrite};
}

// Example: 20 bytes at 0x100 give a "0100:" line with 16 bytes and a "0110:" line with 4.
void print_memory_dump(std::ostream& out, std::uint32_t address, const std::uint8_t* bytes,
                       std::size_t count) {
    out << std::hex << std::setfill('0');
    for (std::size_t line = 0; line < count; line += 16) {
        // setw only pads to four digits; wider addresses print in full.
        out << std::setw(4) << address + line << ":";
        for (std::size_t index = line; index < std::min(count, line + 16); ++index) {
            out << " " << std::setw(2) << static_cast<unsigned>(bytes[index]);
        }
        out << "\n";
    }
    out << std::setfill(' ');
}

} // namespace cldb
