// Small helpers for the configuration tests: a scratch folder removed afterwards, and whole-file
// reading and writing.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class scratch_folder {
public:
    scratch_folder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("q8config-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // The folder's path with a trailing separator, as the database folder setting is given.
    std::string folder() const { return path_.string() + "/"; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::string& file_name, const std::string& text) {
    std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::string read_text(const std::string& file_name) {
    std::ifstream file(file_name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string fixture(const std::string& name) {
    return std::string(Q8_SOURCE_DIR) + "/tests/config/fixtures/" + name;
}
