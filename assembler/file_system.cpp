#include "assembler/file_system.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace marlox {
namespace {

// Collects the many small writes of a listing in its own buffer and hands the file large blocks, so that
// a long listing costs few system calls.
class DiskOutputFile final : public OutputFile {
public:
    static constexpr std::size_t kBufferSize = 1 << 16;

    explicit DiskOutputFile(std::FILE* file) : file_(file) {
        std::setvbuf(file_, nullptr, _IONBF, 0);
        buffer_.reserve(kBufferSize);
    }
    ~DiskOutputFile() override { close(); }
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
        bool ok = std::fclose(file_) == 0 && !failed_;
        file_ = nullptr;
        return ok;
    }

private:
    void put(std::string_view data) {
        if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
            failed_ = true;
        }
    }
    void flush() {
        put(buffer_);
        buffer_.clear();
    }

    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
};

class MemoryOutputFile : public OutputFile {
public:
    explicit MemoryOutputFile(std::string& target) : target_(target) { target_.clear(); }
    void write(std::string_view data) override { target_.append(data); }
    bool close() override { return true; }

private:
    std::string& target_;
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
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) {
        return nullptr;
    }
    return std::make_unique<DiskOutputFile>(file);
}

std::optional<std::string> MemoryFileSystem::readFile(const std::string& path) {
    auto found = files.find(path);
    if (found == files.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::unique_ptr<OutputFile> MemoryFileSystem::create(const std::string& name) {
    return std::make_unique<MemoryOutputFile>(files[name]);
}

} // namespace marlox
