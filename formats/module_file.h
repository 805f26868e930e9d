// Firmware module files by kind: which reader a "flash fwrite" kind word takes, the message for a file
// of the wrong type, and the netlist file of three header-plus-body modules.
#pragma once

#include "formats/flash_module.h"

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cldb {

// In the order the kind words are compared.
enum class module_kind { all, firmware, usbcode, netlist, boot };

// The kind of exactly that word ("all", "firmware", "usbcode", "netlist", "boot"), or nothing.
std::optional<module_kind> find_module_kind(std::string_view word);
const char* module_kind_word(module_kind kind);
// What is thrown when the file of an S-record kind does not begin with 'S'; null for "netlist".
const char* unknown_file_type_message(module_kind kind);

// Loads the S-record module of an S-record kind from a stream opened for raw bytes. Throws
// CldbException with the kind's message when the stream does not begin with 'S' (or the kind is
// "netlist"), and with "out of memory" when memory runs out. The returned module may be invalid.
std::unique_ptr<SRecModule> load_srecord_module(std::istream& stream, module_kind kind);

// The names the three parts of a netlist file carry, in file order.
inline constexpr std::array<std::string_view, 3> netlist_part_names = {" NANO", "MICRO", " FPGA"};

// A netlist file: the NANO, MICRO and FPGA modules one after another, each a header and its body.
struct netlist_file {
    std::array<MBinModule, 3> parts;
    // All three parts valid and named as netlist_part_names says; otherwise `error` says why.
    bool valid = false;
    std::string error;
};
// Reads the three parts from a stream opened for raw bytes. Throws CldbException("out of memory")
// when memory runs out.
netlist_file load_netlist(std::istream& stream);

} // namespace cldb
