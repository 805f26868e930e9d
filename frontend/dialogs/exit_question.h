// Quitting on the default workspace: the default workspace is never saved over, so its windows can only
// be kept as a workspace of the user's own. Ask first (Save / Don't Save / Cancel, saying why) instead of
// opening a bare file chooser, and remember the answer when the user asks for that.
#pragma once

#include <QDialog>

class QCheckBox;

namespace nimbrel {

class CNimbrelApp;

enum class exit_choice { save, discard, cancel };

// The user's setting: missing or "ask" asks; "save" or "discard" is the remembered answer.
inline constexpr const char* default_workspace_on_exit_setting = "DefaultWorkspaceOnExit";

class save_default_workspace_dialog : public QDialog {
public:
    explicit save_default_workspace_dialog(QWidget* parent);
    exit_choice choice() const { return choice_; }
    QCheckBox* remember() const { return remember_; }

private:
    exit_choice choice_ = exit_choice::cancel;
    QCheckBox* remember_ = nullptr;
};

// What to do with the default workspace's windows now: the remembered answer, else the user's.
exit_choice ask_save_default_workspace(CNimbrelApp& app);

} // namespace nimbrel
