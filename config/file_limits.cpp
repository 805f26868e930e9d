/*
 * Checks a configuration file before it is read. stat follows links, so a link to a regular file
 * passes. The tests run in order (existence, then kind, then size), and the first one that fails
 * gives the returned text.
 */
#include "config/file_limits.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace file_limits {

std::string problem(const std::string& path, std::uintmax_t limit) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return path + " is not a regular file (a folder)";
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return path + " is not a regular file (a device)";
    }
    if (!S_ISREG(status.st_mode)) {
        return path + " is not a regular file (a pipe or a socket)";
    }
    // The size is compared unsigned, so a file of exactly limit bytes passes.
    if (static_cast<std::uintmax_t>(status.st_size) > limit) {
        return path + " is " + std::to_string(status.st_size) + " bytes, more than the " +
               std::to_string(limit) + " a file of this kind may have";
    }
    return {};
}

} // namespace file_limits
