#include "frontend/lost_line.h"

#include "config/errorclass.h"
#include "config/workspace_model.h"
#include "frontend/cldbthread.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QStatusBar>

#include <filesystem>

namespace nimbrel {

// Short enough for the status bar's message pane beside the other panes.
const QString lost_line_watch::refusal_text = "Line to the board lost: Debug > Reconnect";
const QString lost_line_watch::pane_text = "LINE LOST";

lost_line_watch::lost_line_watch(CNimbrelApp& app, QObject* parent) : QObject(parent), app_(app) {
    connect(&app_.model(), &emulatormodel::line_lost_notice, this, &lost_line_watch::lost);
}

bool lost_line_watch::reaches_board(const command_entry& entry) {
    using E = command_effect;
    switch (entry.effect) {
    // These change the connection or only the window's files, never talk to a board.
    case E::open_workspace:
    case E::close_workspace:
    case E::recent_workspace:
    case E::exit:
    case E::connect:
    case E::disconnect:
    case E::reconnect:
        return false;
    default:
        return disturbs_flash_write(entry);
    }
}

bool lost_line_watch::refuse(const command_entry& entry) {
    if (!app_.model().line_lost() || !reaches_board(entry)) {
        return false;
    }
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage(refusal_text);
    }
    return true;
}

bool lost_line_watch::disconnect_allowed() const {
    return app_.model().is_connected() || app_.model().line_lost();
}

bool lost_line_watch::reconnect_allowed() const {
    return !app_.model().is_connected() && !app_.model().port_name().empty();
}

void lost_line_watch::lost(const QString& notice) {
    keep_session();
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage(refusal_text);
    }
    // The link's own words first (what failed), then what the user can do about it.
    app_.boxes().show(message_icon::exclamation, "Error",
                      notice.toStdString() +
                          "\n\nThe line to the board is lost; nothing more is sent on it. Debug > "
                          "Reconnect connects again once the board is back (the program and its "
                          "breakpoints are loaded again); Debug > Disconnect closes the line.");
}

void lost_line_watch::keep_session() {
    // Kept once per connection: what the window had before the line went, not what a failed read left.
    const std::uint64_t connection = app_.model().owner() ? app_.model().owner()->sequences_ended() : 0;
    if (kept_ && kept_for_ == connection) {
        return;
    }
    kept_for_ = connection;
    port_ = app_.model().port_name();
    kept_session session;
    session.program = app_.loaded_program();
    session.listing = app_.workspace().project().listing_file_name;
    session.breakpoints = app_.model().breakpoints().addresses();
    kept_ = std::move(session);
}

void lost_line_watch::disconnect() {
    if (!disconnect_allowed()) {
        return;
    }
    keep_session();
    app_.model().disconnect();
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage("Disconnected: Debug > Reconnect connects again");
    }
}

bool lost_line_watch::reconnect() {
    if (!reconnect_allowed()) {
        return false;
    }
    // The dialog connects to the workspace's port: the one the line was lost on.
    app_.workspace().communication().comm_port = app_.model().port_name();
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage("Connecting again to " +
                                        QString::fromStdString(app_.model().port_name()));
    }
    if (!run_connect_dialog(app_, true)) {
        return false;
    }
    restore_session();
    return true;
}

void lost_line_watch::restore_session() {
    if (!kept_ || port_ != app_.model().port_name()) {
        kept_.reset();
        return;
    }
    kept_session session = std::move(*kept_);
    kept_.reset();
    std::error_code error;
    if (!session.program.empty() && std::filesystem::is_regular_file(session.program, error)) {
        // A board that was restarted has lost its program; one that was not gets the same bytes again.
        app_.workspace().project().executable_file_name = session.program;
        download_program(app_, session.listing);
    }
    try {
        for (std::uint32_t address : session.breakpoints) {
            app_.model().set_breakpoint(address);
        }
    } catch (const Errorclass& error_shown) {
        report_error(app_.boxes(), error_shown);
    }
    if (CMainFrame* frame = app_.main_frame()) {
        frame->statusBar()->showMessage("Connected again to " + QString::fromStdString(port_));
    }
}

} // namespace nimbrel
