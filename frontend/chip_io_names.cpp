/*
 * Finds the board's chip in the installation's chip database and maps each of its IO registers to
 * its name, keyed by address. The result is empty when anything along the way fails.
 */
#include "frontend/chip_io_names.h"

#include "config/chip_database.h"
#include "config/installation_settings.h"

#include <exception>

namespace nimbrel {

std::map<std::uint8_t, std::string>
chip_io_register_names(const std::string& program_directory,
                       const std::array<cldb::MBinHeader, 3>& board_modules) {
    std::map<std::uint8_t, std::string> names;
    // The try covers finding the settings, loading the database and reading the registers. Any
    // throw clears names already gathered, so the caller gets either all the names or none.
    try {
        const installation_settings settings = find_installation_settings(program_directory);
        tvusb_dbmodel database;
        if (database.load(settings.database_filename, settings.database_directory)) {
            return names;
        }
        if (const target_model* chip = database.find_chip_for_modules(board_modules)) {
            for (const io_register& each : chip->io.registers()) {
                // Keys are single bytes, so addresses outside 0..0xFF are skipped rather than
                // wrapped. For example, 0x1A5 would otherwise land on 0xA5. Registers without a
                // name are skipped as well.
                if (each.address >= 0 && each.address <= 0xFF && !each.name.empty()) {
                    names[static_cast<std::uint8_t>(each.address)] = each.name;
                }
            }
        }
    } catch (const std::exception&) {
        // No installation or an unreadable database: the registers go by address.
        names.clear();
    }
    return names;
}

} // namespace nimbrel
