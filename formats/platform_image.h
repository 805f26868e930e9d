// What a file given for the whole flash ("flash fwrite all", Tools > Platform...) really is: a complete
// platform image (boot code, the Module Control Table and every module it lists, each matching its CRC)
// or something else that would wipe the table if it were written as one.
#pragma once

#include "formats/flash_module.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cldb {

// One module a platform image's table lists.
struct platform_module {
    std::uint16_t id = 0;
    std::string name; // "boot code", "firmware", ...
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0; // inclusive
};

struct platform_check {
    bool complete = false;
    // For a complete image: the modules its table lists, in table order.
    std::vector<platform_module> modules;
    // Otherwise what the file is, for a message after the file's name ("is a firmware module 02.04
    // for flash 0x4200 to 0x667F, not a complete platform image ...").
    std::string problem;
};

// Checks a module loaded for the whole flash (addresses are flash addresses).
platform_check check_platform_image(const SRecModule& module);

// The name of a module by its table id ("firmware" for 5F3Dh), or "module 1234h" for an unknown id.
std::string module_name_of_id(std::uint16_t id);

// "boot code, the Module Control Table, firmware 02.05, ..." : what writing the image overwrites.
std::string overwritten_text(const platform_check& check);

} // namespace cldb
