#include "assembler/file_system.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace marlox {
namespace {

class DiskOutputFile : public OutputFile {
public:
    explicit DiskOutputFile(std::FILE* file) : file_(file) { std::setvbuf(file_, nullptr, _IOFBF, 1 << 20); }
    ~DiskOutputFile() override {
        if (file_)
            std::fclose(file_);
    }
    void write(std::string_view data) override {
        if (file_ && std::fwrite(data.data(), 1, data.size(), file_) != data.size())
            failed_ = true;
    }
    bool close() override {
        if (!file_)
            return !failed_;
        bool ok = std::fclose(file_) == 0 && !failed_;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_;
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
    if (name.empty())
        return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    if (error)
        return {};
    return path.lexically_normal().string();
}

std::optional<std::string> DiskFileSystem::readFile(const std::string& path) {
    std::error_code error;
    // Only regular files: a device or a folder named as a source must not hang or mislead the reader.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string content;
    char buffer[1 << 16];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, count);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return content;
}

std::unique_ptr<OutputFile> DiskFileSystem::create(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return nullptr;
    return std::make_unique<DiskOutputFile>(file);
}

std::optional<std::string> MemoryFileSystem::readFile(const std::string& path) {
    auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

std::unique_ptr<OutputFile> MemoryFileSystem::create(const std::string& name) {
    return std::make_unique<MemoryOutputFile>(files[name]);
}

} // namespace marlox
