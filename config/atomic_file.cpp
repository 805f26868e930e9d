/*
 * Replaces a file's contents so that a failure leaves the old file as it was. The text goes into a
 * fresh mkstemp file beside the target, gets the target's permissions and is flushed with fsync;
 * only then is it renamed over the target. A symbolic link is followed, so the file it points to
 * is replaced and the link stays. Leftover temporaries of killed saves are swept first. A failure
 * once the temporary exists removes it and throws through fail with the name as requested.
 */
#include "config/atomic_file.h"

#include "config/errorclass.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(int error_number, const std::string& file_name) {
    throw Errorclass(error_number, "cannot write the file; the old file is kept", file_name);
}

// Temporary files of an earlier save that was killed before its rename ("NAME.XXXXXX", six letters or
// digits) are removed once they are a minute old; a younger one may belong to a save running now.
void remove_stale_temporaries(const std::string& file_name) {
    const std::filesystem::path target(file_name);
    const std::string prefix = target.filename().string() + ".";
    std::error_code error;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Only a name made of the target's name, a dot and six letters or digits qualifies: for
        // "config.ini" that is "config.ini.a1B2c3".
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        const bool mkstemp_suffix =
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        std::error_code ignored;
        if (!mkstemp_suffix || !entry.is_regular_file(ignored))
            continue;
        const auto written = entry.last_write_time(ignored);
        // A file whose time cannot be read is left alone, and errors from the removal are ignored.
        if (!ignored && now - written > std::chrono::minutes(1))
            std::filesystem::remove(entry.path(), ignored);
    }
}

} // namespace

void replace_file_contents(const std::string& requested_name, std::string_view contents) {
    // A link stays a link: the file it points to is the one replaced.
    std::string file_name = requested_name;
    struct stat link {};
    if (::lstat(requested_name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // If realpath fails, the link's own name is kept, and the rename below then replaces the
        // link itself.
        if (char* target = ::realpath(requested_name.c_str(), nullptr)) {
            file_name = target;
            std::free(target);
        }
    }
    remove_stale_temporaries(file_name);
    std::string pattern = file_name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // mkstemp replaces the six X in the writable copy and creates the file with mode 0600, hence
    // the fchmod below.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        fail(errno, requested_name);
    const std::string temporary_name(temporary.data());

    // An existing file keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    mode_t mode = 0644;
    if (::stat(file_name.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    else {
        // umask can only be read by setting it, so it is set to 0 and put straight back. With
        // umask 022 a new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    int error_number = 0;
    size_t written = 0;
    // write may take less than asked, so the loop goes on from where it stopped and retries when
    // interrupted.
    while (written < contents.size()) {
        const ssize_t count = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error_number = errno;
            break;
        }
        written += static_cast<size_t>(count);
    }
    if (error_number == 0 && ::fchmod(descriptor, mode) != 0)
        error_number = errno;
    if (error_number == 0 && ::fsync(descriptor) != 0)
        error_number = errno;
    // close runs in every case so the descriptor is not left open. Its error counts only when
    // nothing failed earlier.
    if (::close(descriptor) != 0 && error_number == 0)
        error_number = errno;
    if (error_number == 0 && ::rename(temporary_name.c_str(), file_name.c_str()) != 0)
        error_number = errno;
    if (error_number != 0) {
        ::unlink(temporary_name.c_str());
        fail(error_number, requested_name);
    }
}
