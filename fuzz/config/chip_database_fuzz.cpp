// The installation's chip database as the debugger loads it at start-up: arbitrary bytes split at zero
// bytes into the database file, one chip description file ("c.chp") and one personality file
// ("p.per"). Loading either succeeds, reports the missing DEFAULT chip, or throws the configuration
// store's error; every chip that loaded must then render its fields and IO registers.
#include "config/chip_database.h"
#include "config/errorclass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream file(folder + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The next piece up to a zero byte (or the rest), moving `text` past it.
std::string_view next_piece(std::string_view& text) {
    const std::size_t end = text.find('\0');
    std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/q8fuzz-chipdb-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr)
        std::abort();
    folder = std::string(made) + "/";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    write_file("db.zu", next_piece(input));
    write_file("c.chp", next_piece(input));
    write_file("p.per", input);

    tvusb_dbmodel database;
    std::optional<std::string> message;
    try {
        message = database.load(folder + "db.zu", folder);
    } catch (const Errorclass& error) {
        if (error.code() != 2)
            __builtin_trap();
        return 0;
    }
    if (message.has_value() != (database.default_target() == nullptr))
        __builtin_trap();
    for (const auto& [name, chip] : database.chips()) {
        (void)chip->ram_size_text();
        (void)chip->rom_size_text();
        (void)chip->fifo_size_text();
        (void)chip->package_pins_text();
        (void)chip->personality_board_number_text();
        (void)chip->cpu_family_text();
        for (const io_register& row : chip->io.registers())
            (void)row;
        if (database.find_chip(name) != chip.get())
            __builtin_trap();
    }
    return 0;
}
