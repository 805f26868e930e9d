// "memory fwrite": a program image file (.rom lines, Intel HEX, S-records) goes to the board with one
// MW packet per line. The whole file is checked first, so a damaged or foreign file sends nothing.
#include "commands/memory_commands.h"
#include "engine/board_exchange.h"
#include "engine/memory_areas.h"
#include "formats/image_file.h"
#include "formats/mw_packet.h"
#include "formats/safe_files.h"

#include <limits>

namespace cldb {

namespace {

std::uint64_t area_size(const area_table& areas, char area_code) {
    for (const auto& [name, area] : areas) {
        if (area->area_code == area_code && area->size > 0) {
            return area->size;
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
}

// A record's data in packets of at most 128 bytes (a HEX line may carry up to 255); a record without
// data still sends one packet without data.
bool send_record(host_stream& stream, char area_code, const asc_record& record) {
    std::vector<std::uint8_t> data = record.has_data() ? record.data() : std::vector<std::uint8_t>{};
    std::size_t offset = 0;
    mw_packet packet;
    do {
        std::size_t chunk = std::min(data.size() - offset, mw_packet::max_data);
        packet.fill(area_code, static_cast<std::int32_t>(record.address() + offset), data.data() + offset,
                    chunk);
        if (packet.exchange(stream) != 0) {
            return false;
        }
        offset += chunk;
    } while (offset < data.size());
    return true;
}

} // namespace

int write_program_file(engine_context& context, const std::string& file_name, char area_code) {
    // A device or a pipe given as the file would never end (or never come): only regular files are read.
    std::vector<image_file_problem> problems;
    if (std::string problem = regular_file_problem(file_name);
        !problem.empty() && !problem.starts_with("cannot open")) {
        problems.push_back({0, problem});
    } else {
        problems = check_image_file(file_name, area_size(context.areas(), area_code));
    }
    if (!problems.empty()) {
        std::string reasons;
        for (const image_file_problem& problem : problems) {
            std::string line = "fwrite: " + file_name;
            if (problem.line > 0) {
                line += "(" + std::to_string(problem.line) + ")";
            }
            line += ": " + problem.message + "\n";
            context.console() << line;
            reasons += line;
        }
        context.console() << "fwrite: nothing was sent\n";
        context.report(result_status::failed, reasons + "fwrite: nothing was sent");
        return 1;
    }
    host_stream& stream = context.connection();
    image_file_reader reader(file_name);
    while (reader.next()) {
        if (!send_record(stream, area_code, reader.record())) {
            context.console() << "fwrite: " << file_name << "(" << std::dec << reader.line_number()
                              << "): the board refused the data\n";
            context.report(result_status::refused, "fwrite: " + file_name + "(" +
                                                       std::to_string(reader.line_number()) +
                                                       "): the board refused the data");
            return 1;
        }
    }
    return 0;
}

} // namespace cldb
