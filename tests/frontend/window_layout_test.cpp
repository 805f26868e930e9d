// The workspace's window layout in the running program (offscreen): windows saved with a workspace and
// reopened come back with their placements and scroll positions, in file order; tool bars and docks
// come back; start-up shows the main window with the restored title and show state; Reload Listing
// re-creates a listing's windows where they were.
#include "app_fixture.h"

#include "config/layout_trees.h"
#include "frontend/layout/frame_placement.h"
#include "frontend/layout/window_layout.h"
#include "frontend/listing/cnimbrel_view.h"

#include <QFile>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
using nimbrel::CPersistentView;
using nimbrel::document;

namespace {

constexpr int save_workspace = 43009;
constexpr int open_workspace = 43008;
constexpr int close_workspace = 43012;

QString numbered_lines(const QString& prefix, int count) {
    QString text;
    for (int n = 0; n < count; ++n) {
        text += QString("%1 line %2 ").arg(prefix).arg(n) + QString(150, QChar('x')) + "\n";
    }
    return text;
}

QString file_text(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

CPersistentView* view_of(QMdiSubWindow* frame) {
    return nimbrel::persistent_view_of(frame);
}

std::vector<std::string> open_paths(nimbrel::CNimbrelApp& app, const std::string& template_name) {
    std::vector<std::string> paths;
    for (const auto& open : app.open_documents(template_name)) {
        paths.push_back(open->path_name());
    }
    return paths;
}

int window_count(nimbrel::CMainFrame& frame) {
    return static_cast<int>(frame.mdi_area()->subWindowList().size());
}

struct layout_fixture : app_fixture {
    layout_fixture() { workspace = folder.filePath("layout.wsp").toStdString(); }
    std::string write_listing(const std::string& name, int lines) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << numbered_lines(QString::fromStdString(name), lines).toStdString();
        return path;
    }
    // Save Workspace (asked for a name, since the default workspace is open), Close Workspace, then
    // Open Workspace on the saved file.
    void save_close_and_reopen() {
        boxes.file_answer = workspace;
        ASSERT_TRUE(frame().run_command(save_workspace));
        ASSERT_TRUE(frame().run_command(close_workspace));
        ASSERT_TRUE(wait_for([this] { return window_count(frame()) == 0; }));
        ASSERT_TRUE(frame().run_command(open_workspace));
        QApplication::processEvents();
        ASSERT_EQ(app->workspaces()->current_workspace_path(), workspace);
    }

    QTemporaryDir folder;
    std::string workspace;
};

} // namespace

