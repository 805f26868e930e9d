// Where the installation lies: the chip database file, the bin folder and the database folder, read
// from an installation settings file or the system-wide settings; plus the user's start-up settings.
#pragma once

#include <optional>
#include <string>

struct installation_settings {
    std::string database_filename;  // a full path (a relative setting is taken inside the database folder)
    std::string bin_directory;      // ends with "/"
    std::string database_directory; // ends with "/"
    std::string source;             // the settings file or scope the values came from

    // The default workspace: the database folder followed by "DEFAULT.wsp".
    std::string default_workspace_path() const { return database_directory + "DEFAULT.wsp"; }
};

// The settings keys' organisation, application and group.
inline constexpr const char* settings_organisation = "Tarvane Rorurirevaver";
inline constexpr const char* settings_application = "tarvane xr5207 debugger";
inline constexpr const char* settings_group = "1.00.00";
// The installation settings file, relative to the folder of the running program.
inline constexpr const char* installation_settings_relative_path = "../share/q8tools/installation.ini";
// An environment variable naming an installation settings file to use instead (tests, moved installs).
inline constexpr const char* installation_settings_variable = "Q8_INSTALLATION_SETTINGS";

// Looks in order at: the file named by Q8_INSTALLATION_SETTINGS; the file beside the program
// (<program folder>/../share/q8tools/installation.ini); the system-wide settings. Relative folders in
// a settings file are taken relative to that file's folder. Throws Errorclass 24834 with an empty
// message when none of them holds the three values.
installation_settings find_installation_settings(const std::string& program_directory);

// Reads one installation settings file; throws Errorclass 24834 when it lacks a value or is unreadable.
installation_settings read_installation_settings_file(const std::string& file_name);

// The current user's start-up settings.
struct user_settings {
    bool load_last_workspace = true; // off when the value starts with "f"
    bool connect_on_start = false;   // on when the value starts with "t"
    bool download_on_connect = true; // off when the value starts with "f"
};
// The names of the values.
inline constexpr const char* load_last_workspace_setting = "LoadLastWorkspace";
inline constexpr const char* connect_on_start_setting = "ConnectOnStart";
inline constexpr const char* download_on_connect_setting = "DownloadOnConnect";
user_settings read_user_settings();
// Writes the value of each setting that is not set yet, as "t" or "f" for what is in effect, so that the
// options dialog (which shows a missing value as off) shows what is in effect; false when a write failed.
bool write_missing_user_settings();
// One current-user value of the settings group ("LoadLastWorkspace", "ConnectOnStart"); nothing when it
// is not set or cannot be read.
std::optional<std::string> read_user_setting(const std::string& name);
// Writes one current-user value; false when the user settings cannot be written.
bool write_user_setting(const std::string& name, const std::string& value);
