/*
 * Saves and restores the window layout as trees of persistent nodes. save_frames builds Frames,
 * holding MainFrame and ChildFrames, under the work-state tree, adds one document tree per open
 * document and writes the whole as text nodes. restore_frames builds the same shape with no window
 * system; reading creates the document and view trees from numbered subsections, and then
 * documents and frames are opened again through restore_view. reload_document uses one document
 * tree as a snapshot of live views taken before they close. Each of these builds its trees in a
 * local registry, so the trees exist only for that call.
 */
#include "config/layout_trees.h"

#include <algorithm>
#include <cctype>

namespace {

// The section names as they appear in the file; the two prefixes are followed directly by a
// decimal counter.
constexpr const char* frames_name = "Frames";
constexpr const char* main_frame_name = "MainFrame";
constexpr const char* child_frames_name = "ChildFrames";
constexpr const char* document_prefix = "Document-";
constexpr const char* view_prefix = "ViewFrame-";

// "<prefix><decimal digits>": the names that reading turns into trees; other names are ignored.
bool is_numbered(const std::string& name, const std::string& prefix) {
    // The name must be longer than the prefix, so a bare "ViewFrame-" is rejected; "ViewFrame-12"
    // passes and "ViewFrame-1a" fails.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The cast to unsigned char keeps std::isdigit defined for chars with the high bit set.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

// --- view_ptree

void view_ptree::bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
                      std::string template_name_of_document, std::shared_ptr<layout_document> document,
                      std::shared_ptr<layout_view> view) {
    init_with_parent(registry, name, parent);
    template_name = std::move(template_name_of_document);
    document_ = std::move(document);
    view_ = std::move(view);
    // Each key is bound to a member of this tree, so the text written for a key is whatever that
    // member holds when the tree is written.
    registry->create<persistent_string_type>()->bind(registry, "DocPathName", this, &doc_path_name);
    registry->create<persistent_string_type>()->bind(registry, "TemplateName", this, &template_name);
    registry->create<persistent_bool_type>()->bind(registry, "IsActiveChildFrame", this,
                                                   &is_active_child_frame);
    registry->create<persistent_WINDOWPLACEMENT_type>()->bind(registry, "WindowPlacement", this, &placement);
    registry->create<persistent_CRect_type>()->bind(registry, "bounds", this, &bounds);
}

void view_ptree::capture() {
    // A tree bound for reading has no view, so capture leaves the values read from the file as
    // they are.
    if (!view_)
        return;
    // Without a document the path keeps its current value, which is "none" for a new tree.
    if (document_)
        doc_path_name = document_->path_name();
    // Saving never marks a window active: after an open the window system's own choice stands.
    is_active_child_frame = false;
    placement = view_->frame_placement();
    // A view without a viewport keeps the bounds the tree already holds.
    if (const std::optional<rectangle> viewport = view_->viewport_bounds())
        bounds = *viewport;
}

// --- document_ptree

void document_ptree::bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
                          std::string template_name, std::shared_ptr<layout_document> document) {
    init_with_parent(registry, name, parent);
    template_name_ = std::move(template_name);
    document_ = std::move(document);
}

void document_ptree::drop_views() {
    // Each view tree is detached from this document by its name, so writing and views() no longer
    // reach it.
    for (view_ptree* view : views_)
        subtrees_.erase(view->name());
    views_.clear();
}

void document_ptree::capture() {
    if (!document_)
        return;
    // Written twice, the tree must not keep the views of the first time.
    drop_views();
    // Numbering restarts at 0 on each capture, so the names match the ones drop_views has just
    // removed.
    int counter = 0;
    for (const std::shared_ptr<layout_view>& view : document_->saved_views()) {
        auto* tree = registry_->create<view_ptree>();
        // Each view tree gets the document's template name and the document itself, so the view's
        // own capture can take the path from the document.
        tree->bind(registry_, view_prefix + std::to_string(counter++), this, template_name_, document_, view);
        views_.push_back(tree);
    }
}

