/*
 * Loads the chip database and answers lookups in it. bind ties each key of the database file to a
 * list or map field of a tvusb_dbmodel. load reads that file, then loads one target_model per
 * chip_files entry from the database directory plus the file name. It keeps each chip in chips_
 * under its key or records the key as dropped, and finally picks the chip keyed "DEFAULT".
 * find_chip and find_chip_for_modules search only the kept chips.
 */
#include "config/chip_database.h"

void tvusb_ptree::bind(persistent_registry* registry, const std::string& name, tvusb_dbmodel* model,
                       persistent_tree* parent) {
    init_with_parent(registry, name, parent);
    // Each list key gets its own string-list node bound to one field of the model, so loading the
    // file fills the field directly.
    auto list = [&](const char* key, std::vector<std::string>* field) {
        registry->create<persistent_string_list_type>()->bind(registry, key, this, field);
    };
    list("ramsizes", &model->ram_sizes);
    list("romsizes", &model->rom_sizes);
    list("fifosizes", &model->fifo_sizes);
    list("cpu_types", &model->cpu_types);
    list("cpu_families", &model->cpu_families);
    list("package_pins", &model->package_pin_counts);
    list("chip_names", &model->chip_names);
    list("emulators", &model->emulators);
    registry->create<persistent_string_map_type>()->bind(registry, "chip_files", this, &model->chip_files);
    registry->create<persistent_string_map_type>()->bind(registry, "emulator_files", this,
                                                         &model->emulator_files);
}

std::optional<std::string> tvusb_dbmodel::load(const std::string& database_file_name,
                                               const std::string& database_directory) {
    persistent_registry registry;
    auto* database_tree = registry.create<tvusb_ptree>();
    database_tree->bind(&registry, "tarvane_chip_database", this, nullptr);
    database_tree->load_file(registry, database_file_name);

    for (const auto& [name, file_name] : chip_files) {
        auto chip = std::make_unique<target_model>();
        auto* chip_tree = registry.create<target_ptree>();
        chip_tree->bind(&registry, "target", chip.get(), nullptr);
        // The directory and the file name are joined without a separator, so the directory is
        // expected to end in one.
        chip_tree->load_file(registry, database_directory + file_name);
        const bool valid = chip->check_personality(database_directory);
        // A chip is kept when its personality checks out, when it is the DEFAULT entry, or when
        // its own chip_name equals its key. Any other chip goes to dropped_chips_.
        if (valid || name == "DEFAULT" || chip->chip_name == name)
            chips_[name] = std::move(chip);
        else
            dropped_chips_.push_back(name);
    }

    default_target_ = find_chip("DEFAULT");
    if (!default_target_)
        return std::string(missing_default_message);
    return std::nullopt;
}

target_model* tvusb_dbmodel::find_chip(const std::string& name) const {
    const auto found = chips_.find(name);
    return found == chips_.end() ? nullptr : found->second.get();
}

const target_model* tvusb_dbmodel::find_chip_for_modules(const std::array<cldb::MBinHeader, 3>& board) const {
    auto matches = [&](const target_model& chip) {
        for (std::size_t index = 0; index < board.size(); ++index) {
            // All three headers must be valid on both sides and equal. One invalid header on the
            // board means no chip matches.
            if (!board[index].is_valid() || !chip.modules[index].is_valid() ||
                !(chip.modules[index] == board[index])) {
                return false;
            }
        }
        return true;
    };
    // DEFAULT is tried first. After that, chips_ is a map, so the first match is the first by key.
    if (default_target_ && matches(*default_target_)) {
        return default_target_;
    }
    for (const auto& [name, chip] : chips_) {
        if (matches(*chip)) {
            return chip.get();
        }
    }
    return nullptr;
}
