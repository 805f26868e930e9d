// The window's answer to a line that stops working under a connected board: one notice, the status bar
// says LINE LOST, every command that needs the board is refused with a status-bar line; Disconnect
// closes the dead line and Reconnect connects again on the same port and restores the session.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace nimbrel {

class CNimbrelApp;
struct command_entry;

class lost_line_watch : public QObject {
public:
    // Follows the app's emulator model; the notice and the status-bar lines go to the app's main frame.
    explicit lost_line_watch(CNimbrelApp& app, QObject* parent = nullptr);

    // The status-bar line of a refused command while the line is lost.
    static const QString refusal_text;
    // The status-bar connection pane while the line is lost.
    static const QString pane_text;
    // Whether the command reaches the board (refused while the line is lost).
    static bool reaches_board(const command_entry& entry);

    // When the line is lost and the command reaches the board: says so in the status bar and returns
    // true (the caller does nothing more). False otherwise.
    bool refuse(const command_entry& entry);
    // Disconnect: while connected or after the line was lost.
    bool disconnect_allowed() const;
    // Reconnect: not connected, and a port was connected before.
    bool reconnect_allowed() const;
    // Keeps the session for Reconnect, then closes the port.
    void disconnect();
    // Connects again on the last port through the Connect dialog (started at once, so each phase shows
    // and the user may abort); once connected, the kept program is downloaded again and the kept
    // breakpoints set again. True when the board got connected.
    bool reconnect();

private:
    // What a board that started afresh has forgotten: the program the window had loaded and its
    // breakpoints.
    struct kept_session {
        std::string program;
        std::string listing;
        std::set<std::uint32_t> breakpoints;
    };

    void lost(const QString& notice);
    void keep_session();
    void restore_session();

    CNimbrelApp& app_;
    std::string port_;
    std::optional<kept_session> kept_;
    // The connection the session was kept from (the owner's count of ended connection sequences).
    std::uint64_t kept_for_ = 0;
};

} // namespace nimbrel
