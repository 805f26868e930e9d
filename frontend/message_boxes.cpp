#include "frontend/message_boxes.h"

#include "config/errorclass.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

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

std::optional<std::string> qt_message_boxes::ask_file(const std::string& caption, const std::string& filter,
                                                      bool for_saving) {
    QString name = for_saving ? QFileDialog::getSaveFileName(parent_, QString::fromStdString(caption),
                                                             QString(), QString::fromStdString(filter))
                              : QFileDialog::getOpenFileName(parent_, QString::fromStdString(caption),
                                                             QString(), QString::fromStdString(filter));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name.toStdString();
}

void report_error(message_boxes& boxes, const Errorclass& error) {
    boxes.show(message_icon::exclamation, "nimbrel", error.report());
}

} // namespace nimbrel
