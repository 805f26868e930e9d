// .rom lines: a valid line gives exactly its digit pairs, each line 8 addresses above the one before.
#include "line_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    cldb::rom_record record;
    std::uint32_t address = 0;
    for_each_line(text, [&](std::string_view line) {
        record.parse(line);
        check_record(record);
        FUZZ_CHECK(record.address() == address);
        address += 8;
        if (record.valid()) {
            std::string digits;
            for (char c : line) {
                if (cldb::is_hex_digit(c))
                    digits.push_back(c);
            }
            FUZZ_CHECK(digits == record.data_characters());
            FUZZ_CHECK(record.data_byte_count() <= 8);
        }
    });
    walk_file(text, "fuzz.rom");
    return 0;
}
