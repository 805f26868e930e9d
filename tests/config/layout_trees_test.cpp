// The window layout trees against a window system made of plain objects: the text they write, the
// order in which they restore, what reading skips, merging into a workspace document, and reload.
#include "config/layout_trees.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

// Holds what a save reads: the placement of the view's frame and, when set, the scrolled bounds of
// its viewport.
struct fake_view : layout_view {
    window_placement placement;
    std::optional<rectangle> bounds;
    window_placement frame_placement() const override { return placement; }
    std::optional<rectangle> viewport_bounds() const override { return bounds; }
};

struct fake_document : layout_document {
    // template_name is the kind that open_documents filters on; path is what the save writes as
    // DocPathName.
    fake_document(std::string kind, std::string path)
        : template_name(std::move(kind)), path(std::move(path)) {}
    std::string template_name;
    std::string path;
    std::vector<std::shared_ptr<fake_view>> views;
    std::string path_name() const override { return path; }
    // Converts the concrete views to the base type the trees read.
    std::vector<std::shared_ptr<layout_view>> saved_views() const override {
        return {views.begin(), views.end()};
    }
};

// A frame made by restoring; it adds its view to the document, so a restored set of windows can be
// saved again. Its views show 100 x 50.
struct fake_frame : layout_frame {
    explicit fake_frame(std::shared_ptr<fake_view> shown) : view(std::move(shown)) {}
    std::shared_ptr<fake_view> view;
    void set_placement(const window_placement& placement) override { view->placement = placement; }
    // A scroll origin (left, top) becomes bounds from left to left+100 and from top to top+50; the
    // origin (0, 16) gives (0, 16, 100, 66), the same bounds add() gives view 0.
    void set_scroll_origin(int32_t left, int32_t top) override {
        view->bounds = rectangle{left, top, left + 100, top + 50};
    }
};

struct fake_windows : layout_window_system {
    // Only these kinds count as templates; a saved kind outside the set, such as
    // "nosuch_template", is skipped on reading.
    std::set<std::string> templates{"breakpoint_template", "hex_template", "register_template",
                                    "text_template"};
    // Paths for which open_document returns null, used to test a document that cannot be opened
    // again.
    std::set<std::string> unopenable;
    std::string title = "nimbrel - a.wsp - DEFAULT - a.lst";
    window_placement placement{44, 0, 1, -1, -1, -1, -1, 10, 20, 810, 620};
    // Documents in the order they were opened.
    std::vector<std::shared_ptr<fake_document>> documents;
    // Each open_document and create_frame call in order, as "open <path>" and "frame <path>"; the
    // tests compare it to pin down the restore order.
    std::vector<std::string> log;
    // Filled by restore_main_frame; the tests read these two fields to see whether it was called.
    std::string restored_title;
    window_placement restored_placement;
    layout_frame* activated = nullptr;

    // Adds a saved document whose views are already placed: view n gets placement values built
    // from n and bounds whose top is 16*(n+1), so view 0 scrolls to 16 and view 1 to 32.
    std::shared_ptr<fake_document> add(const std::string& kind, const std::string& path, int views) {
        auto document = std::make_shared<fake_document>(kind, path);
        for (int n = 0; n < views; ++n) {
            auto view = std::make_shared<fake_view>();
            view->placement = {44, 0, 1, -1, -1, -1, -1, 10 * n, 20 * n, 300 + n, 200 + n};
            view->bounds = rectangle{0, 16 * (n + 1), 100, 16 * (n + 1) + 50};
            document->views.push_back(view);
        }
        // Saved documents join the same list that restored ones join, so windows() and the tests
        // index both by opening order.
        documents.push_back(document);
        return document;
    }

    std::string main_frame_title() const override { return title; }
    window_placement main_frame_placement() const override { return placement; }
    std::vector<std::string> template_names() const override {
        // Deliberately not sorted: the trees order the templates themselves.
        return {templates.rbegin(), templates.rend()};
    }
    // Returns the documents of one kind in the order they were opened.
    std::vector<std::shared_ptr<layout_document>> open_documents(const std::string& kind) const override {
        std::vector<std::shared_ptr<layout_document>> found;
        for (const auto& document : documents)
            if (document->template_name == kind)
                found.push_back(document);
        return found;
    }
    void restore_main_frame(const std::string& restored, const window_placement& where) override {
        restored_title = restored;
        restored_placement = where;
    }
    bool has_template(const std::string& kind) const override { return templates.count(kind) != 0; }
    // Every attempt is logged before the unopenable check, so a failed open still shows, and a
    // retry shows twice.
    std::shared_ptr<layout_document> open_document(const std::string& kind,
                                                   const std::string& path) override {
        log.push_back("open " + path);
        if (unopenable.count(path))
            return nullptr;
        auto document = std::make_shared<fake_document>(kind, path);
        documents.push_back(document);
        return document;
    }
    // The new view is appended to the document so a restored set can be saved again; the cast
    // expects a document made by this fake.
    std::shared_ptr<layout_frame> create_frame(const std::shared_ptr<layout_document>& document) override {
        auto* shown = dynamic_cast<fake_document*>(document.get());
        log.push_back("frame " + shown->path);
        auto view = std::make_shared<fake_view>();
        shown->views.push_back(view);
        return std::make_shared<fake_frame>(view);
    }
    void activate(layout_frame& frame) override { activated = &frame; }

