// A private folder for the engine fuzz targets: file commands run inside it, and it is emptied after each
// input. A command line naming a path (a "/" in any word) is skipped, so nothing outside it is touched.
#pragma once

#include "engine/command_base.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class scratch_folder {
public:
    scratch_folder() {
        char folder_template[] = "/tmp/q8_fuzz_engine.XXXXXX";
        const char* made = mkdtemp(folder_template);
        if (made == nullptr || chdir(made) != 0)
            std::abort();
        path_ = made;
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    static bool stays_inside(const cldb::word_list& words) {
        for (const std::string& word : words) {
            if (word.find('/') != std::string::npos)
                return false;
        }
        return true;
    }
    void empty() {
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path());
    }

private:
    std::filesystem::path path_;
};
