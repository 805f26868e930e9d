#include "frontend/message_boxes.h"

#include "config/errorclass.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QTreeView>

namespace nimbrel {

int message_boxes::run_dialog(QDialog& dialog) {
    return dialog.exec();
}

void message_boxes::open_dialog(QDialog& dialog) {
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void qt_message_boxes::show(message_icon icon, const std::string& caption, const std::string& text) {
    QMessageBox::Icon qt_icon = QMessageBox::Information;
    if (icon == message_icon::exclamation) {
        qt_icon = QMessageBox::Warning;
    } else if (icon == message_icon::stop) {
        qt_icon = QMessageBox::Critical;
    }
    QMessageBox box(qt_icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    parent_);
    box.exec();
}

bool qt_message_boxes::ask_yes_no(const std::string& caption, const std::string& question) {
    return QMessageBox::question(parent_, QString::fromStdString(caption), QString::fromStdString(question),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// The chooser at a size that shows its name, size, type and date columns whole (Qt's own is too narrow
// for them), within the screen.
std::optional<std::string> run_file_dialog(QWidget* parent, const std::string& caption,
                                           const std::string& filter, const std::string& folder,
                                           bool for_saving) {
    QFileDialog dialog(parent, QString::fromStdString(caption), QString::fromStdString(folder),
                       QString::fromStdString(filter));
    dialog.setAcceptMode(for_saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(for_saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QFontMetrics metrics(dialog.font());
    QSize wanted(120 * metrics.averageCharWidth(), 30 * metrics.lineSpacing());
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    dialog.resize(wanted.expandedTo(dialog.sizeHint()));
    // Qt's own chooser (no desktop one): the size, type and date columns as wide as their contents, the
    // name taking the rest.
    if (auto* details = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString name = dialog.selectedFiles().front();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

} // namespace

std::optional<std::string> message_boxes::ask_file_in(const std::string& caption, const std::string& filter,
                                                      const std::string&) {
    return ask_file(caption, filter, false);
}

std::optional<std::string> qt_message_boxes::ask_file(const std::string& caption, const std::string& filter,
                                                      bool for_saving) {
    return run_file_dialog(parent_, caption, filter, std::string(), for_saving);
}

std::optional<std::string> qt_message_boxes::ask_file_in(const std::string& caption,
                                                         const std::string& filter,
                                                         const std::string& folder) {
    return run_file_dialog(parent_, caption, filter, folder, false);
}

void report_error(message_boxes& boxes, const Errorclass& error) {
    boxes.show(message_icon::exclamation, "nimbrel", error.report());
}

} // namespace nimbrel
