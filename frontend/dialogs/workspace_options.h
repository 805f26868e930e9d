// The workspace start-up options: connect on start, load the last workspace and offer the workspace's
// program on connect, kept in the current user's settings as "t" or "f".
#pragma once

#include <QDialog>

class QCheckBox;

namespace nimbrel {

class CNimbrelApp;

class configureworkspaceoptions : public QDialog {
public:
    explicit configureworkspaceoptions(QWidget* parent);

    // Each box is on when its value begins with "t"; a value that cannot be read leaves it off.
    void read_settings();
    // "t" or "f" for each box; failed writes are ignored.
    void write_settings() const;

    QCheckBox* connect_on_start() const { return connect_on_start_; }
    QCheckBox* load_last_workspace() const { return load_last_workspace_; }
    QCheckBox* download_on_connect() const { return download_on_connect_; }
    QCheckBox* ask_on_exit() const { return ask_on_exit_; }

private:
    QCheckBox* connect_on_start_ = nullptr;
    QCheckBox* load_last_workspace_ = nullptr;
    QCheckBox* download_on_connect_ = nullptr;
    QCheckBox* ask_on_exit_ = nullptr;
};

// Options (32888): OK writes every value, Cancel nothing.
void run_workspace_options(CNimbrelApp& app);

} // namespace nimbrel
