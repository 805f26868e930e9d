// Reading a raw program image.
#include "board/serve/program_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/target_memory.h"

namespace q8board::serve {

std::optional<std::vector<std::uint8_t>> read_program_image(const std::string& path, std::string& error) {
    // Opened without blocking and checked before reading: a FIFO would hold the board until a writer
    // came, and a device may never end.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = path + " is not a regular file (" +
                (S_ISDIR(status.st_mode)    ? "a folder"
                 : S_ISFIFO(status.st_mode) ? "a pipe"
                 : S_ISSOCK(status.st_mode) ? "a socket"
                                            : "a device") +
                "); --load takes a raw binary image";
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(descriptor, "rb"), std::fclose);
    if (!file) {
        ::close(descriptor);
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