// Two windows on one listing, a second listing and a minimised memory window: saved with the workspace
// and reopened, the same windows come back with the same placements and scroll positions.
TEST(WindowLayout, SavedWindowsReopenWithTheirPlacementsAndScrollPositions) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CNimbrelApp& app = *fixture.app;
    nimbrel::CMainFrame& frame = fixture.frame();
    const std::string listing = fixture.write_listing("base.lst", 300);
    const std::string other = fixture.write_listing("other.lst", 50);

    QMdiSubWindow* first = app.open_named_window("text_template", listing);
    ASSERT_NE(first, nullptr);
    QMdiSubWindow* second = app.create_frame(view_of(first)->shown_document());
    QMdiSubWindow* third = app.open_named_window("text_template", other);
    QMdiSubWindow* memory = app.open_named_window("hex_template", "Data Memory");
    ASSERT_TRUE(second && third && memory);
    first->setGeometry(0, 0, 400, 300);
    second->setGeometry(420, 10, 360, 280);
    third->setGeometry(30, 330, 300, 200);
    memory->setGeometry(100, 320, 500, 250);
    view_of(first)->set_scroll_origin({30, 40});
    view_of(second)->set_scroll_origin({0, 120});
    view_of(third)->set_scroll_origin({12, 9});
    view_of(memory)->set_scroll_origin({0, 50});
    memory->showMinimized();
    // Within the screen: a larger main window would be made to fit it when restored.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    frame.setGeometry(
        QRect(screen.topLeft() + QPoint(40, 30), QSize(1000, 700).boundedTo(screen.size() - QSize(60, 50))));
    frame.tool_bar("Debug")->hide();

    struct saved_window {
        window_placement placement;
        QPoint origin;
    };
    auto saved = [](QMdiSubWindow* window) {
        return saved_window{nimbrel::placement_of(*window), view_of(window)->scroll_origin()};
    };
    const std::vector<saved_window> before = {saved(first), saved(second), saved(third), saved(memory)};
    const QPoint set_origins[] = {{30, 40}, {0, 120}, {12, 9}, {0, 50}};
    for (size_t n = 0; n < before.size(); ++n) {
        EXPECT_EQ(before[n].origin, set_origins[n]) << n << ": the window has enough to scroll";
    }
    EXPECT_EQ(before[3].placement.show_command, nimbrel::show_minimized);
    EXPECT_EQ(before[3].placement.right - before[3].placement.left, 500) << "the normal rectangle is kept";
    const window_placement main_before = nimbrel::placement_of(frame);

    fixture.save_close_and_reopen();
    const std::string text = file_text(fixture.workspace).toStdString();
    // Templates in name order: the memory window is Document-0, the listings Document-1 and 2.
    EXPECT_NE(text.find("[WorkState_v1_1.Frames.ChildFrames.Document-1.ViewFrame-1]\nDocPathName=" + listing),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("TemplateName=hex_template"), std::string::npos);
    EXPECT_NE(text.find("[workspace]"), std::string::npos);
    EXPECT_EQ(text.find("IsActiveChildFrame=true"), std::string::npos);

    EXPECT_EQ(open_paths(app, "text_template"), (std::vector<std::string>{listing, other}));
    EXPECT_EQ(open_paths(app, "hex_template"), (std::vector<std::string>{"Data Memory"}));
    std::vector<QMdiSubWindow*> after = app.frames_of(*app.open_documents("text_template")[0]);
    ASSERT_EQ(after.size(), 2U);
    after.push_back(app.frames_of(*app.open_documents("text_template")[1]).at(0));
    after.push_back(app.frames_of(*app.open_documents("hex_template")[0]).at(0));
    EXPECT_TRUE(after[3]->isMinimized());
    after[3]->showNormal();
    QApplication::processEvents();
    for (size_t n = 0; n < after.size(); ++n) {
        SCOPED_TRACE(n);
        window_placement placement = nimbrel::placement_of(*after[n]);
        EXPECT_EQ(QRect(placement.left, placement.top, placement.right - placement.left,
                        placement.bottom - placement.top),
                  QRect(before[n].placement.left, before[n].placement.top,
                        before[n].placement.right - before[n].placement.left,
                        before[n].placement.bottom - before[n].placement.top));
        EXPECT_EQ(view_of(after[n])->scroll_origin(), before[n].origin);
    }
    EXPECT_EQ(frame.geometry(), QRect(main_before.left, main_before.top, main_before.right - main_before.left,
                                      main_before.bottom - main_before.top));
    EXPECT_TRUE(frame.tool_bar("Debug")->isHidden());
    EXPECT_TRUE(frame.tool_bar("File")->isVisible());
    for (const shown_box& box : fixture.boxes.shown) {
        EXPECT_EQ(box.text, "file") << "the workspace file questions and nothing else";
    }
}

TEST(WindowLayout, ElevenDocumentsRestoreInFileOrder) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    std::vector<std::string> files;
    for (int n = 0; n <= 10; ++n) {
        files.push_back(fixture.write_listing("f" + std::to_string(n) + ".lst", 5));
        ASSERT_NE(fixture.app->open_named_window("text_template", files.back()), nullptr);
    }
    fixture.save_close_and_reopen();
    // Document-0, 1, 10, 2, ..., 9: the order of their sections in the file.
    std::vector<std::string> expected = {files[0], files[1], files[10]};
    expected.insert(expected.end(), files.begin() + 2, files.begin() + 10);
    EXPECT_EQ(open_paths(*fixture.app, "text_template"), expected);
}

// A window closed after one save is gone after the next save and reopen; a listing file that has gone
// is skipped and the others come back.
TEST(WindowLayout, ClosedWindowsAndMissingFilesAreNotRestored) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::string kept = fixture.write_listing("kept.lst", 20);
    const std::string closed = fixture.write_listing("closed.lst", 20);
    const std::string gone = fixture.write_listing("gone.lst", 20);
    fixture.app->open_named_window("text_template", kept);
    fixture.app->open_named_window("text_template", closed);
    fixture.app->open_named_window("text_template", gone);
    fixture.save_close_and_reopen();
    ASSERT_EQ(open_paths(*fixture.app, "text_template").size(), 3U);

    QMdiSubWindow* to_close = fixture.app->frames_of(*fixture.app->open_documents("text_template")[1]).at(0);
    to_close->close();
    ASSERT_TRUE(wait_for([&] { return window_count(fixture.frame()) == 2; }));
    fixture.save_close_and_reopen();
    EXPECT_EQ(open_paths(*fixture.app, "text_template"), (std::vector<std::string>{kept, gone}));

    std::filesystem::remove(gone);
    fixture.save_close_and_reopen();
    EXPECT_EQ(open_paths(*fixture.app, "text_template"), (std::vector<std::string>{kept}));
}

