#include "frontend/listing/recent_listings.h"

#include "config/installation_settings.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include <algorithm>

namespace nimbrel {

namespace {

const char* const list_group = "Recent File List";

void write_list(const std::vector<std::string>& entries) {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    settings.beginGroup(list_group);
    for (std::size_t n = 1; n <= recent_listing_capacity; ++n) {
        QString key = QString("File%1").arg(n);
        if (n <= entries.size()) {
            settings.setValue(key, QString::fromStdString(entries[n - 1]));
        } else {
            settings.remove(key);
        }
    }
}

} // namespace

std::vector<std::string> recent_listings() {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    settings.beginGroup(settings_group);
    settings.beginGroup(list_group);
    std::vector<std::string> entries;
    for (std::size_t n = 1; n <= recent_listing_capacity; ++n) {
        std::string path = settings.value(QString("File%1").arg(n)).toString().toStdString();
        if (!path.empty() && std::find(entries.begin(), entries.end(), path) == entries.end()) {
            entries.push_back(path);
        }
    }
    return entries;
}

void remember_listing(const std::string& path) {
    std::string absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    std::vector<std::string> entries = recent_listings();
    std::erase(entries, absolute);
    entries.insert(entries.begin(), absolute);
    if (entries.size() > recent_listing_capacity) {
        entries.resize(recent_listing_capacity);
    }
    write_list(entries);
}

void forget_listing(const std::string& path) {
    std::vector<std::string> entries = recent_listings();
    std::erase(entries, path);
    std::erase(entries, QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString());
    write_list(entries);
}

void show_recent_listings(QMenu& menu, QAction& placeholder,
                          const std::function<void(const std::string&)>& open) {
    for (QAction* old : menu.actions()) {
        if (old->property("recent_listing").isValid()) {
            menu.removeAction(old);
            old->deleteLater();
        }
    }
    std::vector<std::string> entries = recent_listings();
    placeholder.setVisible(!entries.empty());
    if (entries.empty()) {
        return;
    }
    placeholder.setText(QString("&1 %1").arg(QString::fromStdString(entries.front())));
    QList<QAction*> all = menu.actions();
    int position = static_cast<int>(all.indexOf(&placeholder));
    QAction* before = position >= 0 && position + 1 < all.size() ? all[position + 1] : nullptr;
    for (std::size_t n = 1; n < entries.size(); ++n) {
        // Only the first nine get a digit key: "&10" would take "1" from the first entry.
        QString label =
            QString(n + 1 <= 9 ? "&%1 %2" : "%1 %2").arg(n + 1).arg(QString::fromStdString(entries[n]));
        auto* item = new QAction(label, &menu);
        item->setProperty("recent_listing", QString::fromStdString(entries[n]));
        item->setStatusTip(placeholder.statusTip());
        QObject::connect(item, &QAction::triggered, &menu, [open, path = entries[n]] { open(path); });
        menu.insertAction(before, item);
    }
}

bool open_listing_file(CNimbrelApp& app, const std::string& path) {
    if (app.open_named_window("text_template", path)) {
        return true;
    }
    app.boxes().show(message_icon::exclamation, "nimbrel", "Unable to open '" + path + "'.");
    forget_listing(path);
    return false;
}

} // namespace nimbrel
