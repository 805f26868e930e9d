// The application object of the windowed debugger: start-up in its fixed order (installation and user
// settings, chip database, window kinds, main window, start-up workspace, connect on start) and exit.
#pragma once

#include "config/chip_database.h"
#include "config/installation_settings.h"
#include "config/target_configuration.h"
#include "config/workspace_manager.h"
#include "config/workspace_model.h"
#include "frontend/document.h"
#include "frontend/emulatormodel.h"
#include "frontend/gui_engine_host.h"
#include "frontend/views/debug_session.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QMdiSubWindow;

class target_emulator_equalizer;

namespace nimbrel {

class CMainFrame;
class message_boxes;

struct app_options {
    std::string program_directory; // the folder of the running program (installation settings)
    std::string file_to_open;      // a listing or a workspace (.wsp) named on the command line
    double clock_factor = 1.0;     // engine and simulated board clocks (tests run them faster)
};

class CNimbrelApp : public workspace_manager_host {
public:
    CNimbrelApp(message_boxes& boxes, app_options options);
    ~CNimbrelApp() override;

    // Runs the start-up; false when it failed (the reason was reported) and the program should end.
    bool start_up();
    // Stops the engine threads (the owner 1000 ms, then 10 s each) and drops the window kinds.
    bool exit_instance();

    const document_template* find_template(const std::string& name) const;
    // The templates in the byte-wise order of their names.
    const std::map<std::string, document_template>& templates() const { return templates_; }
    // Asks the template to open a document with that title or path and shows a window of it; null when
    // the template is unknown or the document cannot be opened. A listing that is open already gets its
    // first window activated instead.
    QMdiSubWindow* open_named_window(const std::string& template_name, const std::string& title);
    // Opens the document without looking for an open one (the layout's first view of a document).
    std::shared_ptr<document> open_document(const std::string& template_name, const std::string& path);
    // One more window on an open document; null when the template cannot make a view.
    QMdiSubWindow* create_frame(const std::shared_ptr<document>& shown);
    // The open documents of a template, in the order their first windows were made.
    std::vector<std::shared_ptr<document>> open_documents(const std::string& template_name) const;
    // The frame windows that show the document, in the order they were made.
    std::vector<QMdiSubWindow*> frames_of(const document& shown) const;
    // A window kind replacing the program's own of the same name (tests use their own).
    void add_template(document_template kind);
    // The main window's title and placement restored with a workspace layout before the window was
    // first shown; start-up shows the window with them.
    void set_restored_main_frame(std::string title, const window_placement& placement);

    // The program the board holds, as far as this run knows (it loaded it), and its listing (empty when
    // it has none). Listings of other programs show no program counter and say so in their titles.
    void set_loaded_program(std::string program, std::string listing);
    void clear_loaded_program() { set_loaded_program({}, {}); }
    const std::string& loaded_program() const { return loaded_program_; }
    // Whether the path names the listing of the program on the board.
    bool holds_listing(const std::string& path) const;

    // "nimbrel - <workspace file> - <chip>" and " - <active window title>" when there is one.
    std::string frame_title(const std::string& active_window_title) const;

    emulatormodel& model() { return model_; }
    // Disabled breakpoints and watches, kept with the workspace.
    debug_session& session() { return session_; }
    gui_engine_host& host() { return host_; }
    workspacemodel& workspace() { return workspace_; }
    tvusb_dbmodel& database() { return database_; }
    workspace_manager* workspaces() { return workspace_manager_.get(); }
    target_emulator_equalizer* equalizer() { return equalizer_.get(); }
    CMainFrame* main_frame() { return frame_.get(); }
    message_boxes& boxes() { return boxes_; }
    const installation_settings& settings() const { return settings_; }
    const user_settings& user() const { return user_; }
    const std::string& help_file_path() const { return help_file_path_; }
    const std::string& program_directory() const { return options_.program_directory; }
    // Whether this start found no settings of the user's yet (a fresh profile).
    bool first_start() const { return first_start_; }

    // --- workspace_manager_host
    std::optional<std::string> ask_workspace_file(bool for_saving) override;
    bool read_layout(StrategyTVR& file) override;
    void report_invalid_workspace(const std::string& text) override;
    void report_workspace_problem(const std::string& text) override;
    void close_document_windows() override;
    void apply_layout(StrategyTVR& file) override;
    void write_layout(ptree_text_document& document) override;
    bool ask_yes_no(const std::string& question) override;
    void recent_list_changed(const recent_workspace_list& list) override;
    void quit() override;

private:
    // Keeps the target configuration and the memory areas on the workspace's chip.
    class chip_follower : public cldb::simple_observer {
    public:
        explicit chip_follower(CNimbrelApp& app) : app_(app) {}
        void update(cldb::simple_subject*) override { app_.follow_chip(); }

    private:
        CNimbrelApp& app_;
    };

    void follow_chip();
    void create_templates();
    void show_main_frame();

    message_boxes& boxes_;
    app_options options_;
    std::string help_file_path_;
    installation_settings settings_;
    user_settings user_;
    target_configuration target_configuration_;
    gui_engine_host host_;
    emulatormodel model_;
    debug_session session_;
    workspacemodel workspace_;
    tvusb_dbmodel database_;
    std::map<std::string, document_template> templates_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<target_emulator_equalizer> equalizer_;
    std::unique_ptr<workspace_manager> workspace_manager_;
    struct restored_main_frame {
        std::string title;
        window_placement placement;
    };
    std::optional<restored_main_frame> restored_main_frame_;
    std::string loaded_program_;
    std::string loaded_listing_;
    bool first_start_ = false;
    chip_follower chip_follower_{*this};
};

} // namespace nimbrel
