/*
 * Carries out the workspace commands, calling the host for every dialog, question and layout step
 * and the workspace model for the workspace part of the file. Opening checks the file's layout
 * before closing any window, and only then loads the model and applies the layout. Each path that
 * opens, or is saved under a new name, goes through make_current, which records it, adds it to the
 * recent list and tells the host. When the user refuses the default workspace, quit_requested_ is
 * set, and start_up reads it to try nothing further.
 */
#include "config/workspace_manager.h"

#include "config/workspace_model.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

workspace_manager::workspace_manager(workspacemodel& model, const tvusb_dbmodel& database,
                                     std::string default_workspace_path, workspace_manager_host& host)
    : model_(model), database_(database), default_path_(std::move(default_workspace_path)), host_(host) {
    recent_.set_default_workspace(default_path_);
}

std::string workspace_manager::open_failure_question(const std::string& path) {
    return " An error occured opening workspace " + path +
           "\n do you wish to open the default workspace?\n No will quit the program";
}

std::string workspace_manager::with_workspace_extension(const std::string& path) {
    const std::string extension = ".wsp";
    // The size check keeps substr from starting before the string. For example, "Board.WSP" lowers
    // to ".wsp" and is kept as it is, while "board" becomes "board.wsp".
    if (path.size() >= extension.size()) {
        std::string ending = path.substr(path.size() - extension.size());
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ending == extension) {
            return path;
        }
    }
    return path + extension;
}

void workspace_manager::make_current(const std::string& path) {
    current_path_ = path;
    recent_.add(path);
    host_.recent_list_changed(recent_);
}

bool workspace_manager::open_workspace(const std::string& requested, bool interactive) {
    std::string path = requested;
    if (path.empty()) {
        // Cancelling the dialog gives no value, so the default workspace is taken.
        path = host_.ask_workspace_file(false).value_or(default_path_);
    }

    try {
        StrategyTVR file(path);
        // The file is dropped from the recent list so it is not offered again; no window has
        // closed yet, so what is shown stays as it was.
        if (!file.file_was_read() || !host_.read_layout(file)) {
            if (interactive) {
                host_.report_invalid_workspace(invalid_workspace_text);
            }
            recent_.remove(path);
            host_.recent_list_changed(recent_);
            return false;
        }
        host_.close_document_windows();
        // A throw here reaches the catch below after the windows are already closed.
        model_.open(path, database_);
        host_.apply_layout(file);
        make_current(path);
        return true;
    } catch (...) {
        // The default workspace is the last resort: its own failure asks nothing more.
        if (path == default_path_) {
            return false;
        }
        if (host_.ask_yes_no(open_failure_question(path))) {
            // This call's result is not passed on; the method still returns false, because path
            // itself did not open.
            open_workspace(default_path_, false);
        } else {
            // Lets start_up tell a refused fallback from an ordinary failure.
            quit_requested_ = true;
            host_.quit();
        }
        return false;
    }
}

bool workspace_manager::save_workspace(const std::string& requested, bool reopen) {
    std::string path = requested;
    if (save_needs_new_name(path, default_path_)) {
        const std::optional<std::string> chosen = host_.ask_workspace_file(true);
        if (!chosen || chosen->empty()) {
            return false;
        }
        // The extension is added before comparing with the default path, so a name typed without
        // ".wsp" is still caught.
        path = with_workspace_extension(*chosen);
        // The default workspace is never overwritten from here.
        if (path == default_path_) {
            return false;
        }
    }
    // A thrown Errorclass leaves here before the current path or the recent list changes.
    save_workspace_file(path, model_,
                        [this](ptree_text_document& document) { host_.write_layout(document); });
    // Saving under the current path leaves the recent list as it is.
    if (path != current_path_) {
        make_current(path);
    }
    if (reopen) {
        open_workspace(path, false);
    }
    return true;
}

void workspace_manager::close_workspace() {
    host_.close_document_windows();
    current_path_.clear();
}

bool workspace_manager::open_recent_workspace(size_t n) {
    // An index with no entry gives an empty path, which is refused here; otherwise open_workspace
    // would show the file dialog.
    const std::string path = recent_.entry(n);
    if (path.empty()) {
        return false;
    }
    return open_workspace(path, true);
}

void workspace_manager::start_up(bool load_last_workspace) {
    if (!load_last_workspace) {
        open_workspace({}, true);
        return;
    }
    if (recent_.entries().empty()) {
        open_workspace(default_path_, true);
        return;
    }
    const std::string last = recent_.entry(0);
    std::error_code error;
    // The error_code overload does not throw; a path whose state cannot be read counts as missing.
    // The default path is exempt, since open_workspace handles its failure itself.
    if (last != default_path_ && !std::filesystem::exists(last, error)) {
        // A workspace deleted or moved since the last run: the user learns which, and works on.
        recent_.remove(last);
        host_.recent_list_changed(recent_);
        host_.report_workspace_problem("The last workspace " + last +
                                       " was not found: the default workspace is opened instead.");
        open_workspace(default_path_, true);
        return;
    }
    // Without any workspace the window has no chip at all; the default one is better than none.
    if (!open_workspace(last, true) && current_path_.empty() && !quit_requested_ && last != default_path_) {
        open_workspace(default_path_, true);
    }
}
