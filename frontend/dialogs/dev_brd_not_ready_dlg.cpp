/*
 * Builds one of two forms of the not-ready dialog. With offer_reset it shows one paragraph, a
 * default "Hold Boot Button and Reset" button and Cancel. Without it, it shows an introduction,
 * the hand steps as separate labels, and OK and Cancel. Both forms end through the button box's
 * accepted and rejected signals, so a caller tells the reset choice from a plain OK by reading
 * reset_chosen() after an accepted end.
 */
#include "frontend/dialogs/dev_brd_not_ready_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbrel {

DevBrdNotReadyDlg::DevBrdNotReadyDlg(QWidget* parent, bool offer_reset) : QDialog(parent) {
    setObjectName("DevBrdNotReadyDlg");
    setWindowTitle("Development Board Not Ready");
    // The title bar holds the whole title beside its buttons; a dialog as narrow as its text cut it.
    setMinimumWidth(std::max(420, fontMetrics().horizontalAdvance(windowTitle()) * 3 / 2 + 160));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(this);
    if (offer_reset) {
        auto* text =
            new QLabel("The development board runs its firmware, not its flash monitor. It answers the "
                       "boot-button request, so no button need be pressed: Hold Boot Button and Reset "
                       "holds the board's boot button (generic K 1), resets it (resetemulator) and "
                       "releases the button once the flash monitor runs (generic K 0); then the "
                       "configuration goes on.",
                       this);
        text->setWordWrap(true);
        layout->addWidget(text);
        QPushButton* reset = buttons->addButton("Hold Boot Button and Reset", QDialogButtonBox::AcceptRole);
        reset->setObjectName("HoldBootButtonAndReset");
        reset->setDefault(true);
        // Only this button sets the flag; Cancel and closing the window leave reset_chosen_ false.
        connect(reset, &QPushButton::clicked, this, [this] { reset_chosen_ = true; });
        buttons->addButton(QDialogButtonBox::Cancel);
    } else {
        const char* texts[] = {
            "The development board is not ready for configuration.  Reset it into boot "
            "mode with the following steps, then restart the configuration.",
            "Hold down the yellow reset button.", "Press and release the red reset button.",
            "Wait for the suspend, halt, and run LEDS to begin cycling.", "Release the yellow reset button"};
        for (const char* text : texts) {
            auto* label = new QLabel(text, this);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        // Only this form has OK, and it ends the dialog accepted with reset_chosen_ still false.
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace nimbrel
