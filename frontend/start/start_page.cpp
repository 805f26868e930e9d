/*
 * Shows an HTML start page over the empty MDI area and connects its links to the application.
 * start_page_html renders a start_page_content snapshot. The start_page widget, a child of the
 * area's viewport, watches the viewport for resizes and for windows coming and going. It shows
 * itself, with a fresh snapshot, only while the area has no subwindows. Link clicks reach follow
 * as href strings and are mapped to the start_page_actions callbacks; recent and example links
 * carry an index or a name looked up in the snapshot last drawn. install_start_page builds the
 * content source and actions from the application and adds a Help > Examples menu from the same
 * list.
 */
#include "frontend/start/start_page.h"

#include "frontend/command_table.h"
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"
#include "frontend/start/example_launcher.h"

#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

constexpr int open_workspace_command = 43008;

// Port names, paths, example names and descriptions are HTML-escaped before they go into the
// rich-text label.
QString escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString link(const QString& target, const QString& text) {
    return QString("<a href=\"%1\">%2</a>").arg(target, text);
}

} // namespace

// The hrefs written here are exactly the strings start_page::follow compares against: "download",
// "open-workspace", "connect", "help", "recent:<index>" and "example:<name>".
QString start_page_html(const start_page_content& content) {
    QString html = "<h2>Start</h2><p>No window is open. Pick what to do next:</p><table cellspacing=\"6\">";
    auto row = [&html](const QString& action, const QString& what) {
        html += "<tr><td>" + action + "</td><td>" + what + "</td></tr>";
    };
    row(link("download", "Download a program..."), "send a .rom, Intel HEX or S-record file to the board and "
                                                   "open its listing");
    row(link("open-workspace", "Open a workspace..."), "windows, program and settings saved together");
    // Once connected, the port row is plain text without a link, so the connect link appears only
    // while disconnected.
    if (content.connected) {
        row("Connected to " + escaped(content.port), "the board is ready");
    } else {
        row(link("connect", "Connect to " + escaped(content.port)),
            content.port == "SIM" ? "the simulated board: no hardware needed" : "the board on this port");
    }
    row(link("help", "Help"), "the debugger's windows, commands and keys");
    html += "</table>";
    if (!content.recent_workspaces.empty()) {
        html += "<h3>Recent workspaces</h3><ul>";
        for (std::size_t index = 0; index < content.recent_workspaces.size(); ++index) {
            // Recent entries are linked by position, not by path, so follow resolves the index
            // against the same content the page was drawn from.
            html += "<li>" +
                    link(QString("recent:%1").arg(index), escaped(content.recent_workspaces[index])) +
                    "</li>";
        }
        html += "</ul>";
    }
    if (!content.examples.empty()) {
        html += "<h3>Examples</h3><p>A click assembles the example, downloads it and opens its listing.</p>"
                "<table cellspacing=\"4\">";
        for (const example_program& example : content.examples) {
            row(link("example:" + escaped(example.name), escaped(example.name)),
                escaped(example.description));
        }
        html += "</table>";
    }
    return html;
}

