// The command dialog: one line of the engine's command language sent as a batch, with a history of the
// lines sent that lasts for the program's run.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;
class message_boxes;

class SendCommand : public QDialog {
public:
    SendCommand(emulatormodel& model, message_boxes& boxes, QWidget* parent);

    // Fills the list from the history before each run; the text is the most recent entry.
    void prepare();
    // "Do it": an empty text does nothing; otherwise the text goes to the head of the history (even when
    // it is there already) and to the engine.
    void do_it();

    QComboBox* command_box() const { return command_; }
    QPushButton* do_it_button() const { return do_it_; }
    // Most recent first.
    const std::vector<std::string>& history() const { return history_; }

private:
    emulatormodel& model_;
    message_boxes& boxes_;
    QComboBox* command_ = nullptr;
    QPushButton* do_it_ = nullptr;
    std::vector<std::string> history_;
};

// Command (33010): the main window keeps one dialog, so the history lasts until it is destroyed.
void run_send_command(CNimbrelApp& app);

} // namespace nimbrel
