/*
 * Keeps the workspace's current target chip and the board in step through one path, select_target:
 * it records the chip, sets it on the workspace, updates the title, compares the chip's module
 * headers with the board's and may open configuration, then notifies its own observers. update
 * follows the workspace and only reselects when the workspace's target differs from the one
 * already recorded.
 */
#include "config/target_emulator_equalizer.h"

#include "config/target_model.h"
#include "config/workspace_model.h"

target_emulator_equalizer::target_emulator_equalizer(workspacemodel& workspace,
                                                     board_modules_source board_modules, title_sink set_title,
                                                     configure_action configure)
    : workspace_(workspace), board_modules_(std::move(board_modules)), set_title_(std::move(set_title)),
      configure_(std::move(configure)) {
    workspace_.attach(this);
}

target_emulator_equalizer::~target_emulator_equalizer() = default;

std::string target_emulator_equalizer::title_text(const std::string& workspace_file_name,
                                                  const target_model& chip) {
    return "nimbrel - " + workspace_file_name + " - " + chip.chip_name;
}

bool target_emulator_equalizer::modules_differ(const target_model& chip,
                                               const std::array<cldb::MBinHeader, 3>& board) {
    for (size_t i = 0; i < 3; ++i) {
        // Only positions where both headers are valid are compared; an invalid header on either
        // side never counts as a difference.
        if (chip.modules[i].is_valid() && board[i].is_valid() && !(chip.modules[i] == board[i]))
            return true;
    }
    return false;
}

void target_emulator_equalizer::select_target(target_model* chip) {
    if (!chip)
        return;
    current_ = chip;
    workspace_.set_current_target(chip);
    if (set_title_)
        set_title_(title_text(workspace_.workspace_file_name(), *chip));
    // The board is asked for its modules on each selection, and only when both callbacks were
    // given.
    if (board_modules_ && configure_ && modules_differ(*chip, board_modules_()))
        configure_();
    notify();
}

void target_emulator_equalizer::update(cldb::simple_subject* /*subject*/) {
    // A null or unchanged target is ignored, so repeated notifications do not reselect the same
    // chip.
    if (workspace_.current_target() && workspace_.current_target() != current_)
        select_target(workspace_.current_target());
}