// What an edited file can say: "true" for a view activates its window after the others were made; a
// placement too short to hold a rectangle leaves the window where the MDI area put it; a damaged tool-bar
// state is refused and the bars stay as they are.
TEST(WindowLayout, EditedFilesActivateAWindowAndSurviveDamagedValues) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    const std::string first = fixture.write_listing("first.lst", 20);
    const std::string second = fixture.write_listing("second.lst", 20);
    fixture.app->open_named_window("text_template", first)->setGeometry(200, 150, 300, 200);
    fixture.app->open_named_window("text_template", second)->setGeometry(10, 10, 300, 200);
    fixture.save_close_and_reopen();
    QMdiSubWindow* active = fixture.frame().mdi_area()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(view_of(active)->shown_document()->path_name(), second) << "the last window made stays active";

    QString text = file_text(fixture.workspace);
    const QString first_view = "[WorkState_v1_1.Frames.ChildFrames.Document-0.ViewFrame-0]\n";
    const qsizetype section = text.indexOf(first_view);
    ASSERT_GE(section, 0);
    text.replace(text.indexOf("IsActiveChildFrame=false", section), 24, "IsActiveChildFrame=true");
    const qsizetype placement = text.indexOf("WindowPlacement=", section) + 16;
    text.replace(placement, text.indexOf('\n', placement) - placement, "MC");
    const qsizetype bars = text.indexOf("ToolBarsAndDocks=") + 17;
    ASSERT_GE(bars, 17);
    text.replace(bars, text.indexOf('\n', bars) - bars, "PPPPOOOONNNN");
    QFile file(QString::fromStdString(fixture.workspace));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();

    ASSERT_TRUE(fixture.frame().run_command(close_workspace));
    ASSERT_TRUE(wait_for([&] { return window_count(fixture.frame()) == 0; }));
    fixture.frame().tool_bar("File")->hide();
    ASSERT_TRUE(fixture.app->workspaces()->open_workspace(fixture.workspace, true));
    ASSERT_EQ(window_count(fixture.frame()), 2);
    active = fixture.frame().mdi_area()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(view_of(active)->shown_document()->path_name(), first);
    EXPECT_FALSE(active->isMinimized() || active->isMaximized() || active->isHidden());
    EXPECT_NE(active->geometry(), QRect(200, 150, 300, 200));
    EXPECT_FALSE(active->geometry().isEmpty());
    EXPECT_TRUE(fixture.frame().tool_bar("Debug")->isVisible());
    EXPECT_TRUE(fixture.frame().tool_bar("File")->isHidden());
}

