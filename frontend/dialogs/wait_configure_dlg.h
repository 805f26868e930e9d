// "Configuring Development Board": follows an installation through the shared record's flash progress
// byte and ends when the engine sets the flash busy flag. No buttons; Escape ends it early.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace cldb {
class memory_map;
}

namespace nimbrel {

class WaitConfigureDlg : public QDialog {
public:
    static constexpr int tick_ms = 250;

    WaitConfigureDlg(const cldb::memory_map& record, const QString& text, QWidget* parent);

    // One timer tick: the bar takes the progress byte; a set busy flag ends the dialog with OK.
    void tick();

    QProgressBar* progress() const { return progress_; }
    QString text() const;
    // The highest value the bar showed.
    int highest_value() const { return highest_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const cldb::memory_map& record_;
    QLabel* text_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* timer_ = nullptr;
    int highest_ = 0;
};

} // namespace nimbrel