    // "path: top, top" per open document that has windows, with each window's scroll top.
    std::vector<std::string> windows() const {
        std::vector<std::string> lines;
        for (const auto& document : documents) {
            if (document->views.empty())
                continue;
            std::string line = document->path + ":";
            for (const auto& view : document->views)
                line += " " + std::to_string(view->bounds ? view->bounds->top : -1);
            lines.push_back(line);
        }
        return lines;
    }
};

// Encodes a placement the way the save does, so the expected text holds no fixed encoded strings.
std::string encoded(const window_placement& placement) {
    const auto bytes = placement.to_bytes();
    return letter_pair_encode(bytes.data(), bytes.size());
}

std::string encoded(const rectangle& bounds) {
    const auto bytes = bounds.to_bytes();
    return letter_pair_encode(bytes.data(), bytes.size());
}

// Saves into an empty document and renders the whole tree as text.
std::string saved_text(fake_windows& windows) {
    ptree_text_document document;
    save_frames(windows, document);
    return render(document.root());
}

// Parses the text and restores it into a fresh window system.
restored_frames restore_text(fake_windows& windows, const std::string& text) {
    ptree_text_document document;
    std::istringstream input(text);
    return restore_frames(windows, document.parse(input));
}

} // namespace

TEST(LayoutTrees, OneListingWindowIsWrittenInByteWiseOrder) {
    fake_windows windows;
    auto listing = windows.add("text_template", "/work/base.lst", 1);
    const fake_view& view = *listing->views[0];
    // Keys within a section come in byte order, so the capitalised keys precede "bounds" and
    // "ChildFrames" precedes "MainFrame"; the one window is written with IsActiveChildFrame=false.
    const std::string expected = "[WorkState_v1_1]\n"
                                 "[WorkState_v1_1.Frames]\n"
                                 "[WorkState_v1_1.Frames.ChildFrames]\n"
                                 "[WorkState_v1_1.Frames.ChildFrames.Document-0]\n"
                                 "[WorkState_v1_1.Frames.ChildFrames.Document-0.ViewFrame-0]\n"
                                 "DocPathName=/work/base.lst\n"
                                 "IsActiveChildFrame=false\n"
                                 "TemplateName=text_template\n"
                                 "WindowPlacement=" +
                                 encoded(view.placement) +
                                 "\n"
                                 "bounds=" +
                                 encoded(*view.bounds) +
                                 "\n"
                                 "[WorkState_v1_1.Frames.MainFrame]\n"
                                 "Title=nimbrel - a.wsp - DEFAULT - a.lst\n"
                                 "WindowPlacement=" +
                                 encoded(windows.placement) + "\n";
    EXPECT_EQ(saved_text(windows), expected);
}

// Two windows on one listing and a memory window come back as the same windows; the main frame's
// title and placement are handed over; saving marks no window active.
TEST(LayoutTrees, RoundTripGivesTheSameWindowsPlacementsAndScrollPositions) {
    fake_windows saved;
    saved.add("text_template", "/work/base.lst", 2);
    saved.add("hex_template", "Data Memory", 1);
    const std::string text = saved_text(saved);
    // hex_template sorts before text_template, so the listing is Document-1 and its second view is
    // ViewFrame-1.
    EXPECT_NE(text.find("[WorkState_v1_1.Frames.ChildFrames.Document-1.ViewFrame-1]"), std::string::npos)
        << "the two listing windows are one document's two views";

    fake_windows restored;
    restored_frames result = restore_text(restored, text);
    EXPECT_TRUE(result.had_frames);
    // Three frames are made: one for the memory window and two for the listing's views.
    EXPECT_EQ(result.frames_made, 3);
    EXPECT_EQ(result.frame_to_activate, nullptr);
    // Templates are saved in name order: the memory window is Document-0.
    EXPECT_EQ(restored.log,
              (std::vector<std::string>{"open Data Memory", "frame Data Memory", "open /work/base.lst",
                                        "frame /work/base.lst", "frame /work/base.lst"}));
    EXPECT_EQ(restored.restored_title, saved.title);
    EXPECT_EQ(restored.restored_placement, saved.placement);
    ASSERT_EQ(restored.documents.size(), 2U);
    for (const auto& original : saved.documents) {
        // Restored documents are kept in restore order, so the memory window comes first.
        const auto& copy =
            original->template_name == "hex_template" ? restored.documents[0] : restored.documents[1];
        EXPECT_EQ(copy->path, original->path);
        EXPECT_EQ(copy->template_name, original->template_name);
        ASSERT_EQ(copy->views.size(), original->views.size());
        for (size_t n = 0; n < copy->views.size(); ++n) {
            EXPECT_EQ(copy->views[n]->placement, original->views[n]->placement);
            EXPECT_EQ(copy->views[n]->bounds, original->views[n]->bounds);
        }
    }
    // Saved again, the restored windows give the same text.
    EXPECT_EQ(saved_text(restored), text);
}

