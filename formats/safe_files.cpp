/*
 * Checks paths before files are read or written, and replaces file contents without ever leaving a
 * half-written target. Each *_problem function returns empty when the path will do, or else a
 * short reason, with kind_of naming what a path is when it is not a plain file. replace_file
 * writes the bytes to a new temporary file beside the target, gives it the target's permissions,
 * syncs it and then renames it over the target.
 */
#include "formats/safe_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cldb {

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a plain file";
}

// "a/b.rom" gives "a", "b.rom" gives "." and "/b.rom" gives "/".
std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string regular_file_problem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::string("cannot open: ") + std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file (" + kind_of(status.st_mode) + ")";
    }
    return {};
}

std::string bounded_file_problem(const std::string& path, std::uintmax_t limit) {
    if (std::string problem = regular_file_problem(path); !problem.empty()) {
        return problem;
    }
    struct stat status {};
    // The size is rounded up to whole megabytes and the limit rounded down: a 1.5 MB file with a 1
    // MB limit reads "too large (2 MB; at most 1 MB)".
    if (::stat(path.c_str(), &status) == 0 && static_cast<std::uintmax_t>(status.st_size) > limit) {
        constexpr std::uintmax_t megabyte = 1024 * 1024;
        return "too large (" + std::to_string((status.st_size + megabyte - 1) / megabyte) + " MB; at most " +
               std::to_string(limit / megabyte) + " MB)";
    }
    return {};
}

std::string writable_file_problem(const std::string& path) {
    struct stat status {};
    // A path that exists must be a regular file; a missing one passes when its folder exists.
    if (::stat(path.c_str(), &status) == 0) {
        return S_ISREG(status.st_mode) ? std::string()
                                       : "not a regular file (" + kind_of(status.st_mode) + ")";
    }
    const std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    return {};
}

std::string replace_file(const std::string& requested, std::span<const std::uint8_t> bytes) {
    std::string path = requested;
    struct stat link {};
    // A symbolic link is followed to its target, so the rename below replaces the target and the
    // link stays; if realpath fails, the link's own path is used.
    if (::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(requested.c_str(), nullptr)) {
            path = target;
            std::free(target);
        }
    }
    // The temporary file sits beside the target, which keeps the rename inside one file system;
    // mkstemp fills in the XXXXXX in place, hence the writable null-terminated copy.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return "cannot write " + requested + ": " + std::strerror(errno);
    }
    const std::string temporary_name(temporary.data());
    struct stat existing {};
    mode_t mode = 0644;
    // An existing target keeps its permission bits; a new file gets 0666 minus the umask, read by
    // setting it and putting it back.
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error_number = 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Loops until every byte is written, carrying on after partial writes and after EINTR.
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_number = errno;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (error_number == 0 && ::fchmod(descriptor, mode) != 0) {
        error_number = errno;
    }
    if (error_number == 0 && ::fsync(descriptor) != 0) {
        error_number = errno;
    }
    if (::close(descriptor) != 0 && error_number == 0) {
        error_number = errno;
    }
    // The rename comes only after the write, chmod, fsync and close all succeeded, so the target
    // holds either its old content or all the new bytes.
    if (error_number == 0 && ::rename(temporary_name.c_str(), path.c_str()) != 0) {
        error_number = errno;
    }
    // On any failure the temporary file is removed, and the message uses the path as it was
    // requested.
    if (error_number != 0) {
        ::unlink(temporary_name.c_str());
        return "cannot write " + requested + ": " + std::strerror(error_number);
    }
    return {};
}

} // namespace cldb