// The page is a plain child of the area's viewport, not a subwindow, so it does not appear in the
// area's subwindow list. It filters the viewport's events and calls follow_area at once to start
// shown or hidden.
start_page::start_page(QMdiArea& area, std::function<start_page_content()> content,
                       start_page_actions actions)
    : QWidget(area.viewport()), area_(area), content_source_(std::move(content)),
      actions_(std::move(actions)) {
    setObjectName("StartPage");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The label gets no parent here; setWidget on the scroll area takes ownership of it.
    text_ = new QLabel;
    text_->setObjectName("StartPageText");
    text_->setTextFormat(Qt::RichText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    text_->setMargin(24);
    text_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(text_, &QLabel::linkActivated, this, [this](const QString& target) { follow(target); });
    scroll->setWidget(text_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    area_.viewport()->installEventFilter(this);
    follow_area();
}

QString start_page::html() const {
    return text_->text();
}

// content_ keeps the snapshot that was drawn, and follow resolves recent indices and example names
// against it. This is the only place it changes.
void start_page::refresh() {
    content_ = content_source_();
    text_->setText(start_page_html(content_));
}

// Unknown targets and empty actions do nothing. Every path ends in follow_area, because an action
// may have opened a window and the page must then hide.
void start_page::follow(const QString& target) {
    if (target == "download" && actions_.download) {
        actions_.download();
    } else if (target == "open-workspace" && actions_.open_workspace) {
        actions_.open_workspace();
    } else if (target == "connect" && actions_.connect) {
        actions_.connect();
    } else if (target == "help" && actions_.help) {
        actions_.help();
    } else if (target.startsWith("recent:") && actions_.open_recent) {
        bool number = false;
        // mid(7) skips "recent:". A non-number, or an index past the shown list, is ignored; for
        // example, "recent:12" with three entries does nothing.
        const std::size_t index = target.mid(7).toULongLong(&number);
        if (number && index < content_.recent_workspaces.size()) {
            actions_.open_recent(index);
        }
    } else if (target.startsWith("example:") && actions_.open_example) {
        // mid(8) skips "example:", and only the first example of that name in the snapshot is
        // opened.
        const std::string name = target.mid(8).toStdString();
        for (const example_program& example : content_.examples) {
            if (example.name == name) {
                actions_.open_example(example);
                break;
            }
        }
    }
    follow_area();
}

// The page refreshes only when going from hidden to shown, so its content is fresh each time the
// area empties but is not rebuilt on every check. raise keeps it above the viewport's other
// children.
void start_page::follow_area() {
    const bool empty = area_.subWindowList().isEmpty();
    if (empty) {
        setGeometry(area_.viewport()->rect());
        if (!isVisible()) {
            refresh();
        }
        show();
        raise();
    } else {
        hide();
    }
}

// Events are passed on to QWidget's handler, so the viewport still gets them; the page only
// reacts.
bool start_page::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_.viewport()) {
        switch (event->type()) {
        case QEvent::Resize:
            // Keeps covering the whole viewport as the area is resized, whether shown or not.
            setGeometry(area_.viewport()->rect());
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            // A window being made or closed is not yet in the area's list: look once it has settled.
            QTimer::singleShot(0, this, [this] { follow_area(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The example list is read once here and copied into the content lambda and the menu. The recent
// list, port and connection state are read again on each refresh.
void install_start_page(CNimbrelApp& app) {
    CMainFrame* frame = app.main_frame();
    if (!frame) {
        return;
    }
    const std::vector<example_program> examples = list_examples(example_folders(app.program_directory()));
    auto content = [&app, examples] {
        start_page_content shown;
        if (workspace_manager* workspaces = app.workspaces()) {
            // At most nine recent entries, indices 0 to 8, are read, and empty ones are left out.
            for (std::size_t index = 0; index < 9; ++index) {
                const std::string path = workspaces->recent().entry(index);
                if (!path.empty()) {
                    shown.recent_workspaces.push_back(path);
                }
            }
        }
        shown.examples = examples;
        shown.port = app.workspace().communication().comm_port;
        shown.connected = app.model().is_connected();
        return shown;
    };
    start_page_actions actions;
    actions.download = [frame] { frame->run_command(command_id::download); };
    actions.open_workspace = [frame] { frame->run_command(open_workspace_command); };
    actions.open_recent = [&app](std::size_t index) {
        if (workspace_manager* workspaces = app.workspaces()) {
            workspaces->open_recent_workspace(index);
        }
    };
    actions.open_example = [&app](const example_program& example) { open_example(app, example); };
    actions.connect = [frame] { frame->run_command(command_id::connect); };
    actions.help = [frame] { frame->run_command(57667); };
    // No pointer is kept to the page; its parent, the area's viewport, owns it.
    new start_page(*frame->mdi_area(), content, actions);

    // Help > Examples: the same examples, each with its description as the status tip.
    for (QAction* entry : frame->menuBar()->actions()) {
        // The Examples menu goes under the top-level menu whose text is exactly "&Help". If there
        // is no such menu, none is added.
        if (entry->menu() && entry->text() == "&Help") {
            QMenu* help = entry->menu();
            QMenu* menu = new QMenu("&Examples", help);
            menu->setObjectName("ExamplesMenu");
            for (const example_program& example : examples) {
                // An & in a name or description is doubled so Qt shows it rather than taking it as
                // a mnemonic.
                QString text = QString::fromStdString(example.name).replace('&', "&&");
                if (!example.description.empty()) {
                    text += QString::fromUtf8(" \u2014 ") +
                            QString::fromStdString(example.description).replace('&', "&&");
                }
                QAction* item = menu->addAction(text);
                item->setStatusTip(QString::fromStdString(example.description));
                item->setToolTip(QString::fromStdString(example.description));
                // Each item captures its own copy of the example, so triggering it does not depend
                // on the start page.
                QObject::connect(item, &QAction::triggered, frame,
                                 [&app, example] { open_example(app, example); });
            }
            if (examples.empty()) {
                menu->addAction("(no examples are installed)")->setEnabled(false);
            }
            // value(1) gives the Help menu's second action, or null when it has fewer than two
            // actions; with a null, insertMenu appends at the end.
            help->insertMenu(help->actions().value(1), menu);
            break;
        }
    }
}

} // namespace nimbrel
