// The communication parameters dialog (no menu reaches it): the workspace's serial port.
#pragma once

#include <QDialog>

class QComboBox;
class communication_model;

namespace nimbrel {

class CNimbrelApp;

class communication_parameters_dialog : public QDialog {
public:
    communication_parameters_dialog(const communication_model& communication, QWidget* parent);
    // The port becomes the workspace's port; the baud rate has no control and stays as it is.
    void store(communication_model& communication) const;
    QComboBox* port_box() const { return port_; }

private:
    QComboBox* port_ = nullptr;
};

// Communication parameters (32886).
void run_communication_parameters(CNimbrelApp& app);

} // namespace nimbrel
