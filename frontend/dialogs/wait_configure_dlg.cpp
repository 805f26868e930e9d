#include "frontend/dialogs/wait_configure_dlg.h"

#include "engine/memory_map.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbrel {

WaitConfigureDlg::WaitConfigureDlg(const cldb::memory_map& record, const QString& text, QWidget* parent)
    : QDialog(parent), record_(record) {
    setObjectName("WaitConfigureDlg");
    setWindowTitle("Configuring Development Board");
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(text, this);
    progress_ = new QProgressBar(this);
    auto* warning = new QLabel("Halting the development board configuration process will damage the software "
                               "being installed on the board.  Please allow this download to complete.",
                               this);
    warning->setWordWrap(true);
    layout->addWidget(text_);
    layout->addWidget(progress_);
    layout->addWidget(warning);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

QString WaitConfigureDlg::text() const {
    return text_->text();
}

void WaitConfigureDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    timer_->start(tick_ms);
}

void WaitConfigureDlg::tick() {
    int value = std::min<int>(record_.flash_progress, 100);
    progress_->setValue(value);
    highest_ = std::max(highest_, value);
    if (record_.flash_busy != 0) {
        timer_->stop();
        accept();
    }
}

} // namespace nimbrel
