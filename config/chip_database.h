// The chip database: the lists of the database file, the chip and platform file maps, and every chip
// whose description file loaded and whose personality file is valid, loaded once at start-up.
#pragma once

#include "config/persistent_nodes.h"
#include "config/target_model.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tvusb_dbmodel {
public:
    std::vector<std::string> ram_sizes;
    std::vector<std::string> rom_sizes;
    std::vector<std::string> fifo_sizes;
    std::vector<std::string> cpu_types;
    std::vector<std::string> cpu_families;
    std::vector<std::string> package_pin_counts;
    std::vector<std::string> chip_names;
    std::vector<std::string> emulators;
    std::map<std::string, std::string> chip_files;
    std::map<std::string, std::string> emulator_files;

    // Reads the database file and every chip description file it names (database directory + file
    // name). Throws Errorclass code 2 when one of them cannot be opened. Returns the message to show
    // ("corrupt database, please reinstall NIMBREL") when no chip "DEFAULT" was loaded.
    std::optional<std::string> load(const std::string& database_file_name,
                                    const std::string& database_directory);

    // Exact, case-sensitive lookup.
    target_model* find_chip(const std::string& name) const;
    target_model* default_target() const { return default_target_; }
    // The chip whose personality modules (NANO, MICRO, FPGA) are those a board reports: DEFAULT when it
    // matches, else the first by name; null when none does or a header is not valid.
    const target_model* find_chip_for_modules(const std::array<cldb::MBinHeader, 3>& board) const;
    const std::map<std::string, std::unique_ptr<target_model>>& chips() const { return chips_; }
    // Chip-files names whose chip was left out (invalid personality and no matching name).
    const std::vector<std::string>& dropped_chips() const { return dropped_chips_; }

    static constexpr const char* missing_default_message = "corrupt database, please reinstall NIMBREL";

private:
    std::map<std::string, std::unique_ptr<target_model>> chips_;
    std::vector<std::string> dropped_chips_;
    target_model* default_target_ = nullptr;
};

class tvusb_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, tvusb_dbmodel* model,
              persistent_tree* parent);
};
