// The window layout kept in a workspace file's "WorkState_v1_1" section: the main window's title and
// placement and, per open document, each saved view window with its placement and scroll position.
#pragma once

#include "config/layout_windows.h"
#include "config/persistent_nodes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Saves the layout of the windows into the document's "WorkState_v1_1" section. The section's other
// keys and subsections and the document's other sections stay; the "Frames" subsection of an earlier
// save is replaced, so windows closed since then are not restored again.
void save_frames(layout_window_system& windows, ptree_text_document& document);

struct restored_frames {
    bool had_frames = false; // the section holds "Frames"
    int frames_made = 0;
    std::shared_ptr<layout_frame> frame_to_activate;
};

// Reads "WorkState_v1_1.Frames" of the document and re-creates the main window's placement and the
// documents' view windows in file order; nothing when the section or its "Frames" is missing.
restored_frames restore_frames(layout_window_system& windows, const ptree_text_node* root);

// Reload of one document: records its view windows, opens the document again, closes the old windows
// with close_windows and re-creates them on the new document where they were. False (and the old
// windows untouched) when the document cannot be opened again.
bool reload_document(layout_window_system& windows, const std::shared_ptr<layout_document>& document,
                     const std::string& template_name, const std::function<void()>& close_windows);

// --- the trees

// One view window: "ViewFrame-%d" with its five keys.
class view_ptree : public persistent_tree {
public:
    // For saving: the tree takes the view's state when it is written. For reading: document and view
    // are null.
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::string template_name = "none", std::shared_ptr<layout_document> document = nullptr,
              std::shared_ptr<layout_view> view = nullptr);
    void capture() override;

    std::string doc_path_name = "none";
    std::string template_name = "none";
    bool is_active_child_frame = false;
    window_placement placement;
    rectangle bounds;

private:
    std::shared_ptr<layout_document> document_;
    std::shared_ptr<layout_view> view_;
};

// One document: "Document-%d", no keys; its view trees are made when it is written or read.
class document_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              std::string template_name, std::shared_ptr<layout_document> document = nullptr);
    // Makes one view tree per saved view, "ViewFrame-" numbered from 0.
    void capture() override;
    // Makes one view tree per "ViewFrame-<number>" subsection, in file order.
    void read(persistent_registry& registry, ptree_text_node* root) override;

    const std::string& template_name() const { return template_name_; }
    // In the order they were made: the views' order when saving, the file's order when reading.
    const std::vector<view_ptree*>& views() const { return views_; }

private:
    void drop_views();

    std::string template_name_;
    std::shared_ptr<layout_document> document_;
    std::vector<view_ptree*> views_;
};

// "ChildFrames": one document tree per open document.
class childframes_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent);
    // Templates in the byte-wise order of their names, each template's documents in its order; the
    // counter of "Document-" runs on across templates.
    void add_open_documents(layout_window_system& windows);
    // Makes one document tree per "Document-<number>" subsection, in file order.
    void read(persistent_registry& registry, ptree_text_node* root) override;

    const std::vector<document_ptree*>& documents() const { return documents_; }

private:
    std::vector<document_ptree*> documents_;
};

// "MainFrame": the main window's title and placement.
class frame_ptree : public persistent_tree {
public:
    // windows is null for reading.
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              layout_window_system* windows = nullptr);
    void capture() override;

    std::string title;
    window_placement placement;

private:
    layout_window_system* windows_ = nullptr;
};

// "Frames": the main frame and the child frames.
class frames_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
              layout_window_system* windows = nullptr);
    void read(persistent_registry& registry, ptree_text_node* root) override;

    frame_ptree* main_frame() const { return main_frame_; }
    childframes_ptree* child_frames() const { return child_frames_; }
    // Whether reading found the section.
    bool was_read() const { return was_read_; }

private:
    frame_ptree* main_frame_ = nullptr;
    childframes_ptree* child_frames_ = nullptr;
    bool was_read_ = false;
};

// Restoring one view window: opens the document into the empty slot, or makes a further frame on the
// slot's document; sets the placement and the scroll origin. Returns the frame, or null when the view
// was skipped (unknown template, document not opened, no frame).
std::shared_ptr<layout_frame> restore_view(layout_window_system& windows, const view_ptree& view,
                                           std::shared_ptr<layout_document>& slot,
                                           std::shared_ptr<layout_frame>& frame_to_activate);

inline constexpr const char* layout_section_name = "WorkState_v1_1";
