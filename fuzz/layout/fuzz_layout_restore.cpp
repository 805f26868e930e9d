// Restores arbitrary bytes as a workspace's window layout into a window system of plain objects, saves
// the restored windows and restores that again: the second restore must give the same windows.
#include "config/layout_trees.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// A window's state as the restore writes it: the frame stores placement and scroll origin here,
// and saving reads them back.
struct plain_view : layout_view {
    window_placement placement;
    rectangle bounds;
    window_placement frame_placement() const override { return placement; }
    std::optional<rectangle> viewport_bounds() const override { return bounds; }
};

// saved_views hands out its plain_view pointers as the base layout_view type.
struct plain_document : layout_document {
    std::string kind, path;
    std::vector<std::shared_ptr<plain_view>> views;
    std::string path_name() const override { return path; }
    std::vector<std::shared_ptr<layout_view>> saved_views() const override {
        return {views.begin(), views.end()};
    }
};

// A frame writes straight into the view it was made with; create_frame sets shown before the frame
// is returned, so it is never empty when used.
struct plain_frame : layout_frame {
    std::shared_ptr<plain_view> shown;
    void set_placement(const window_placement& placement) override { shown->placement = placement; }
    void set_scroll_origin(int32_t left, int32_t top) override {
        // The scroll origin is kept as a zero-size rectangle at that point; summary reads only its
        // left and top.
        shown->bounds = rectangle{left, top, left, top};
    }
};

// Two window kinds; documents whose path starts with "x" cannot be opened.
struct plain_windows : layout_window_system {
    // Every document opened, in opening order, including any that never got a window.
    std::vector<std::shared_ptr<plain_document>> documents;
    std::string title;
    window_placement placement;

    std::string main_frame_title() const override { return title; }
    window_placement main_frame_placement() const override { return placement; }
    std::vector<std::string> template_names() const override { return {"text_template", "hex_template"}; }
    // Only documents with at least one view are returned, so a document that was opened but never
    // given a frame is not saved.
    std::vector<std::shared_ptr<layout_document>> open_documents(const std::string& kind) const override {
        std::vector<std::shared_ptr<layout_document>> found;
        for (const auto& document : documents)
            if (document->kind == kind && !document->views.empty())
                found.push_back(document);
        return found;
    }
    // The restored title and placement are kept so that the two restores can be compared
    // afterwards.
    void restore_main_frame(const std::string& restored, const window_placement& where) override {
        title = restored;
        placement = where;
    }
    bool has_template(const std::string& kind) const override {
        return kind == "text_template" || kind == "hex_template";
    }
    std::shared_ptr<layout_document> open_document(const std::string& kind,
                                                   const std::string& path) override {
        // A path starting with 'x' fails to open, which drives restore down its failed-open path;
        // an empty path is accepted.
        if (!path.empty() && path[0] == 'x')
            return nullptr;
        auto document = std::make_shared<plain_document>();
        document->kind = kind;
        document->path = path;
        documents.push_back(document);
        return document;
    }
    std::shared_ptr<layout_frame> create_frame(const std::shared_ptr<layout_document>& document) override {
        auto made = std::make_shared<plain_frame>();
        made->shown = std::make_shared<plain_view>();
        // Every document passed in here came from open_document above, so the cast to
        // plain_document holds.
        static_cast<plain_document*>(document.get())->views.push_back(made->shown);
        return made;
    }
    void activate(layout_frame&) override {}

    // Each document with windows: its path and each window's placement and scroll origin. Saving orders
    // the documents by window kind, so the kinds are listed one after the other.
    std::string summary() const {
        std::ostringstream text;
        // The kinds are walked in a fixed order, so the text depends only on the order of
        // documents within each kind.
        for (const char* kind : {"hex_template", "text_template"}) {
            for (const auto& document : documents) {
                if (document->kind != kind || document->views.empty())
                    continue;
                text << kind << '|' << document->path << '\n';
                for (const auto& shown : document->views) {
                    // The placement is turned into bytes and letter-pair encoded, so two
                    // placements compare as text.
                    const auto bytes = shown->placement.to_bytes();
                    text << letter_pair_encode(bytes.data(), bytes.size()) << ' ' << shown->bounds.left << ','
                         << shown->bounds.top << '\n';
                }
            }
        }
        return text.str();
    }
};

// Parses the text into a fresh tree and hands the parsed root straight to restore_frames, which
// builds windows in `into`.
restored_frames restore(plain_windows& into, const std::string& text) {
    ptree_text_document document;
    std::istringstream input(text);
    return restore_frames(into, document.parse(input));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first restore takes the raw input, which may be malformed, and its result becomes the
    // reference.
    plain_windows first;
    const restored_frames restored = restore(first, text);

    // Saved into the same document (its other sections stay) and restored again.
    ptree_text_document document;
    std::istringstream input(text);
    document.parse(input);
    // The windows from the first restore overwrite the layout part of the tree parsed from the
    // same input; render then turns the whole tree back into text for the second restore.
    save_frames(first, document);
    plain_windows second;
    const restored_frames again = restore(second, render(document.root()));
    // The second restore must find frames, make as many as the first and give the same summary;
    // title and placement are compared only when the first restore had frames, since otherwise
    // neither main frame was restored.
    if (!again.had_frames || again.frames_made != restored.frames_made ||
        second.summary() != first.summary() ||
        (restored.had_frames && (second.title != first.title || !(second.placement == first.placement))))
        std::abort();
    return 0;
}
