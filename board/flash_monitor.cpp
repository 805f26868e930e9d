// Request dispatch of the flash monitor.
#include "board/flash_monitor.h"

#include <algorithm>

namespace q8board {

namespace {

// A refusal is always two bytes: monitor_refused, then the reason.
std::vector<std::uint8_t> refuse(std::uint8_t reason) {
    return {monitor_refused, reason};
}

// Reads four bytes most significant first.
std::uint32_t get32(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Adds the bytes modulo 256.
std::uint8_t sum8(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (auto byte : bytes) {
        sum += byte;
    }
    return static_cast<std::uint8_t>(sum);
}

// Time a frame of this many payload bytes takes on the wire (markers included, 10 bits a byte).
FlashMonitor::duration wire_time(std::size_t payload_bytes, std::uint32_t baud_rate) {
    // A zero baud rate gives zero time, so a request earns no credit towards a page program.
    if (baud_rate == 0) {
        return {};
    }
    // Payload plus four frame bytes at ten bits each: 10 payload bytes are 140 bits, which at
    // 115200 baud is 1215277 ns before the cast to the board's duration.
    auto bits = static_cast<std::int64_t>((payload_bytes + 4) * 10);
    return std::chrono::duration_cast<FlashMonitor::duration>(
        std::chrono::nanoseconds(bits * 1'000'000'000 / baud_rate));
}

FlashMonitor::Answer just(std::vector<std::uint8_t> reply) {
    FlashMonitor::Answer answer;
    answer.reply = std::move(reply);
    return answer;
}

} // namespace

std::optional<std::uint32_t> monitor_baud_rate(std::uint8_t index) {
    static constexpr std::uint32_t rates[] = {19200, 38400, 57600, 115200};
    // Rate indices run from 0 to 3; 4 or more gives nullopt, which the baud command refuses as
    // malformed.
    if (index >= std::size(rates)) {
        return std::nullopt;
    }
    return rates[index];
}

FlashMonitor::FlashMonitor(FlashStore& flash, duration page_program_time)
    : flash_(flash), page_program_time_(page_program_time) {}

void FlashMonitor::restart(duration now) {
    enabled_ = false;
    busy_remaining_ = {};
    settled_at_ = now;
}

void FlashMonitor::settle(duration now) {
    // Subtracts the board time elapsed since the last settle, clamped at zero; a now not later
    // than settled_at_ changes nothing.
    if (now > settled_at_) {
        busy_remaining_ -= std::min(busy_remaining_, now - settled_at_);
        settled_at_ = now;
    }
}

bool FlashMonitor::busy(duration now) {
    settle(now);
    return busy_remaining_ > duration::zero();
}

FlashMonitor::Answer FlashMonitor::answer(std::span<const std::uint8_t> request, duration now,
                                          std::uint32_t baud_rate) {
    settle(now);
    // The request's own transfer time is credited before its code is examined, so empty and
    // unknown requests also shorten the busy time.
    busy_remaining_ -= std::min(busy_remaining_, wire_time(request.size(), baud_rate));
    if (request.empty()) {
        return {};
    }
    // Busy is judged after that credit. While busy, status, baud and enable are still answered,
    // but dump, program, goto and crc are refused.
    const bool busy = busy_remaining_ > duration::zero();
    switch (request[0]) {
    case monitor_status:
        return just(request.size() == 1 ? status() : refuse(refused_malformed));
    case monitor_dump:
        return just(busy ? refuse(refused_busy) : dump(request));
    case monitor_program:
        return just(busy ? refuse(refused_busy) : program(request));
    case monitor_goto:
        return busy ? just(refuse(refused_busy)) : go_to(request);
    case monitor_baud: {
        if (request.size() != 2) {
            return just(refuse(refused_malformed));
        }
        auto rate = monitor_baud_rate(request[1]);
        if (!rate) {
            return just(refuse(refused_malformed));
        }
        // The reply goes out at the old rate; the caller switches to new_baud_rate afterwards.
        Answer answer = just({monitor_baud});
        answer.new_baud_rate = rate;
        return answer;
    }
    case monitor_crc:
        return just(busy ? refuse(refused_busy) : crc(request));
    case monitor_enable:
        if (request.size() != 1) {
            return just(refuse(refused_malformed));
        }
        enabled_ = true;
        return just({monitor_enable});
    default:
        // Not a monitor command (an emulator request sent to the wrong mode, say): the monitor ignores it,
        // as it ignores bytes outside frames.
        return {};
    }
}

std::vector<std::uint8_t> FlashMonitor::status() const {
    std::uint8_t first = monitor_ready_bit | (enabled_ ? monitor_enabled_bit : 0);
    std::uint8_t last = busy_remaining_ > duration::zero() ? monitor_busy_bit : 0;
    // The status reply has five bytes: the code, the ready and enabled bits, two zero bytes, and
    // the busy bit.
    return {monitor_status, first, 0, 0, last};
}

// 0x02, address (4), length (4), checksum making the eight number bytes and itself add up to 0.
std::vector<std::uint8_t> FlashMonitor::dump(std::span<const std::uint8_t> request) const {
    if (request.size() != 10) {
        return refuse(refused_malformed);
    }
    // The checksum byte is the last of bytes 1 to 9, so the address, length and checksum must add
    // up to 0 modulo 256.
    if (sum8(request.subspan(1)) != 0) {
        return refuse(refused_checksum);
    }
    std::uint32_t address = get32(request.subspan(1));
    std::uint32_t length = get32(request.subspan(5));
    // The length limit is checked before the range, so an oversized length is malformed even when
    // it also runs past the flash.
    if (length > max_dump_length) {
        return refuse(refused_malformed);
    }
    if (address > flash_size || length > flash_size - address) {
        return refuse(refused_out_of_range);
    }
    std::vector<std::uint8_t> reply{monitor_dump};
    auto data = flash_.bytes().subspan(address, length);
    reply.insert(reply.end(), data.begin(), data.end());
    // The trailing byte makes the dumped data plus itself add up to 0.
    reply.push_back(static_cast<std::uint8_t>(-sum8(data)));
    return reply;
}

// 0x03, address (4), data (1 to 256 bytes inside one page), checksum over address and data.
std::vector<std::uint8_t> FlashMonitor::program(std::span<const std::uint8_t> request) {
    // The layout is code, four address bytes, 1 to flash_page_size data bytes, and a checksum, so
    // the request is 7 to 262 bytes long.
    if (request.size() < 7 || request.size() > 6 + flash_page_size) {
        return refuse(refused_malformed);
    }
    if (sum8(request.subspan(1)) != 0) {
        return refuse(refused_checksum);
    }
    std::uint32_t address = get32(request.subspan(1));
    auto data = request.subspan(5, request.size() - 6);
    if (address >= flash_size || data.size() > flash_size - address) {
        return refuse(refused_out_of_range);
    }
    // A write that ends past its page is refused: address 10F0h with 32 bytes gives F0h + 20h =
    // 110h, which exceeds 100h.
    if (address % flash_page_size + data.size() > flash_page_size) {
        return refuse(refused_malformed); // one request programs one page
    }
    // boot_range_end is a multiple of the page size and a request stays within one page, so
    // testing the start address covers the whole write.
    if (address < boot_range_end && !enabled_) {
        return refuse(refused_write_protected);
    }
    std::copy(data.begin(), data.end(), flash_.bytes().begin() + address);
    // Each program restarts the busy time at the full page_program_time rather than adding to it.
    busy_remaining_ = page_program_time_;
    return {monitor_program};
}

// 0x04, address (4): only a module whose table row names that entry and whose CRC holds is started.
FlashMonitor::Answer FlashMonitor::go_to(std::span<const std::uint8_t> request) const {
    if (request.size() != 5) {
        return just(refuse(refused_malformed));
    }
    std::uint32_t address = get32(request.subspan(1));
    // Only these two entry addresses can be started; any other address fails the module check.
    if (address != firmware_entry && address != boot_entry) {
        return just(refuse(refused_module_check));
    }
    auto table = flash_.module_table();
    // Row 0 is skipped. The first row naming the address decides the outcome: a bad range or CRC
    // ends the search without trying later rows.
    for (std::size_t i = 1; i < table.size(); ++i) {
        const ModuleTableEntry& row = table[i];
        if (row.entry != address) {
            continue;
        }
        if (row.start > row.end || row.end >= flash_size || address < row.start || address > row.end) {
            break;
        }
        if (module_crc(flash_.bytes().subspan(row.start, row.end - row.start + 1)) != row.crc) {
            break;
        }
        Answer answer = just({monitor_goto});
        (address == firmware_entry ? answer.start_firmware : answer.restart_monitor) = true;
        return answer;
    }
    return just(refuse(refused_module_check));
}

// 0x06, start (4), end (4, inclusive as in the table rows); a range ending before its start is empty.
std::vector<std::uint8_t> FlashMonitor::crc(std::span<const std::uint8_t> request) const {
    if (request.size() != 9) {
        return refuse(refused_malformed);
    }
    std::uint32_t start = get32(request.subspan(1));
    std::uint32_t end = get32(request.subspan(5));
    std::uint32_t value = 0;
    // An end before its start leaves the value at 0 with no flash read, so start 10h with end 0Fh
    // returns 0. Otherwise an end inside the flash also keeps the start inside it.
    if (end >= start) {
        if (end >= flash_size) {
            return refuse(refused_out_of_range);
        }
        value = module_crc(flash_.bytes().subspan(start, end - start + 1));
    }
    // The CRC is sent most significant byte first.
    return {monitor_crc, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace q8board
