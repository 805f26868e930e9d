// Customize: which of the main window's tool bars are shown.
#pragma once

#include <QDialog>

#include <vector>

class QCheckBox;
class QMainWindow;
class QToolBar;

namespace nimbrel {

class CNimbrelApp;

class customize_dialog : public QDialog {
public:
    // One box per tool bar of the window, on for the bars shown now.
    explicit customize_dialog(QMainWindow& window);
    // Shows the bars whose boxes are on and hides the others.
    void apply() const;
    const std::vector<std::pair<QToolBar*, QCheckBox*>>& bars() const { return bars_; }

private:
    std::vector<std::pair<QToolBar*, QCheckBox*>> bars_;
};

// Customize (32820).
void run_customize(CNimbrelApp& app);

} // namespace nimbrel