// The program started on a scratch copy of the installation data whose default workspace is the given
// file.
struct started_from_workspace {
    explicit started_from_workspace(const std::string& workspace) {
        const std::filesystem::path database = installation.filePath("database").toStdString();
        std::filesystem::copy(Q8_BINARY_DIR "/share/q8tools/database", database,
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(workspace, database / "DEFAULT.wsp",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string settings = installation.filePath("installation.ini").toStdString();
        std::ofstream(settings) << "[1.00.00]\ndatabase_filename=vizezo.zu\nbin_directory=" Q8_BINARY_DIR
                                   "/bin/\ndatabase_directory="
                                << database.string() << "/\n";
        use_user_settings_folder(user_settings.path());
        setenv("Q8_INSTALLATION_SETTINGS", settings.c_str(), 1);
        application();
        nimbrel::app_options options;
        options.program_directory = Q8_BINARY_DIR "/bin";
        options.clock_factor = clock_factor;
        app = std::make_unique<nimbrel::CNimbrelApp>(boxes, options);
        started = app->start_up();
    }
    ~started_from_workspace() {
        if (app && app->main_frame()) {
            // A test's own dialog answer is not for the question on exit (answered with Save).
            boxes.dialog_answer = nullptr;
            app->main_frame()->close();
        }
    }

    QTemporaryDir installation;
    QTemporaryDir user_settings;
    recording_boxes boxes;
    std::unique_ptr<nimbrel::CNimbrelApp> app;
    bool started = false;
};

// Start-up shows the main window with the title and show state of the start-up workspace's layout; a
// window saved minimised is shown as it would be restored.
TEST(WindowLayout, StartUpShowsTheMainWindowWithTheRestoredTitleAndState) {
    struct state_case {
        uint32_t show_command;
        uint32_t flags;
        bool maximized;
    };
    const state_case cases[] = {{nimbrel::show_maximized, 0, true},
                                {nimbrel::show_minimized, nimbrel::restore_to_maximized, true},
                                {nimbrel::show_minimized, 0, false}};
    for (const state_case& shown : cases) {
        SCOPED_TRACE(shown.show_command * 10 + shown.flags);
        QTemporaryDir folder;
        const std::string workspace = folder.filePath("saved.wsp").toStdString();
        std::filesystem::copy_file(Q8_BINARY_DIR "/share/q8tools/database/DEFAULT.wsp", workspace);
        const window_placement placement{44,  shown.flags, shown.show_command, -1, -1, -1, -1, 30, 40,
                                         830, 640};
        const auto bytes = placement.to_bytes();
        std::ofstream(workspace, std::ios::app)
            << "[WorkState_v1_1.Frames.MainFrame]\nTitle=nimbrel - as saved\n"
            << "WindowPlacement=" << letter_pair_encode(bytes.data(), bytes.size()) << "\n";
        started_from_workspace fixture(workspace);
        ASSERT_TRUE(fixture.started) << (fixture.boxes.shown.empty() ? "" : fixture.boxes.shown[0].text);
        nimbrel::CMainFrame& frame = *fixture.app->main_frame();
        EXPECT_EQ(frame.windowTitle().toStdString(), "nimbrel - as saved");
        EXPECT_TRUE(frame.isVisible());
        EXPECT_FALSE(frame.isMinimized());
        EXPECT_EQ(frame.isMaximized(), shown.maximized);
        EXPECT_EQ(frame.normalGeometry(), QRect(30, 40, 800, 600));
    }
}

// A main window saved on a screen that is not there any more comes back on the screen it can use; one
// saved larger than the screen (at a smaller scale) comes back fitting it.
TEST(WindowLayout, MainWindowSavedOffTheScreensOrLargerComesBackFittingOne) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct saved_case {
        const char* name;
        window_placement placement;
        QSize expected_size;
    };
    const int left = screen.left() + 10;
    const int top = screen.top() + 10;
    const saved_case cases[] = {
        {"off the screens",
         {44, 0, nimbrel::show_normal, -1, -1, -1, -1, 9000, 7000, 9640, 7480},
         QSize(640, 480).boundedTo(screen.size())},
        {"larger than the screen",
         {44, 0, nimbrel::show_normal, -1, -1, -1, -1, left, top, left + 2 * screen.width(),
          top + 2 * screen.height()},
         screen.size()},
    };
    for (const saved_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        fixture.boxes.file_answer = fixture.workspace;
        ASSERT_TRUE(frame.run_command(save_workspace));
        QString text = file_text(fixture.workspace);
        const auto bytes = entry.placement.to_bytes();
        const qsizetype main_frame = text.indexOf("[WorkState_v1_1.Frames.MainFrame]");
        const qsizetype value = text.indexOf("WindowPlacement=", main_frame) + 16;
        ASSERT_GT(main_frame, 0);
        text.replace(value, text.indexOf('\n', value) - value,
                     QString::fromStdString(letter_pair_encode(bytes.data(), bytes.size())));
        QFile file(QString::fromStdString(fixture.workspace));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        ASSERT_TRUE(fixture.app->workspaces()->open_workspace(fixture.workspace, true));
        EXPECT_TRUE(screen.contains(frame.geometry())) << frame.geometry().x() << "," << frame.geometry().y()
                                                       << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(frame.size(), entry.expected_size);
    }
}

// At start-up the windows are restored before the main window is shown; the views scroll once they
// have been shown, and the title names the active window.
TEST(WindowLayout, StartUpRestoresTheWindowsBeforeTheMainWindowIsShown) {
    std::string workspace;
    std::vector<QRect> geometries;
    std::vector<QPoint> origins;
    QTemporaryDir folder;
    {
        layout_fixture saving;
        ASSERT_TRUE(saving.started);
        workspace = saving.workspace = folder.filePath("saved.wsp").toStdString();
        const std::string listing = folder.filePath("base.lst").toStdString();
        std::ofstream(listing) << numbered_lines("base", 200).toStdString();
        QMdiSubWindow* first = saving.app->open_named_window("text_template", listing);
        QMdiSubWindow* second = saving.app->create_frame(view_of(first)->shown_document());
        QMdiSubWindow* memory = saving.app->open_named_window("hex_template", "Data Memory");
        first->setGeometry(0, 0, 400, 300);
        second->setGeometry(420, 10, 360, 280);
        memory->setGeometry(100, 320, 500, 250);
        view_of(first)->set_scroll_origin({30, 40});
        view_of(second)->set_scroll_origin({0, 120});
        view_of(memory)->set_scroll_origin({0, 50});
        for (QMdiSubWindow* frame : {first, second, memory}) {
            geometries.push_back(frame->geometry());
            origins.push_back(view_of(frame)->scroll_origin());
        }
        ASSERT_EQ(origins, (std::vector<QPoint>{{30, 40}, {0, 120}, {0, 50}}));
        saving.frame().setGeometry(30, 40, 800, 600);
        saving.frame().showMaximized();
        saving.boxes.file_answer = workspace;
        ASSERT_TRUE(saving.frame().run_command(save_workspace));
    }

    started_from_workspace fixture(workspace);
    ASSERT_TRUE(fixture.started) << (fixture.boxes.shown.empty() ? "" : fixture.boxes.shown[0].text);
    nimbrel::CMainFrame& frame = *fixture.app->main_frame();
    EXPECT_TRUE(frame.isMaximized());
    EXPECT_EQ(frame.normalGeometry(), QRect(30, 40, 800, 600));
    // Nothing was downloaded in this run: the listing's window says it is not the loaded program.
    EXPECT_TRUE(frame.windowTitle().endsWith(" - base.lst (not the loaded program)"))
        << frame.windowTitle().toStdString();

    const QList<QMdiSubWindow*> windows = frame.mdi_area()->subWindowList(QMdiArea::CreationOrder);
    std::vector<QMdiSubWindow*> frames(windows.begin(), windows.end());
    ASSERT_EQ(frames.size(), 3U);
    // The memory window's document is Document-0 and comes back first.
    std::rotate(frames.begin(), frames.begin() + 1, frames.end());
    EXPECT_TRUE(
        wait_for([&] { return view_of(frames[0])->scroll_origin() == origins[0]; }, std::chrono::seconds(5)));
    for (size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(frames[n]->geometry(), geometries[n]);
        EXPECT_EQ(view_of(frames[n])->scroll_origin(), origins[n]);
    }
}

// Reload Listing: the listing's two windows are made again on the file's new text, where they were.
TEST(WindowLayout, ReloadListingRecreatesItsWindowsWhereTheyWere) {
    layout_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CNimbrelApp& app = *fixture.app;
    const std::string listing = fixture.write_listing("base.lst", 100);
    QMdiSubWindow* first = app.open_named_window("text_template", listing);
    QMdiSubWindow* second = app.create_frame(view_of(first)->shown_document());
    first->setGeometry(10, 10, 300, 200);
    second->setGeometry(320, 30, 280, 220);
    view_of(first)->set_scroll_origin({5, 30});
    view_of(second)->set_scroll_origin({0, 60});
    const std::shared_ptr<document> old_document = view_of(first)->shown_document();
    const int old_lines = dynamic_cast<nimbrel::CNimbrelDoc&>(*old_document).buffer().line_count();

    fixture.write_listing("base.lst", 120);
    ASSERT_TRUE(nimbrel::reload_document_windows(app, old_document));
    ASSERT_TRUE(wait_for([&] { return window_count(fixture.frame()) == 2; }));
    ASSERT_EQ(app.open_documents("text_template").size(), 1U);
    const std::shared_ptr<document> reloaded = app.open_documents("text_template")[0];
    EXPECT_NE(reloaded, old_document);
    std::vector<QMdiSubWindow*> frames = app.frames_of(*reloaded);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0]->geometry(), QRect(10, 10, 300, 200));
    EXPECT_EQ(frames[1]->geometry(), QRect(320, 30, 280, 220));
    EXPECT_EQ(view_of(frames[0])->scroll_origin(), QPoint(5, 30));
    EXPECT_EQ(view_of(frames[1])->scroll_origin(), QPoint(0, 60));
    const auto* view = dynamic_cast<nimbrel::CNimbrelView*>(frames[0]->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->doc().buffer().line_count(), old_lines + 20);

    // A listing that cannot be read again keeps its windows.
    std::filesystem::remove(listing);
    EXPECT_FALSE(nimbrel::reload_document_windows(app, reloaded));
    QApplication::processEvents();
    EXPECT_EQ(app.frames_of(*reloaded).size(), 2U);
}
