/*
 * Builds and appends maintenance log lines: maintenance_line turns a record and a time into one
 * tab-separated line, and append_maintenance_line adds that text to the log file and forces it to
 * disk. The output of the first is meant as the input of the second.
 */
#include "formats/maintenance_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cldb {

namespace {

// Works on a copy and turns each tab, newline and carriage return into a space, so no value can
// add a field or a line; "a\tb\n" becomes "a b ".
std::string one_line(const std::string& value) {
    std::string text = value;
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

std::string maintenance_line(const maintenance_record& record, std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(date) + "\toperation=" + one_line(record.operation) +
           "\tport=" + one_line(record.port) + "\tbefore=" + one_line(record.before) +
           "\tafter=" + one_line(record.after) + "\tfile=" + one_line(record.file) +
           "\tresult=" + one_line(record.result) + "\n";
}

std::string append_maintenance_line(const std::string& path, const std::string& line) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
    }
    // O_APPEND puts each write at the end as one piece: earlier lines are never rewritten, and a line
    // cut short by a crash is the last one only.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    std::string problem;
    ssize_t written = ::write(fd, line.data(), line.size());
    // A write that stores fewer bytes than the line is a failure too, and only then is fsync
    // skipped; errno is quoted only when write returned -1.
    if (written != static_cast<ssize_t>(line.size())) {
        problem = "cannot write " + path + ": " + (written < 0 ? std::strerror(errno) : "short write");
    } else if (::fsync(fd) != 0) {
        problem = "cannot flush " + path + ": " + std::strerror(errno);
    }
    ::close(fd);
    return problem;
}

} // namespace cldb
