// The main window: MDI area, the tool bars "File", "Debug" and "Default", the menus built from the
// command table, the status bar panes and the output window; it routes every command.
#pragma once

#include "frontend/read_demand.h"

#include <QMainWindow>

#include <map>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

namespace nimbrel {

// The tool-bar glyphs the program draws itself (in the palette's colours).
enum class glyph { run, stop, step, download, reset, connect };

class CNimbrelApp;
class output_window;
class lost_line_watch;
struct command_entry;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CNimbrelApp& app);
    ~CMainFrame() override;

    // Carries out the command (errors are reported in message boxes); false for an unknown number or a
    // command that is disabled now.
    bool run_command(int id);
    // Whether menus and tool bars offer the command now.
    bool command_enabled(int id) const;
    QAction* action(int id) const;
    QToolBar* tool_bar(const QString& name) const;
    // The status bar pane texts, left to right: message, connection, run state (RUNNING or STOPPED and
    // why), STATUS, PC, A, X, C, Z, DSP, PSP, and the instructions stepped (and cycles on SIM).
    QString pane_text(int pane) const;
    output_window* output() const { return output_; }
    // File > Save Output: the Debug window's lines into a file the user names.
    void save_debug_output();
    QMdiArea* mdi_area() const { return mdi_; }

    // The idle update: enable states and status bar panes.
    void update_command_ui();
    void update_status_panes();
    void update_frame_title();
    void close_child_windows();

    // Number of times a command ended up in each effect's handler (tests check the routing).
    int routed_count(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void create_actions();
    void create_menus();
    void create_tool_bars();
    void create_status_bar();
    void draw_glyph_icons();
    void carry_out(const command_entry& entry);
    void show_about();
    void show_help();
    void open_listing();
    void follow_pc_in_disassembly();
    void choose_program_file();
    void open_recent_workspace(int id);
    // The Window menu ends with the open windows, the active one checked; choosing one activates it.
    void list_open_windows(QMenu& menu);

    CNimbrelApp& app_;
    QMdiArea* mdi_;
    output_window* output_;
    std::map<int, QAction*> actions_;
    std::map<int, int> routed_;
    std::vector<QLabel*> panes_;
    // The status bar shows the registers: they are read after every stop.
    read_claim status_bar_claim_;
    std::vector<QAction*> window_list_;
    // Start Firmware (Tools menu and status bar), offered while the board is in its flash monitor.
    QAction* start_firmware_ = nullptr;
    QToolButton* start_firmware_button_ = nullptr;
    QTimer* idle_timer_;
    lost_line_watch* lost_line_;
    bool closing_ = false;
};

} // namespace nimbrel