void document_ptree::read(persistent_registry& registry, ptree_text_node* root) {
    // A document absent from the file keeps the view trees it already has.
    ptree_text_node* section = find(root, path());
    if (!section)
        return;
    drop_views();
    for (ptree_text_node* subsection : section->subsections) {
        // Only "ViewFrame-<digits>" subsections become views; any other subsection is skipped.
        if (!is_numbered(subsection->name, view_prefix))
            continue;
        auto* tree = registry.create<view_ptree>();
        // Bound with no document or view, the tree is filled only by reading, and its capture does
        // nothing.
        tree->bind(&registry, subsection->name, this);
        views_.push_back(tree);
    }
    // The view trees are read only after all of them exist; each one finds its own subsection
    // through its path.
    for (view_ptree* view : views_)
        view->read(registry, root);
}

// --- childframes_ptree

void childframes_ptree::bind(persistent_registry* registry, const std::string& name,
                             persistent_tree* parent) {
    init_with_parent(registry, name, parent);
}

void childframes_ptree::add_open_documents(layout_window_system& windows) {
    // The template names are sorted byte-wise so that numbering does not depend on the window
    // system's order. With template "B" holding one document and "A" holding two, A's documents
    // become Document-0 and Document-1, and B's becomes Document-2.
    std::vector<std::string> names = windows.template_names();
    std::sort(names.begin(), names.end());
    // The counter starts after the documents already added, so a second call does not reuse their
    // names.
    int counter = static_cast<int>(documents_.size());
    for (const std::string& template_name : names) {
        for (const std::shared_ptr<layout_document>& document : windows.open_documents(template_name)) {
            auto* tree = registry_->create<document_ptree>();
            tree->bind(registry_, document_prefix + std::to_string(counter++), this, template_name, document);
            documents_.push_back(tree);
        }
    }
}

void childframes_ptree::read(persistent_registry& registry, ptree_text_node* root) {
    ptree_text_node* section = find(root, path());
    if (!section)
        return;
    for (ptree_text_node* subsection : section->subsections) {
        if (!is_numbered(subsection->name, document_prefix))
            continue;
        auto* tree = registry.create<document_ptree>();
        // The template name given here is not used for restoring; restore_view takes each view's
        // own TemplateName key.
        tree->bind(&registry, subsection->name, this, "none");
        documents_.push_back(tree);
        // Each document is read as soon as it is made, whereas its views are all made before any
        // of them is read.
        tree->read(registry, root);
    }
}

// --- frame_ptree and frames_ptree

void frame_ptree::bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
                       layout_window_system* windows) {
    init_with_parent(registry, name, parent);
    windows_ = windows;
    registry->create<persistent_string_type>()->bind(registry, "Title", this, &title);
    registry->create<persistent_WINDOWPLACEMENT_type>()->bind(registry, "WindowPlacement", this, &placement);
}

void frame_ptree::capture() {
    // The window system is null for a tree made for reading, which keeps the title and placement
    // it read.
    if (!windows_)
        return;
    title = windows_->main_frame_title();
    placement = windows_->main_frame_placement();
}

void frames_ptree::bind(persistent_registry* registry, const std::string& name, persistent_tree* parent,
                        layout_window_system* windows) {
    init_with_parent(registry, name, parent);
    // Both subtrees exist from bind on, so main_frame() and child_frames() are non-null once bind
    // has run.
    child_frames_ = registry->create<childframes_ptree>();
    child_frames_->bind(registry, child_frames_name, this);
    main_frame_ = registry->create<frame_ptree>();
    main_frame_->bind(registry, main_frame_name, this, windows);
}

void frames_ptree::read(persistent_registry& registry, ptree_text_node* root) {
    ptree_text_node* section = find(root, path());
    if (!section)
        return;
    // This is set only when the Frames section is present, so restore_frames can tell a workspace
    // with no layout from one with an empty Frames section.
    was_read_ = true;
    read_section(registry, root, section);
}

// --- saving and restoring

void save_frames(layout_window_system& windows, ptree_text_document& document) {
    // The registry and trees live only for this call; what remains afterwards is the node that
    // copy_of puts into the document.
    persistent_registry registry;
    auto* state = registry.create<persistent_tree>();
    state->init_with_parent(&registry, layout_section_name, nullptr);
    auto* frames = registry.create<frames_ptree>();
    frames->bind(&registry, frames_name, state, &windows);
    // The open documents must be added before to_text_node, or ChildFrames is written empty.
    frames->child_frames()->add_open_documents(windows);

    // The layout is built in a separate document so that the new Frames node can be copied into
    // the target as a whole.
    ptree_text_document built;
    ptree_text_node* built_frames = frames->to_text_node(built, nullptr);
    // Replacing (not merging) the old "Frames" drops the documents and views of an earlier save.
    ensure(document.root(), layout_section_name)->add_subsection(document.copy_of(built_frames));
}

