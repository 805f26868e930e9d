#include "frontend/message_boxes.h"

#include "config/errorclass.h"

#include <QMessageBox>
#include <QString>

namespace nimbrel {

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

void report_error(message_boxes& boxes, const Errorclass& error) {
    boxes.show(message_icon::exclamation, "nimbrel", error.report());
}

} // namespace nimbrel
