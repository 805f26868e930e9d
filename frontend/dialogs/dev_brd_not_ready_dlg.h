// "Development Board Not Ready": how to bring the board up in its flash monitor; OK to test again. A
// board that answers the boot-button request (the simulated board, q8board on the network) is offered
// a reset with its boot button held instead of the steps with the physical buttons.
#pragma once

#include <QDialog>

namespace nimbrel {

class DevBrdNotReadyDlg : public QDialog {
public:
    // `offer_reset`: the board answers the boot-button request.
    DevBrdNotReadyDlg(QWidget* parent, bool offer_reset = false);
    // The dialog ended with "Hold Boot Button and Reset" (accepted).
    bool reset_chosen() const { return reset_chosen_; }

private:
    bool reset_chosen_ = false;
};

} // namespace nimbrel
