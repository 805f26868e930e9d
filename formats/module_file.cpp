/*
 * Maps kind words to module kinds through one table and loads files by kind. load_srecord_module
 * checks that the kind has an S-record message and that the stream begins with 'S', then lets
 * SRecModule read the stream. load_netlist reads three MBinModule parts one after another and
 * stops at the first that fails to load or has the wrong name. In both loaders, running out of
 * memory becomes CldbException("out of memory").
 */
#include "formats/module_file.h"

#include "base/cldb_exception.h"

#include <new>

namespace cldb {

namespace {

struct kind_entry {
    module_kind kind;
    const char* word;
    const char* unknown_type_message;
};

// find_module_kind compares words in this order; netlist's null message marks the one kind that is
// not loaded as S-records.
constexpr std::array<kind_entry, 5> kinds = {{
    {module_kind::all, "all", "unknown flash upgrade code file type"},
    {module_kind::firmware, "firmware", "unknown firmware code file type"},
    {module_kind::usbcode, "usbcode", "unknown Q8 code file type"},
    {module_kind::netlist, "netlist", nullptr},
    {module_kind::boot, "boot", "unknown boot code file type"},
}};

const kind_entry& entry_of(module_kind kind) {
    for (const kind_entry& entry : kinds) {
        if (entry.kind == kind)
            return entry;
    }
    // A kind value missing from the table falls back to the "all" entry.
    return kinds.front();
}

} // namespace

std::optional<module_kind> find_module_kind(std::string_view word) {
    for (const kind_entry& entry : kinds) {
        if (word == entry.word)
            return entry.kind;
    }
    return std::nullopt;
}

const char* module_kind_word(module_kind kind) {
    return entry_of(kind).word;
}

const char* unknown_file_type_message(module_kind kind) {
    return entry_of(kind).unknown_type_message;
}

std::unique_ptr<SRecModule> load_srecord_module(std::istream& stream, module_kind kind) {
    const char* message = unknown_file_type_message(kind);
    if (message == nullptr)
        throw CldbException("a netlist file holds header-plus-body modules, not S-records");
    // peek reads the first byte without using it up, so load() still gets the whole stream.
    if (stream.peek() != 'S')
        throw CldbException(message);
    try {
        auto module = std::make_unique<SRecModule>();
        module->load(stream);
        return module;
    } catch (const std::bad_alloc&) {
        throw CldbException("out of memory");
    }
}

netlist_file load_netlist(std::istream& stream) {
    netlist_file file;
    try {
        // All parts come from the same stream, so part i starts where the load of part i-1
        // stopped; messages count parts from 1.
        for (std::size_t i = 0; i < file.parts.size(); ++i) {
            MBinModule& part = file.parts[i];
            const std::string expected(netlist_part_names[i]);
            if (!part.load(stream)) {
                file.error =
                    "netlist part " + std::to_string(i + 1) + " (\"" + expected + "\"): " + part.error();
                return file;
            }
            if (part.header().module_name() != expected) {
                file.error = "netlist part " + std::to_string(i + 1) + " is named \"" +
                             part.header().module_name() + "\", not \"" + expected + "\"";
                return file;
            }
        }
    } catch (const std::bad_alloc&) {
        throw CldbException("out of memory");
    }
    // Set only after all three parts both loaded and matched their expected names.
    file.valid = true;
    return file;
}

} // namespace cldb