TEST(LayoutTrees, ElevenDocumentsRestoreInTheOrderOfTheirSections) {
    fake_windows saved;
    for (int n = 0; n <= 10; ++n)
        saved.add("text_template", "f" + std::to_string(n) + ".lst", 1);
    const std::string text = saved_text(saved);
    // Sections sort as text, so Document-10 is written before Document-2.
    EXPECT_LT(text.find("Document-10]"), text.find("Document-2]"));

    fake_windows restored;
    EXPECT_EQ(restore_text(restored, text).frames_made, 11);
    std::vector<std::string> order;
    for (const auto& document : restored.documents)
        order.push_back(document->path);
    // Restoring follows the section order, so f10.lst opens between f1.lst and f2.lst.
    EXPECT_EQ(order, (std::vector<std::string>{"f0.lst", "f1.lst", "f10.lst", "f2.lst", "f3.lst", "f4.lst",
                                               "f5.lst", "f6.lst", "f7.lst", "f8.lst", "f9.lst"}));
}

// What reading skips: a "none" or unknown template, a document that cannot be opened (its next view
// tries again), sections whose names are not "Document-<n>" or "ViewFrame-<n>"; short values fill the
// leading bytes; "true" names the frame to activate.
TEST(LayoutTrees, ReadingSkipsWhatItCannotRestore) {
    const std::string base = "[WorkState_v1_1.Frames.ChildFrames.";
    const std::string text =
        base + "Document-0.ViewFrame-0]\nTemplateName=none\nDocPathName=a.lst\n" + base +
        "Document-0.ViewFrame-1]\nTemplateName=text_template\nDocPathName=b.lst\n" + base +
        "Document-1.ViewFrame-0]\nTemplateName=text_template\nDocPathName=gone.lst\n" + base +
        "Document-1.ViewFrame-1]\nTemplateName=text_template\nDocPathName=gone.lst\n" + base +
        "Document-2.ViewFrame-0]\nTemplateName=nosuch_template\nDocPathName=c.lst\n" + base +
        "Document-3.ViewFrame-7]\nTemplateName=text_template\nDocPathName=d.lst\n"
        "WindowPlacement=MC\nbounds=CAAAAAAAIA\nIsActiveChildFrame=true\n" +
        base + "Document-3.Notes]\nTemplateName=text_template\nDocPathName=x.lst\n" + base +
        "Document-3.ViewFrame-]\nTemplateName=text_template\nDocPathName=x.lst\n" + base +
        "Document-4x.ViewFrame-0]\nTemplateName=text_template\nDocPathName=x.lst\n" + base +
        "Views.ViewFrame-0]\nTemplateName=text_template\nDocPathName=x.lst\n";
    fake_windows windows;
    windows.unopenable.insert("gone.lst");
    restored_frames result = restore_text(windows, text);
    EXPECT_TRUE(result.had_frames);
    // Only b.lst and d.lst get frames.
    EXPECT_EQ(result.frames_made, 2);
    // Document-0's first view has template none and is skipped, and its second view opens b.lst;
    // gone.lst fails on both of its views, each trying the open again; Document-2's unknown
    // template is never opened; ViewFrame-7 opens d.lst; the Notes, empty-index, "4x" and Views
    // sections are skipped without an open.
    EXPECT_EQ(windows.log, (std::vector<std::string>{"open b.lst", "frame b.lst", "open gone.lst",
                                                     "open gone.lst", "open d.lst", "frame d.lst"}));
    ASSERT_EQ(windows.documents.size(), 2U);
    // d.lst is the second document opened, so its only view carries the short values.
    const fake_view& short_values = *windows.documents[1]->views[0];
    EXPECT_EQ(short_values.placement, (window_placement{44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(short_values.bounds->left, 2);
    EXPECT_EQ(short_values.bounds->top, 8);
    ASSERT_NE(result.frame_to_activate, nullptr);
    // The frame made for d.lst, marked true, is the one handed back to activate.
    EXPECT_EQ(dynamic_cast<fake_frame*>(result.frame_to_activate.get())->view.get(), &short_values);
    // The text has no MainFrame section, so restore_main_frame is never called.
    EXPECT_TRUE(windows.restored_title.empty());
}

TEST(LayoutTrees, WithoutFramesNothingIsRestored) {
    for (const std::string text : {"[workspace]\nworkspace_name=a.wsp\n", "[WorkState_v1_1]\nToolBars=AA\n",
                                   "[WorkState_v1_1.Other.ChildFrames.Document-0.ViewFrame-0]\n"
                                   "TemplateName=text_template\nDocPathName=a.lst\n"}) {
        // The first text has no WorkState section, the second has one without Frames, and the
        // third has ChildFrames under a section other than Frames; none of them counts as having
        // frames.
        SCOPED_TRACE(text);
        fake_windows windows;
        // A sentinel title that survives only if restore_main_frame is never called.
        windows.restored_title = "untouched";
        restored_frames result = restore_text(windows, text);
        EXPECT_FALSE(result.had_frames);
        EXPECT_EQ(result.frames_made, 0);
        EXPECT_TRUE(windows.log.empty());
        EXPECT_EQ(windows.restored_title, "untouched");
    }
}

// Saving into an existing workspace document keeps its other sections and the section's own keys, and
// replaces the "Frames" of the earlier save, so a window closed since then does not come back.
TEST(LayoutTrees, SavingReplacesOnlyTheEarlierFrames) {
    const std::string earlier = "[workspace]\n"
                                "workspace_name=a.wsp\n"
                                "[WorkState_v1_1]\n"
                                "ToolBarsAndDocks=ABCD\n"
                                "[WorkState_v1_1.Frames.ChildFrames.Document-0.ViewFrame-0]\n"
                                "TemplateName=text_template\nDocPathName=old0.lst\n"
                                "[WorkState_v1_1.Frames.ChildFrames.Document-1.ViewFrame-0]\n"
                                "TemplateName=text_template\nDocPathName=old1.lst\n"
                                "[other]\n"
                                "kept=yes\n";
    ptree_text_document document;
    std::istringstream input(earlier);
    document.parse(input);
    fake_windows windows;
    windows.add("text_template", "new.lst", 1);
    save_frames(windows, document);
    const std::string text = render(document.root());

    // Matching at offset 0 means the earlier sections, up to WorkState_v1_1's own key, still come
    // first, byte for byte.
    EXPECT_EQ(text.rfind("[workspace]\nworkspace_name=a.wsp\n[WorkState_v1_1]\nToolBarsAndDocks=ABCD\n", 0),
              0U);
    EXPECT_NE(text.find("[other]\nkept=yes\n"), std::string::npos);
    // No earlier path is left, and no Document-1; a merge would have kept old1.lst there.
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(text.find("Document-1"), std::string::npos);
    fake_windows restored;
    EXPECT_EQ(restore_text(restored, text).frames_made, 1);
    // The one restored window is new.lst, scrolled to 16 from the bounds add() gave it.
    EXPECT_EQ(restored.windows(), (std::vector<std::string>{"new.lst: 16"}));
}

TEST(LayoutTrees, ReloadRecreatesTheWindowsOfOneDocument) {
    fake_windows windows;
    auto listing = windows.add("text_template", "base.lst", 2);
    auto other = windows.add("text_template", "other.lst", 1);
    const auto old_views = listing->views;
    bool closed = false;
    // The callback stands in for closing the old windows: it logs "close" and clears the listing's
    // views.
    ASSERT_TRUE(reload_document(windows, listing, "text_template", [&] {
        windows.log.push_back("close");
        listing->views.clear();
        closed = true;
    }));
    EXPECT_TRUE(closed);
    // The file is opened again first, then the old windows close, then one frame is made for each
    // old view.
    EXPECT_EQ(windows.log,
              (std::vector<std::string>{"open base.lst", "close", "frame base.lst", "frame base.lst"}));
    // The reopened document is a new third entry; the old one lost its views in the callback.
    ASSERT_EQ(windows.documents.size(), 3U);
    const auto& reopened = windows.documents[2];
    ASSERT_EQ(reopened->views.size(), 2U);
    for (size_t n = 0; n < 2; ++n) {
        // Each new view takes the placement and scroll top of the old view at the same position.
        EXPECT_EQ(reopened->views[n]->placement, old_views[n]->placement);
        EXPECT_EQ(reopened->views[n]->bounds->top, old_views[n]->bounds->top);
    }

    // A file that cannot be opened again leaves the windows as they are.
    windows.unopenable.insert("other.lst");
    windows.log.clear();
    EXPECT_FALSE(reload_document(windows, other, "text_template", [&] { windows.log.push_back("close"); }));
    // When the open fails, the close callback never runs and false comes back.
    EXPECT_EQ(windows.log, (std::vector<std::string>{"open other.lst"}));
    EXPECT_EQ(other->views.size(), 1U);
}
