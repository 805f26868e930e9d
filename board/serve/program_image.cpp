// Reading a raw program image.
#include "board/serve/program_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "board/target_memory.h"

namespace q8board::serve {

std::optional<std::vector<std::uint8_t>> read_program_image(const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than fits tells a file that is too large without reading all of it.
    std::vector<std::uint8_t> bytes(program_size + 1);
    std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (count == 0) {
        error = path + " is empty";
        return std::nullopt;
    }
    if (count > program_size) {
        error = path + " is larger than the program area (8000h bytes); --load takes a raw binary image";
        return std::nullopt;
    }
    bytes.resize(count);
    return bytes;
}

} // namespace q8board::serve
