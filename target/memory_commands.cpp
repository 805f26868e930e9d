// The "memory" group: moves bytes between the board's memories, the memory image and files.
#include "engine/board_exchange.h"
#include "engine/cldbmain.h"
#include "target/memory_areas.h"
#include "target/memory_map.h"

namespace cldb {

namespace {

// Unlike the flash group, this execute dispatches by itself. It looks words[1] up in
// sub_commands_, runs that entry and copies its status into status_.
class mem_command : public main_command_base {
public:
    mem_command() : main_command_base("memory", "memory read/write/verify commands") {}

    int execute(const word_list& words) override {
        // The area table is built once, on the first call that finds a memory map instance. While
        // no instance exists, each call tries again.
        if (!areas_built_) {
            if (memory_map* shared = memory_map::instance()) {
                build_area_table(*shared);
                areas_built_ = true;
            }
        }
        // status_ stays -1 when the list is too short or names no known sub-command; only a
        // sub-command that runs replaces it. Too few words return 1, while an unknown name returns
        // 0.
        status_ = -1;
        if (words.size() < 2) {
            return 1;
        }
        auto found = sub_commands_.find(words[1]);
        if (found == sub_commands_.end()) {
            return 0;
        }
        found->second->execute(words);
        status_ = found->second->status();
        return 0;
    }

private:
    bool areas_built_ = false;
};

mem_command memory;

// A memory sub-command: checks its word count and area name before anything goes to the board.
class memory_sub_command : public sub_command_base {
public:
    memory_sub_command(const char* name, const char* help, std::size_t minimum_words,
                       std::size_t maximum_words)
        : sub_command_base(memory, name, help), minimum_words_(minimum_words), maximum_words_(maximum_words) {
    }

    // The short-circuit order matters: words[2] is read only after both count checks pass. Every
    // subclass here asks for at least 3 words, so that index is in range. For example, "memory
    // read <area> 100 4" is 5 words, which fits read's 5..5 bounds, and it goes on only if
    // find_area knows the area name.
    int execute(const word_list& words) override {
        if (words.size() < minimum_words_ || words.size() > maximum_words_ ||
            find_area(words[2]) == nullptr) {
            return 1;
        }
        require_connection();
        board_command_unavailable(*this);
    }

private:
    // Inclusive bounds on the whole word list, with the group and sub-command names counted.
    std::size_t minimum_words_;
    std::size_t maximum_words_;
};

// The largest size_t, so a maximum of any_count never rejects a long list. write uses it for its
// open-ended data words.
constexpr std::size_t any_count = static_cast<std::size_t>(-1);

class read_command : public memory_sub_command {
public:
    read_command() : memory_sub_command("read", " <area> <address> <count> ; ", 5, 5) {}
};
class write_command : public memory_sub_command {
public:
    write_command()
        : memory_sub_command("write", " <area> <address> <data> ... <data>; writes data to area;", 4,
                             any_count) {}
};
class fwrite_command : public memory_sub_command {
public:
    // Four words: memory, fwrite, the area and the file name.
    fwrite_command() : memory_sub_command("fwrite", " <area>  file; writes rom or motorola data ", 4, 4) {}
};
class fread_command : public memory_sub_command {
public:
    fread_command()
        : memory_sub_command("fread", " <area> <address> <count> file; reads binary data into file", 6, 6) {}
};
class bfwrite_command : public memory_sub_command {
public:
    bfwrite_command()
        : memory_sub_command("fwriteb", " <area> file <address>; writes binary data from file", 5, 5) {}
};
class p_command : public memory_sub_command {
public:
    // Three words, so the area name is the last word.
    p_command()
        : memory_sub_command("writecopy", " <area> ; writes the area from cld memory to emulator", 3, 3) {}
};
class lwrite_command : public memory_sub_command {
public:
    lwrite_command()
        : memory_sub_command("lwrite", " memory lwrite <area> <address> <count>; writes local data to area;",
                             5, 5) {}
};

// Defined after memory, so the group each one is bound to is already built.
read_command read;
write_command write;
fwrite_command fwrite;
fread_command fread;
bfwrite_command fwriteb;
p_command writecopy;
lwrite_command lwrite;

} // namespace

} // namespace cldb
