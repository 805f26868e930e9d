// The workspace commands without their windows: open (with the fallback to the default workspace),
// save, close, the recent-workspace list and start-up. Dialogs, questions and the window layout are
// reached through a small host interface that the front end implements.
#pragma once

#include "config/recent_workspaces.h"
#include "config/strategy_tvr.h"

#include <optional>
#include <string>

class tvusb_dbmodel;
class workspacemodel;

class workspace_manager_host {
public:
    virtual ~workspace_manager_host() = default;
    // The workspace-file dialog; nothing when the user cancels.
    virtual std::optional<std::string> ask_workspace_file(bool for_saving) = 0;
    // Reads the layout from the file's document; false when the workspace is not valid.
    virtual bool read_layout(StrategyTVR& file) = 0;
    // "Invalid workspace. Operation has been cancelled."
    virtual void report_invalid_workspace(const std::string& text) = 0;
    // Any other word about the workspaces for the user (a last workspace that vanished).
    virtual void report_workspace_problem(const std::string& text) { report_invalid_workspace(text); }
    virtual void close_document_windows() = 0;
    virtual void apply_layout(StrategyTVR& file) = 0;
    // Writes the layout section into the document before the workspace part is merged.
    virtual void write_layout(ptree_text_document& document) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask_yes_no(const std::string& question) = 0;
    // Ends the program (the quit message to the main window).
    virtual void quit() = 0;
    virtual void recent_list_changed(const recent_workspace_list& /*list*/) {}
};

class workspace_manager {
public:
    workspace_manager(workspacemodel& model, const tvusb_dbmodel& database,
                      std::string default_workspace_path, workspace_manager_host& host);

    // Opens the workspace at path (asking when path is empty; cancel takes the default workspace).
    // A failure offers the default workspace; answering No quits. Returns whether path opened.
    bool open_workspace(const std::string& path, bool interactive);
    // Saves to path (asking for a name when path is empty or the default workspace; a chosen name gets
    // ".wsp" unless it ends so); false when the user cancels. Write failures throw Errorclass and leave
    // the old file as it was.
    bool save_workspace(const std::string& path, bool reopen);
    void close_workspace();
    bool open_recent_workspace(size_t n);
    // Opens the start-up workspace: the most recent one, the default one, or the one the user picks.
    // When the most recent one is gone or cannot be opened, the default workspace opens instead (a
    // missing file is named to the user and leaves the recent list).
    void start_up(bool load_last_workspace);
    // A chosen workspace file name with ".wsp" (in any case) at its end.
    static std::string with_workspace_extension(const std::string& path);

    const std::string& current_workspace_path() const { return current_path_; }
    const std::string& default_workspace_path() const { return default_path_; }
    recent_workspace_list& recent() { return recent_; }

    static constexpr const char* invalid_workspace_text = "Invalid workspace. Operation has been cancelled.";
    static std::string open_failure_question(const std::string& path);

private:
    void make_current(const std::string& path);

    workspacemodel& model_;
    const tvusb_dbmodel& database_;
    std::string default_path_;
    workspace_manager_host& host_;
    std::string current_path_;
    recent_workspace_list recent_;
    bool quit_requested_ = false;
};
