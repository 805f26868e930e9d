// S-record lines: a valid data record is exactly its fields; a record of another type has no address.
#include "line_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    cldb::s_record record;
    for_each_line(text, [&](std::string_view line) {
        record.parse(line);
        check_record(record);
        if (record.has_data()) {
            // The width is in address bytes, while address_characters always holds 8 digits, so
            // the substring keeps the last 2*width of them: width 3 keeps the last 6.
            const int width = record.address_width();
            FUZZ_CHECK(width >= 2 && width <= 4);
            const std::string rebuilt = record.type_characters() +
                                        record.address_characters().substr(8 - 2 * width) +
                                        record.data_characters() + record.checksum_characters();
            // Both sides are upper-cased and trailing whitespace is trimmed, so lowercase digits
            // and CR line endings still compare equal.
            FUZZ_CHECK(upper(rebuilt) == upper(trimmed(line)));
            // The record length counts address bytes, data bytes and one checksum byte: width 2
            // with 5 data bytes gives 8.
            FUZZ_CHECK(record.record_length() == width + record.data_byte_count() + 1);
        } else {
            FUZZ_CHECK(record.address() == 0 && record.address_width() == 0);
        }
    });
    walk_file(text, "fuzz.s19");
    walk_file("S" + text, "fuzz.s19");
    return 0;
}
