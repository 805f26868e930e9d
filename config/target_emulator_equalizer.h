// Keeps the current target chip of the workspace and the board in step: selecting a chip sets the main
// window's title and asks for the board configuration when the board's modules differ from the chip's.
#pragma once

#include "base/mbin_header.h"
#include "base/simple_subject.h"

#include <array>
#include <functional>
#include <string>

class target_model;
class workspacemodel;

class target_emulator_equalizer : public cldb::simple_subject, public cldb::simple_observer {
public:
    // The board's reported module headers N, M and F, in that order.
    using board_modules_source = std::function<std::array<cldb::MBinHeader, 3>()>;
    using title_sink = std::function<void(const std::string&)>;
    // Shows the "Configure Target/Emulator" dialog modally.
    using configure_action = std::function<void()>;

    // Attaches itself to the workspace; the owner also attaches it to the board configuration record, so a
    // changed workspace target is picked up whichever of the two notifies.
    target_emulator_equalizer(workspacemodel& workspace, board_modules_source board_modules,
                              title_sink set_title, configure_action configure);
    ~target_emulator_equalizer() override;

    // Makes the chip the current target of the equalizer and the workspace; no chip does nothing.
    void select_target(target_model* chip);
    target_model* current_target() const { return current_; }

    // The workspace or the board changed.
    void update(cldb::simple_subject* subject) override;

    // "nimbrel - <workspace file name> - <chip name>".
    static std::string title_text(const std::string& workspace_file_name, const target_model& chip);
    // True when one of the chip's valid module headers differs from the valid board header beside it.
    static bool modules_differ(const target_model& chip, const std::array<cldb::MBinHeader, 3>& board);

private:
    workspacemodel& workspace_;
    board_modules_source board_modules_;
    title_sink set_title_;
    configure_action configure_;
    target_model* current_ = nullptr;
};
