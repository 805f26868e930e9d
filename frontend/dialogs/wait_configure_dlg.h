// "Configuring Development Board": follows a flash write through the engine's progress notifications
// (pages written of pages to write, the time left) and ends when the installation says so. Cancel,
// Escape and the close button ask the engine to stop between pages; the dialog stays until it has.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cldb {
class memory_map;
}

namespace nimbrel {

class WaitConfigureDlg : public QDialog {
    Q_OBJECT
public:
    WaitConfigureDlg(cldb::memory_map& record, const QString& text, QWidget* parent);

    // Takes the record's page counts (on the engine's progress notification).
    void follow();
    // The write has ended: the dialog closes with OK.
    void finish();
    // Asks the engine to stop before the next page.
    void cancel();

    QProgressBar* progress() const { return progress_; }
    QString text() const;
    // "12 of 52 pages written, about 8 s left"
    QString pages_text() const;
    QPushButton* cancel_button() const { return cancel_; }
    bool cancel_asked() const { return cancel_asked_; }
    // The highest value the bar showed.
    int highest_value() const { return highest_; }

protected:
    void reject() override { cancel(); }

private:
    cldb::memory_map& record_;
    QLabel* text_ = nullptr;
    QLabel* pages_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QElapsedTimer started_;
    int highest_ = 0;
    bool cancel_asked_ = false;
    bool finished_ = false;
};

} // namespace nimbrel
