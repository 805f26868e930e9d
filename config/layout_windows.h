// What the window layout trees see of the window system: the main window, the open documents with
// their saved views, and how a document and a further frame on it are made again.
#pragma once

#include "config/persistent_nodes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One saved view window of a document.
class layout_view {
public:
    virtual ~layout_view() = default;
    // The placement of the view's frame window.
    virtual window_placement frame_placement() const = 0;
    // Scroll origin (left, top) and origin plus visible extent (right, bottom); nothing when the view
    // has no viewport.
    virtual std::optional<rectangle> viewport_bounds() const = 0;
};

// An open document.
class layout_document {
public:
    virtual ~layout_document() = default;
    virtual std::string path_name() const = 0;
    // The document's views that the layout saves, in the order they were made; views of classes that
    // are not saved are left out.
    virtual std::vector<std::shared_ptr<layout_view>> saved_views() const = 0;
};

// A frame window made while restoring.
class layout_frame {
public:
    virtual ~layout_frame() = default;
    virtual void set_placement(const window_placement& placement) = 0;
    // Scrolls the frame's view; views without a viewport ignore it.
    virtual void set_scroll_origin(int32_t left, int32_t top) = 0;
};

class layout_window_system {
public:
    virtual ~layout_window_system() = default;

    // --- saving
    virtual std::string main_frame_title() const = 0;
    virtual window_placement main_frame_placement() const = 0;
    // The names of the application's document templates (in any order).
    virtual std::vector<std::string> template_names() const = 0;
    // The template's open documents in the template's order.
    virtual std::vector<std::shared_ptr<layout_document>>
    open_documents(const std::string& template_name) const = 0;

    // --- restoring
    // The main window's placement and title; the application keeps them until it shows the window.
    virtual void restore_main_frame(const std::string& title, const window_placement& placement) = 0;
    virtual bool has_template(const std::string& template_name) const = 0;
    // Opens the document named by the path through the template; null when it cannot be opened.
    virtual std::shared_ptr<layout_document> open_document(const std::string& template_name,
                                                           const std::string& path) = 0;
    // Makes and shows one more frame on an open document; null when none can be made.
    virtual std::shared_ptr<layout_frame> create_frame(const std::shared_ptr<layout_document>& document) = 0;
    virtual void activate(layout_frame& frame) = 0;
};