std::shared_ptr<layout_frame> restore_view(layout_window_system& windows, const view_ptree& view,
                                           std::shared_ptr<layout_document>& slot,
                                           std::shared_ptr<layout_frame>& frame_to_activate) {
    // A view whose template is no longer known is skipped before any document is opened.
    if (!windows.has_template(view.template_name))
        return nullptr;
    std::shared_ptr<layout_frame> frame;
    // The first view of a document opens it. Later views of the same document find the slot filled
    // and only add frames.
    if (!slot) {
        std::shared_ptr<layout_document> opened =
            windows.open_document(view.template_name, view.doc_path_name);
        if (!opened)
            return nullptr;
        frame = windows.create_frame(opened);
        // A document without a window is not kept: the next view of this document tries again.
        if (frame)
            slot = std::move(opened);
    } else {
        frame = windows.create_frame(slot);
    }
    if (!frame)
        return nullptr;
    // Only the left and top of the saved bounds are used: bounds {10, 40, 500, 300} scroll the
    // view to origin (10, 40).
    frame->set_placement(view.placement);
    frame->set_scroll_origin(view.bounds.left, view.bounds.top);
    // When several views are marked active, the last one restored wins. Views saved through
    // capture are never marked.
    if (view.is_active_child_frame)
        frame_to_activate = frame;
    return frame;
}

restored_frames restore_frames(layout_window_system& windows, const ptree_text_node* root) {
    restored_frames result;
    persistent_registry registry;
    // This is the same tree shape as in save_frames, bound with no window system, so capture does
    // nothing and the trees only receive what is read.
    auto* state = registry.create<persistent_tree>();
    state->init_with_parent(&registry, layout_section_name, nullptr);
    auto* frames = registry.create<frames_ptree>();
    frames->bind(&registry, frames_name, state);
    // Reading never changes the document; the trees take non-const nodes only to walk them.
    state->read(registry, const_cast<ptree_text_node*>(root));
    // When there is no Frames section, had_frames stays false and nothing is restored, not even
    // the main window.
    if (!frames->was_read())
        return result;
    result.had_frames = true;

    const frame_ptree& main_frame = *frames->main_frame();
    windows.restore_main_frame(main_frame.title, main_frame.placement);
    // Each document starts with an empty slot, so two Document sections naming the same file open
    // that file twice.
    for (const document_ptree* document : frames->child_frames()->documents()) {
        std::shared_ptr<layout_document> slot;
        for (const view_ptree* view : document->views()) {
            // Only views that produced a frame are counted; skipped views leave frames_made
            // unchanged.
            if (restore_view(windows, *view, slot, result.frame_to_activate))
                ++result.frames_made;
        }
    }
    return result;
}

bool reload_document(layout_window_system& windows, const std::shared_ptr<layout_document>& document,
                     const std::string& template_name, const std::function<void()>& close_windows) {
    persistent_registry registry;
    auto* root = registry.create<persistent_tree>();
    root->init_with_parent(&registry, "root", nullptr);
    auto* tree = registry.create<document_ptree>();
    // A lone document tree sits under a throwaway root; its name is never written anywhere.
    tree->bind(&registry, document_prefix + std::to_string(0), root, template_name, document);
    // capture makes the view trees from the live document's saved views. Each view's capture then
    // records the path, placement and bounds while the old windows still exist.
    tree->capture();
    for (view_ptree* view : tree->views())
        view->capture();

    // Opened before the old windows close, so a file that is gone leaves them as they were.
    std::shared_ptr<layout_document> slot = windows.open_document(template_name, document->path_name());
    if (!slot)
        return false;
    close_windows();
    // The captured views all carry is_active_child_frame false, so nothing is chosen for
    // activation here.
    std::shared_ptr<layout_frame> frame_to_activate;
    // The slot already holds the reopened document, so each view only adds a frame to it. A view
    // that fails is dropped and the result is still true.
    for (const view_ptree* view : tree->views())
        restore_view(windows, *view, slot, frame_to_activate);
    return true;
}
