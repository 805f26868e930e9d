// Intel HEX lines: a valid data record is exactly its fields, and a record without data keeps the
// address of the data record before it.
#include "line_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    cldb::i_record record;
    std::uint32_t data_address = 0;
    for_each_line(text, [&](std::string_view line) {
        record.parse(line);
        check_record(record);
        if (record.has_data()) {
            data_address = record.address();
            FUZZ_CHECK(record.address() <= 0xFFFF);
            const std::string rebuilt = ":" + record.type_characters().substr(2) +
                                        record.address_characters().substr(4) +
                                        record.type_characters().substr(0, 2) + record.data_characters() +
                                        record.checksum_characters();
            FUZZ_CHECK(upper(rebuilt) == upper(trimmed(line)));
        } else {
            FUZZ_CHECK(record.address() == data_address);
        }
    });
    walk_file(text, "fuzz.hex");
    walk_file(":" + text, "fuzz.hex");
    return 0;
}
