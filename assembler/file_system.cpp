#include "assembler/file_system.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace marlox {
namespace {

// Collects the many small writes of a listing in its own buffer and hands the file large blocks, so that
// a long listing costs few system calls. The file is a temporary beside the target, renamed over it on
// commit and removed when never committed; without a temporary (a device) it is the target itself.
class DiskOutputFile final : public OutputFile {
public:
    static constexpr std::size_t kBufferSize = 1 << 16;

    DiskOutputFile(std::FILE* file, std::string temporary, std::string target)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
        buffer_.reserve(kBufferSize);
    }
    ~DiskOutputFile() override {
        close();
        if (!committed_ && !temporary_.empty()) {
            std::remove(temporary_.c_str());
        }
    }
    void write(std::string_view data) override {
        if (!file_) {
            return;
        }
        if (buffer_.size() + data.size() > kBufferSize) {
            flush();
            if (data.size() >= kBufferSize) {
                put(data);
                return;
            }
        }
        buffer_.append(data);
    }
    bool close() override {
        if (!file_) {
            return !failed_;
        }
        flush();
        if (std::fclose(file_) != 0) {
            fail();
        }
        file_ = nullptr;
        return !failed_;
    }
    bool commit() override {
        if (committed_) {
            return true;
        }
        if (!close()) {
            return false;
        }
        if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    void put(std::string_view data) {
        if (!failed_ && !data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
            fail();
        }
    }
    void fail() {
        failed_ = true;
        if (error_ == 0) {
            error_ = errno;
        }
    }

public:
    std::string failure() const override { return error_ != 0 ? std::strerror(error_) : std::string(); }

private:
    void flush() {
        put(buffer_);
        buffer_.clear();
    }

    std::FILE* file_;
    std::string temporary_;
    std::string target_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0; // errno of the first failure
    bool committed_ = false;
};

// Opens a new file of a name not taken yet, beside the target: "<target>.<pid>.<n>.tmp".
std::FILE* createTemporary(const std::string& target, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = ::fdopen(fd, "wb");
            if (!file) {
                ::close(fd);
                std::remove(temporary.c_str());
            }
            return file;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

class MemoryOutputFile final : public OutputFile {
public:
    MemoryOutputFile(MemoryFileSystem& files, std::string name, std::optional<MemoryFileSystem::Fault> fault)
        : files_(files), name_(std::move(name)), temporary_(name_ + MemoryFileSystem::kTemporarySuffix),
          fault_(fault), text_(&files_.files[temporary_]) {
        text_->clear();
    }
    ~MemoryOutputFile() override {
        if (!committed_) {
            files_.files.erase(temporary_);
        }
    }
    void write(std::string_view data) override {
        if (!committed_) {
            text_->append(data);
        }
    }
    bool close() override { return fault_ != MemoryFileSystem::Fault::Write; }
    bool commit() override {
        if (committed_) {
            return true;
        }
        if (!close() || fault_ == MemoryFileSystem::Fault::Commit) {
            return false;
        }
        files_.files[name_] = std::move(*text_);
        files_.files.erase(temporary_);
        committed_ = true;
        return true;
    }

private:
    MemoryFileSystem& files_;
    std::string name_;
    std::string temporary_;
    std::optional<MemoryFileSystem::Fault> fault_;
    // The temporary's text; a map node stays where it is until erased.
    std::string* text_;
    bool committed_ = false;
};

} // namespace

std::string DiskFileSystem::fullPath(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    if (error) {
        return {};
    }
    return path.lexically_normal().string();
}

std::optional<std::string> DiskFileSystem::readFile(const std::string& path) {
    std::error_code error;
    // Only regular files: a device or a folder named as a source must not hang or mislead the reader.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    // Read straight into a string of the file's size; it grows only when the file grew meanwhile.
    std::uintmax_t expected = std::filesystem::file_size(path, error);
    std::string content(error ? std::size_t{1} << 16 : static_cast<std::size_t>(expected) + 1, '\0');
    std::size_t used = 0;
    std::size_t count;
    while ((count = std::fread(content.data() + used, 1, content.size() - used, file)) > 0) {
        used += count;
        if (used == content.size()) {
            content.resize(content.size() * 2);
        }
    }
    content.resize(used);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return std::nullopt;
    }
    return content;
}

std::unique_ptr<OutputFile> DiskFileSystem::create(const std::string& name) {
    errno = 0;
    std::unique_ptr<OutputFile> file = createOrSay(name);
    createFailure_ = file || errno == 0 ? std::string() : std::strerror(errno);
    return file;
}

std::unique_ptr<OutputFile> DiskFileSystem::createOrSay(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::string target = name;
    // Through a symbolic link the output lands where the link points, as a plain open would write it.
    if (fs::is_symlink(target, error)) {
        target = fs::weakly_canonical(target, error).string();
        if (error) {
            return nullptr;
        }
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe holds no earlier output to keep: it is written directly.
        std::FILE* file = std::fopen(target.c_str(), "wb");
        return file ? std::make_unique<DiskOutputFile>(file, std::string(), target) : nullptr;
    }
    // An output that may not be written is not replaced either.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        return nullptr; // access() left the reason in errno
    }
    std::string temporary;
    std::FILE* file = createTemporary(target, temporary);
    if (!file) {
        return nullptr;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists) {
        ::fchmod(::fileno(file), existing.st_mode & 07777);
    }
    return std::make_unique<DiskOutputFile>(file, temporary, target);
}

std::optional<std::string> MemoryFileSystem::readFile(const std::string& path) {
    auto found = files.find(path);
    if (found == files.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::unique_ptr<OutputFile> MemoryFileSystem::create(const std::string& name) {
    auto fault = faults.find(name);
    if (fault == faults.end()) {
        return std::make_unique<MemoryOutputFile>(*this, name, std::nullopt);
    }
    if (fault->second == Fault::Create) {
        return nullptr;
    }
    return std::make_unique<MemoryOutputFile>(*this, name, fault->second);
}

} // namespace marlox
