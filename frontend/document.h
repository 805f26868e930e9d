// Documents and the views of them that the workspace layout saves. A document is shared by every window
// that shows it (two listing windows on one file share one document); each window's widget is a view.
#pragma once

#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QMdiSubWindow;
class QWidget;

namespace nimbrel {

class CNimbrelApp;

// What a window shows: its path name (a file for listings, the window's title for the target's windows)
// and the window kind it belongs to.
class document {
public:
    document(std::string template_name, std::string path_name)
        : template_name_(std::move(template_name)), path_name_(std::move(path_name)) {}
    virtual ~document() = default;

    const std::string& template_name() const { return template_name_; }
    // The full path name ("none" until set).
    const std::string& path_name() const { return path_name_; }
    // The last component of the path name.
    std::string title() const;
    // The title of the document's windows: the title, which a kind may qualify.
    virtual std::string window_title() const { return title(); }

private:
    std::string template_name_;
    std::string path_name_;
};

// Every view of the program derives from this; the layout saves the windows of such views.
class CPersistentView {
public:
    explicit CPersistentView(std::shared_ptr<document> shown) : document_(std::move(shown)) {}
    virtual ~CPersistentView() = default;

    const std::shared_ptr<document>& shown_document() const { return document_; }

    // The scroll origin in pixels and the visible extent; views that do not scroll keep the defaults.
    virtual QPoint scroll_origin() const { return {}; }
    virtual QSize visible_extent() const { return {}; }
    virtual void set_scroll_origin(QPoint) {}
    // A command routed to the active view (Find PC and the like); true when the view handled it.
    virtual bool handle_command(int) { return false; }
    // Whether the view would carry out the command now (menus and tool bars follow it).
    virtual bool command_available(int) const { return false; }

private:
    std::shared_ptr<document> document_;
};

// The persistent view shown in a frame window, or null.
CPersistentView* persistent_view_of(QMdiSubWindow* frame);

// One window kind: its name, the document and view classes that make its windows, and how it opens a
// document and makes a view of one.
struct document_template {
    std::string name;
    int resource = 128;
    std::string document_class;
    std::string view_class;
    // Opens the document named by the path (a memory window's title picks the memory); null when it
    // cannot be opened.
    std::function<std::shared_ptr<document>(CNimbrelApp&, const std::string& path)> open_document;
    // Makes one more view of an open document; the widget must also be a CPersistentView.
    std::function<QWidget*(CNimbrelApp&, const std::shared_ptr<document>&)> create_view;
};

} // namespace nimbrel
