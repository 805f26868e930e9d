// "Development Board Not Ready": how to bring the board up in its flash monitor; OK to test again. On
// the simulated board, which has no buttons to press, it offers to hold the board's boot button
// through a reset instead.
#pragma once

#include <QDialog>

namespace nimbrel {

class DevBrdNotReadyDlg : public QDialog {
public:
    // `simulated`: the board behind the SIM port.
    DevBrdNotReadyDlg(QWidget* parent, bool simulated = false);
    // The dialog ended with "Hold Boot Button and Reset" (accepted).
    bool reset_chosen() const { return reset_chosen_; }

private:
    bool reset_chosen_ = false;
};

} // namespace nimbrel
