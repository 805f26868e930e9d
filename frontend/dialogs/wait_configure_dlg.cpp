#include "frontend/dialogs/wait_configure_dlg.h"

#include "engine/memory_map.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbrel {

WaitConfigureDlg::WaitConfigureDlg(cldb::memory_map& record, const QString& text, QWidget* parent)
    : QDialog(parent), record_(record) {
    setObjectName("WaitConfigureDlg");
    setWindowTitle("Configuring Development Board");
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(text, this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    pages_ = new QLabel("Waiting for the board...", this);
    pages_->setObjectName("pages");
    auto* warning =
        new QLabel("Cancel stops the write between two pages: the board stays in its flash monitor "
                   "and the module being written is not valid until it is written again.",
                   this);
    warning->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    layout->addWidget(text_);
    layout->addWidget(progress_);
    layout->addWidget(pages_);
    layout->addWidget(warning);
    layout->addWidget(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    setMinimumWidth(420);
    started_.start();
}

QString WaitConfigureDlg::text() const {
    return text_->text();
}

QString WaitConfigureDlg::pages_text() const {
    return pages_->text();
}

void WaitConfigureDlg::follow() {
    const std::uint32_t total = record_.flash_pages_total;
    const std::uint32_t done = std::min<std::uint32_t>(record_.flash_pages_done, total);
    if (total == 0) {
        return;
    }
    const int value = static_cast<int>(std::uint64_t{done} * 100 / total);
    progress_->setValue(value);
    highest_ = std::max(highest_, value);
    QString text = QString("%1 of %2 pages written").arg(done).arg(total);
    if (done > 0 && done < total) {
        const double left_ms = static_cast<double>(started_.elapsed()) * (total - done) / done;
        text += QString(", about %1 s left").arg(static_cast<qint64>(left_ms / 1000.0 + 0.5));
    }
    if (cancel_asked_) {
        text += " - stopping after this page";
    }
    pages_->setText(text);
}

void WaitConfigureDlg::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    follow();
    QDialog::accept();
}

void WaitConfigureDlg::cancel() {
    if (finished_ || cancel_asked_) {
        return;
    }
    cancel_asked_ = true;
    record_.flash_cancel = 1;
    cancel_->setEnabled(false);
    cancel_->setText("Stopping...");
    follow();
}

} // namespace nimbrel
