// "Development Board Not Ready": how to bring the board up in its flash monitor; OK to test again.
#pragma once

#include <QDialog>

namespace nimbrel {

class DevBrdNotReadyDlg : public QDialog {
public:
    explicit DevBrdNotReadyDlg(QWidget* parent);
};

} // namespace nimbrel
