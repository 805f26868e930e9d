// Strict S-record modules: a valid module's blocks do not overlap and lie inside its range, and reading
// gives their bytes with 0xFF everywhere else.
#include "engine/command_base.h"
#include "formats/module_file.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

// The same abort-on-failure check as the other format targets, so a broken rule shows up as a
// crash.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)

namespace {

// Reads at most 64 KiB from the address and compares every byte with the blocks.
void check_read(const cldb::SRecModule& module, std::uint32_t address, std::size_t length) {
    // The cap keeps a module with a huge size from making the output and coverage buffers equally
    // huge.
    length = std::min<std::size_t>(length, 0x10000);
    std::vector<std::uint8_t> out(length);
    module.read(address, length, out.data());
    std::vector<bool> covered(length, false);
    // Each block byte that falls inside the window must match what read returned, and is marked as
    // covered.
    for (const auto& [end, block] : module.blocks()) {
        for (std::size_t i = 0; i < block.bytes.size(); ++i) {
            // The sum is done in 64 bits so that a block near the top of the 32-bit address space
            // does not wrap around to low addresses.
            const std::uint64_t at = std::uint64_t(block.start) + i;
            if (at >= address && at < std::uint64_t(address) + length) {
                FUZZ_CHECK(out[at - address] == block.bytes[i]);
                covered[at - address] = true;
            }
        }
    }
    // Any byte no block supplied must read as 0xFF.
    for (std::size_t i = 0; i < length; ++i)
        FUZZ_CHECK(covered[i] || out[i] == 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::istringstream stream(text);
    std::unique_ptr<cldb::SRecModule> module;
    // Loading may throw; the only input allowed to do so is one that is empty or does not start
    // with 'S'.
    try {
        module = cldb::load_srecord_module(stream, cldb::module_kind::firmware);
    } catch (const cldb::CldbException&) {
        FUZZ_CHECK(text.empty() || text[0] != 'S');
        return 0;
    }
    FUZZ_CHECK(module->is_valid() == module->error().empty());
    if (!module->is_valid())
        return 0;
    FUZZ_CHECK(!module->blocks().empty());
    FUZZ_CHECK(module->start_address() < module->end_address());
    // Blocks come in order of their end key, so each start being at or above the previous end
    // means they do not overlap; touching blocks are allowed.
    std::uint64_t previous_end = 0;
    for (const auto& [end, block] : module->blocks()) {
        FUZZ_CHECK(!block.bytes.empty());
        // The key of each block must equal its start plus its byte count.
        FUZZ_CHECK(std::uint64_t(block.start) + block.bytes.size() == end);
        FUZZ_CHECK(block.start >= previous_end);
        FUZZ_CHECK(block.start >= module->start_address() && end <= module->end_address());
        previous_end = end;
    }
    check_read(*module, module->start_address(), module->size());
    // The window begins up to 0x1000 before the end and runs for 0x2000 bytes, so it covers the
    // tail and space past it; with end 0x1100 and size 0x20 it reads from 0x10E0, and everything
    // from 0x1100 onward must be 0xFF.
    check_read(*module, module->end_address() - std::min<std::uint32_t>(module->size(), 0x1000), 0x2000);
    return 0;
}
