// Header-plus-body modules and netlist files: a valid module holds exactly the body its header
// describes, and reads back its image with 0xFF past the end.
#include "formats/module_file.h"

#include <cstdlib>
#include <sstream>

// Aborting makes the fuzzer record the input as a crash; the do-while(0) wrapper lets the macro
// stand as one statement after an unbraced if.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)

namespace {

// An invalid module only has to report an error; every other check applies to valid modules and
// compares the loaded image with its own header.
void check_module(const cldb::MBinModule& module) {
    FUZZ_CHECK(module.is_valid() == module.error().empty());
    if (!module.is_valid())
        return;
    const cldb::MBinHeader& header = module.header();
    FUZZ_CHECK(header.is_valid());
    // The image is the 64-byte header followed by the body, so a header giving a body length of
    // 100 means an image of 164 bytes.
    FUZZ_CHECK(module.image().size() == 64 + std::size_t(header.body_length()));
    // The checksum covers only the body, which starts right after the 64 header bytes.
    FUZZ_CHECK(cldb::MBinHeader::checksum_of(module.image().data() + 64, header.body_length()) ==
               header.body_checksum());
    FUZZ_CHECK(module.size() == module.image().size());
    // The buffer is 16 bytes longer than the image, so the read runs past the end and those extra
    // bytes must come back as 0xFF.
    std::vector<std::uint8_t> out(module.image().size() + 16);
    module.read(0, out.size(), out.data());
    FUZZ_CHECK(std::equal(module.image().begin(), module.image().end(), out.begin()));
    for (std::size_t i = module.image().size(); i < out.size(); ++i)
        FUZZ_CHECK(out[i] == 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    {
        std::istringstream stream(text);
        cldb::MBinModule module;
        module.load(stream);
        check_module(module);
    }
    // A fresh stream is needed because loading the module has already consumed the first one.
    std::istringstream stream(text);
    const cldb::netlist_file netlist = cldb::load_netlist(stream);
    FUZZ_CHECK(netlist.valid == netlist.error.empty());
    // Part i of a valid netlist must carry the module name found at index i of netlist_part_names.
    for (std::size_t i = 0; netlist.valid && i < netlist.parts.size(); ++i) {
        check_module(netlist.parts[i]);
        FUZZ_CHECK(netlist.parts[i].header().module_name() == cldb::netlist_part_names[i]);
    }
    return 0;
}
