#include "frontend/dialogs/dev_brd_not_ready_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbrel {

DevBrdNotReadyDlg::DevBrdNotReadyDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("DevBrdNotReadyDlg");
    setWindowTitle("Development Board Not Ready");
    auto* layout = new QVBoxLayout(this);
    const char* texts[] = {"The development board is not ready for configuration.  Reset it into boot mode "
                           "with the following steps, then restart the configuration.",
                           "Hold down the yellow reset button.", "Press and release the red reset button.",
                           "Wait for the suspend, halt, and run LEDS to begin cycling.",
                           "Release the yellow reset button"};
    for (const char* text : texts) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace nimbrel
