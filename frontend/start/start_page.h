// The start page: while no document window is open, the main window's central area says what to do
// (download a program, open a workspace, the recent workspaces, the examples, connect, help) instead of
// showing an empty grey area. It goes when a window opens and comes back when the last one closes.
#pragma once

#include "frontend/start/examples_catalog.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;

namespace nimbrel {

class CNimbrelApp;

// What the page offers, read again each time it is shown.
struct start_page_content {
    std::vector<std::string> recent_workspaces; // most recent first
    std::vector<example_program> examples;
    std::string port; // the workspace's port, as Connect would use it
    bool connected = false;
};

// What the page's links do.
struct start_page_actions {
    std::function<void()> download;
    std::function<void()> open_workspace;
    std::function<void(std::size_t)> open_recent; // the index in recent_workspaces
    std::function<void(const example_program&)> open_example;
    std::function<void()> connect;
    std::function<void()> help;
};

class start_page : public QWidget {
    Q_OBJECT
public:
    // Lies over the area's viewport and follows its windows; `content` is asked each time it shows.
    start_page(QMdiArea& area, std::function<start_page_content()> content, start_page_actions actions);

    // The page's text as HTML (tests read the links), made from the content last read.
    QString html() const;
    // Follows a link of the page as a click does ("download", "recent:N", "example:NAME", ...).
    void follow(const QString& link);
    // Shows the page when the area has no window, hides it otherwise (also called on every change).
    void follow_area();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QMdiArea& area_;
    std::function<start_page_content()> content_source_;
    start_page_actions actions_;
    start_page_content content_;
    QLabel* text_ = nullptr;
};

// The page's HTML for the content (apart from the widget, so it can be checked on its own).
QString start_page_html(const start_page_content& content);

// Puts the start page into the application's main window, with Help > Examples beside it.
void install_start_page(CNimbrelApp& app);

} // namespace nimbrel
