#include "frontend/help_viewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace nimbrel {

QString help_contents_page() {
    return QDir(QApplication::applicationDirPath()).absoluteFilePath("../share/doc/q8tools/nimbrel.html");
}

help_viewer::help_viewer(QString contents_page, QWidget* parent)
    : QDialog(parent), contents_page_(std::move(contents_page)) {
    setObjectName("HelpViewer");
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    browser_ = new QTextBrowser(this);
    // Web addresses go to the desktop; the pages' own links stay here.
    browser_->setOpenExternalLinks(true);
    back_ = new QPushButton("Back", this);
    forward_ = new QPushButton("Forward", this);
    auto* contents = new QPushButton("Contents", this);
    for (QPushButton* button : {back_, forward_, contents}) {
        button->setAutoDefault(false);
    }
    back_->setEnabled(false);
    forward_->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(contents);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(browser_, 1);
    layout->addWidget(buttons);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, this, &help_viewer::show_contents);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QString("nimbrel Help") : "nimbrel Help - " + title);
    });
    // Wide enough for the pages' tables, within the screen.
    QSize size(960, 760);
    if (const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    }
    resize(size);
    show_contents();
}

void help_viewer::show_contents() {
    browser_->setSource(QUrl::fromLocalFile(contents_page_));
    browser_->setFocus();
}

} // namespace nimbrel
