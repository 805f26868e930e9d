/*
 * Locates and reads the installation settings (database file, bin folder and database folder) and
 * reads and writes the user's own settings, all through QSettings. find_installation_settings
 * tries a file named by an environment variable, then a settings file beside the program, then the
 * system-scope settings; the first complete source wins, and when none is found it throws
 * Errorclass not_installed. read_file checks a file's type, readability and size before
 * read_values parses it, and relative folders are taken inside the settings file's folder. The
 * user settings are three flags stored as "t" or "f" text in the program's group.
 */
#include "config/installation_settings.h"

#include "config/errorclass.h"

#include "config/file_limits.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <utility>

namespace {

// Every failed search for a complete installation ends here, with an empty message.
[[noreturn]] void not_installed() {
    throw Errorclass(error_code::not_installed, "");
}

// Folders carry a trailing "/" so file names can be appended directly; an empty folder becomes
// "/".
std::string with_separator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A relative folder is taken inside base (when given); the result ends with "/".
std::string resolved_folder(const QString& value, const QString& base) {
    QString folder = value;
    // With no base, as for the system-scope settings, a relative folder stays as written; with
    // base "/opt/x", the value "db" becomes "/opt/x/db/".
    if (!base.isEmpty() && QDir::isRelativePath(folder))
        folder = QDir::cleanPath(QDir(base).filePath(folder));
    return with_separator(folder.toStdString());
}

// Reads the three values of the group; base is the folder relative settings are taken in.
bool read_values(QSettings& settings, const QString& base, installation_settings& result) {
    // Settings that failed to load or parse count as absent.
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(settings_group);
    // All three keys must be present, even if empty, and the group is closed before the early
    // return so the settings object is back at its top level.
    const bool complete = settings.contains("database_filename") && settings.contains("bin_directory") &&
                          settings.contains("database_directory");
    if (!complete) {
        settings.endGroup();
        return false;
    }
    const QString database_filename = settings.value("database_filename").toString();
    const QString bin_directory = settings.value("bin_directory").toString();
    const QString database_directory = settings.value("database_directory").toString();
    settings.endGroup();

    result.database_directory = resolved_folder(database_directory, base);
    // An empty bin folder falls back to the process's current folder, not to base.
    result.bin_directory = bin_directory.isEmpty() ? with_separator(QDir::currentPath().toStdString())
                                                   : resolved_folder(bin_directory, base);
    // An empty name gets the default name; a relative name goes inside the database folder, so
    // "a.db" with "/opt/x/db/" gives "/opt/x/db/a.db", while an absolute name is kept as it is.
    const std::string name = database_filename.isEmpty() ? "vizezo.zu" : database_filename.toStdString();
    result.database_filename =
        QDir::isRelativePath(QString::fromStdString(name)) ? result.database_directory + name : name;
    return true;
}

bool read_file(const QString& file_name, installation_settings& result) {
    const QFileInfo info(file_name);
    // A non-empty problem text from file_limits rejects the file, as does a missing or unreadable
    // file.
    if (!info.isFile() || !info.isReadable() ||
        !file_limits::problem(file_name.toStdString(), file_limits::settings_bytes).empty())
        return false;
    QSettings settings(file_name, QSettings::IniFormat);
    if (!read_values(settings, info.absolutePath(), result))
        return false;
    // The source is recorded only after all values were read.
    result.source = info.absoluteFilePath().toStdString();
    return true;
}

} // namespace

installation_settings read_installation_settings_file(const std::string& file_name) {
    installation_settings result;
    if (!read_file(QString::fromStdString(file_name), result))
        not_installed();
    return result;
}

installation_settings find_installation_settings(const std::string& program_directory) {
    installation_settings result;
    // When the variable is set and non-empty it is the only source tried: a failure there throws
    // instead of falling through to the other sources.
    if (const char* named = std::getenv(installation_settings_variable); named && *named)
        return read_installation_settings_file(named);
    if (!program_directory.empty()) {
        const QString beside =
            QDir(QString::fromStdString(program_directory)).filePath(installation_settings_relative_path);
        if (read_file(QDir::cleanPath(beside), result))
            return result;
    }
    // Last resort: the system-scope settings, whose own file name is recorded as the source.
    QSettings system(QSettings::SystemScope, settings_organisation, settings_application);
    if (read_values(system, {}, result)) {
        result.source = system.fileName().toStdString();
        return result;
    }
    not_installed();
}

user_settings read_user_settings() {
    // A missing setting reads as empty text.
    const std::string load_last = read_user_setting(load_last_workspace_setting).value_or("");
    const std::string connect = read_user_setting(connect_on_start_setting).value_or("");
    const std::string download = read_user_setting(download_on_connect_setting).value_or("");
    user_settings result;
    // The defaults differ: loading the last workspace and downloading are on unless the text
    // starts with 'f', while connecting is off unless it starts with 't'; empty text gives on,
    // off, on.
    result.load_last_workspace = !load_last.starts_with('f');
    result.connect_on_start = connect.starts_with('t');
    result.download_on_connect = !download.starts_with('f');
    return result;
}

bool write_missing_user_settings() {
    const user_settings effective = read_user_settings();
    const std::pair<const char*, bool> values[] = {
        {load_last_workspace_setting, effective.load_last_workspace},
        {connect_on_start_setting, effective.connect_on_start},
        {download_on_connect_setting, effective.download_on_connect},
    };
    bool written = true;
    for (const auto& [name, on] : values) {
        // Only absent settings are written, so existing values, even unusual text, are left alone
        // and the defaults become explicit.
        if (!read_user_setting(name)) {
            // The write comes before && so it still runs after an earlier failure; the result is
            // false if any write failed.
            written = write_user_setting(name, on ? "t" : "f") && written;
        }
    }
    return written;
}

std::optional<std::string> read_user_setting(const std::string& name) {
    // Each call opens its own QSettings object, so it sees values written by earlier calls.
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(settings_group);
    const QVariant value = settings.value(QString::fromStdString(name));
    settings.endGroup();
    // An invalid value means the key is absent, which keeps a missing setting apart from an empty
    // one.
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool write_user_setting(const std::string& name, const std::string& value) {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    if (!settings.isWritable() || settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(settings_group);
    settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
    settings.endGroup();
    // Syncing forces the write out so the status below reflects write errors.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
