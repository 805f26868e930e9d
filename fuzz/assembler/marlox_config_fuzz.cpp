// The assembler's configuration file: arbitrary text as "marlox.cfg" (or as the -c file when the text
// starts with "-c"), read before a small program with tabs in its lines, so the tab width and fill byte
// it sets reach the listing and the ROM image. Every run must end with a status and write its products.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "assembler/config_file.h"
#include "assembler/driver.h"
#include "assembler/file_system.h"

namespace {

const char* const program = "\tcpu\t89601\n"
                            "start:\tmov\ta, 1\t; tabs in code and comment\n"
                            "\torg\t10h\n"
                            "done:\thalt\n"
                            "\tjmp\tdone\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string configuration(reinterpret_cast<const char*>(data), size);
    marlox::MemoryFileSystem files;
    files.files["t.asm"] = program;
    std::vector<std::string> arguments = {"t"};
    if (configuration.starts_with("-c")) {
        files.files["other.cfg"] = configuration;
        arguments.push_back("-cother.cfg");
    } else {
        files.files["marlox.cfg"] = configuration;
    }
    std::ostream discard(nullptr);
    const int status = marlox::runAssembler(arguments, files, discard, discard);
    if (status < 0 || status > 255)
        __builtin_trap();
    // The configuration can change how the products look, never whether they are written.
    if (!files.files.contains("t.lst") || !files.files.contains("t.rom") || !files.files.contains("t.hex"))
        __builtin_trap();
    // Values on their own, as every configuration line reads them.
    std::size_t start = 0;
    while (start <= configuration.size()) {
        std::size_t end = configuration.find('\n', start);
        if (end == std::string::npos)
            end = configuration.size();
        (void)marlox::parseConfigValue(std::string_view(configuration).substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
