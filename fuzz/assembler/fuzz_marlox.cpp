// Fuzz target: assembles arbitrary source text in memory. The first byte chooses switches and a
// configuration file; the text after a form feed also serves as an included file "inc.asm".
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    marlox::MemoryFileSystem files;
    files.files["t.asm"] = source;
    std::size_t feed = source.find('\f');
    if (feed != std::string::npos)
        files.files["inc.asm"] = source.substr(feed + 1);
    std::vector<std::string> arguments = {"t"};
    if (flags & 1)
        arguments.push_back("-b");
    if (flags & 2)
        arguments.push_back("-e");
    if (flags & 4)
        arguments.push_back(flags & 8 ? "-p86801" : "-p91301");
    if (flags & 16)
        arguments.push_back("-t" + std::to_string(flags >> 5));
    if (flags & 32)
        files.files["marlox.cfg"] = source.substr(0, source.find('\n'));
    std::ostream discard(nullptr);
    // Runaway macro expansion is refused sooner than in the program, to keep each input fast.
    marlox::RunLimits limits;
    limits.maxExpandedLines = 20'000;
    int status = marlox::runAssembler(arguments, files, discard, discard, limits);
    if (status < 0 || status > 255)
        __builtin_trap();
    return 0;
}
