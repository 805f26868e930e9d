// The start-up and the workspaces as a user meets them (offscreen): the settings in effect written at
// the first start, the default folder, the recent-file list's length, the corrupt database message, a
// vanished last workspace, Save Workspace and Save Workspace As, and memory areas sized by the chip.
#include "app_fixture.h"

#include "frontend/listing/recent_listings.h"
#include "frontend/views/hex_view.h"

#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

constexpr int save_workspace = 43009;
constexpr int save_workspace_as = 43013;
constexpr int open_data_memory = 32851;

std::string read_text(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A workspace on the given chip, on the simulated board, without windows.
std::string write_workspace(const QTemporaryDir& folder, const std::string& name, const std::string& chip) {
    std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    write_text(path, "[workspace]\nworkspace_name=" + name + "\n[workspace.communications]\ncomm_port=SIM\n" +
                         "[workspace.project]\nchip_name=" + chip + "\n");
    return path;
}

QString settings_value(const char* name) {
    QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
    return settings.value(QString(settings_group) + "/" + name).toString();
}

} // namespace

// A listing named on the command line opens in a frame of a readable size on a fresh profile (it used to
// be created before the main window had its size, and kept an unplaced frame's few pixels).
TEST(StartUp, AListingNamedOnTheCommandLineOpensAtItsSize) {
    QTemporaryDir folder;
    const std::string listing = folder.filePath("shown.lst").toStdString();
    std::string text;
    for (int line = 0; line < 60; ++line) {
        text += "0000 00       [07] line:   halt\n";
    }
    write_text(listing, text);
    app_fixture fixture({}, {}, listing);
    ASSERT_TRUE(fixture.started);
    QMdiSubWindow* shown = fixture.frame().mdi_area()->activeSubWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->windowTitle().startsWith("shown.lst")) << shown->windowTitle().toStdString();
    EXPECT_FALSE(shown->isMinimized());
    EXPECT_GE(shown->width(), 300);
    EXPECT_GE(shown->height(), 200);
}

// The first start writes the settings in effect, so the options dialog shows them; the project's default
// folder is the current folder; the recent-file list keeps fifteen listings.
TEST(StartUp, WritesTheSettingsInEffectSetsTheDefaultFolderAndKeepsFifteenRecentFiles) {
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QDir::setCurrent(work.path());
    app_fixture fixture;
    QDir::setCurrent(before);
    ASSERT_TRUE(fixture.started);
    EXPECT_EQ(settings_value("LoadLastWorkspace"), "t");
    EXPECT_EQ(settings_value("ConnectOnStart"), "f");
    EXPECT_EQ(settings_value("DownloadOnConnect"), "t");
    EXPECT_EQ(std::filesystem::path(fixture.app->workspace().project().default_path_name),
              std::filesystem::path(work.path().toStdString()));

    QTemporaryDir listings;
    std::vector<std::string> opened;
    for (int n = 0; n < 17; ++n) {
        std::string path = listings.filePath(QString("l%1.lst").arg(n)).toStdString();
        write_text(path, "0000 00    [07]         halt\n");
        nimbrel::remember_listing(path);
        opened.insert(opened.begin(), path);
    }
    opened.resize(15);
    EXPECT_EQ(nimbrel::recent_listings(), opened);
}

// A database without the chip DEFAULT: the message carries the stop icon; start-up goes on.
TEST(StartUp, CorruptDatabaseIsSaidWithTheStopIcon) {
    QTemporaryDir installation;
    const std::filesystem::path database = installation.filePath("database").toStdString();
    std::filesystem::copy(Q8_BINARY_DIR "/share/q8tools/database", database);
    std::stringstream kept;
    std::istringstream lines(read_text((database / "vizezo.zu").string()));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("DEFAULT") == std::string::npos) {
            kept << line << "\n";
        }
    }
    write_text((database / "vizezo.zu").string(), kept.str());
    const std::string settings = installation.filePath("installation.ini").toStdString();
    write_text(settings, "[1.00.00]\ndatabase_filename=vizezo.zu\nbin_directory=" Q8_BINARY_DIR
                         "/bin/\ndatabase_directory=database/\n");
    app_fixture fixture([&] { setenv("Q8_INSTALLATION_SETTINGS", settings.c_str(), 1); });
    ASSERT_TRUE(fixture.started);
    ASSERT_FALSE(fixture.boxes.shown.empty());
    EXPECT_EQ(fixture.boxes.shown[0].text, "corrupt database, please reinstall NIMBREL");
    EXPECT_EQ(fixture.boxes.shown[0].icon, nimbrel::message_icon::stop);
}

// The last workspace was deleted: the default workspace opens with its chip, and the user is told which
// file was missing.
TEST(StartUp, VanishedLastWorkspaceFallsBackToTheDefaultWorkspace) {
    QTemporaryDir profile;
    QTemporaryDir folder;
    const std::string workspace = write_workspace(folder, "gone.wsp", "TV86801");
    {
        app_fixture first({}, profile.path());
        ASSERT_TRUE(first.started);
        ASSERT_TRUE(first.app->workspaces()->open_workspace(workspace, true));
    }
    std::filesystem::remove(workspace);
    app_fixture again({}, profile.path());
    ASSERT_TRUE(again.started);
    target_model* chip = again.app->workspace().current_target();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->chip_name, "DEFAULT");
    EXPECT_TRUE(again.frame().windowTitle().startsWith("nimbrel - DEFAULT.wsp - DEFAULT"))
        << again.frame().windowTitle().toStdString();
    ASSERT_EQ(again.boxes.shown.size(), 1u);
    EXPECT_NE(again.boxes.shown[0].text.find(workspace), std::string::npos) << again.boxes.shown[0].text;
}

// Save Workspace writes and opens the workspace again (its windows are made anew from the file); Save
// Workspace As adds ".wsp" and the file names itself.
TEST(StartUp, SaveWorkspaceReopensAndSaveAsNamesTheNewFile) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QTemporaryDir folder;
    const std::string typed = folder.filePath("tour").toStdString();
    ASSERT_TRUE(fixture.frame().run_command(open_data_memory));
    fixture.boxes.file_answer = typed;
    ASSERT_TRUE(fixture.frame().run_command(save_workspace_as));
    const std::string saved = typed + ".wsp";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(std::filesystem::exists(typed));
    EXPECT_NE(read_text(saved).find("workspace_name=tour.wsp\n"), std::string::npos) << read_text(saved);
    EXPECT_EQ(fixture.app->workspace().workspace_file_name(), "tour.wsp");
    EXPECT_TRUE(fixture.frame().windowTitle().startsWith("nimbrel - tour.wsp - "));

    QMdiSubWindow* window = fixture.frame().mdi_area()->subWindowList().value(0);
    ASSERT_NE(window, nullptr);
    QPointer<QMdiSubWindow> watched(window);
    fixture.app->workspace().project().executable_file_name = "/work/program.rom";
    ASSERT_TRUE(fixture.frame().run_command(save_workspace));
    fixture.settle();
    EXPECT_NE(read_text(saved).find("executable_file_name=/work/program.rom\n"), std::string::npos);
    // Reopened: the old window went, a new one shows the same memory.
    EXPECT_TRUE(watched.isNull());
    ASSERT_EQ(fixture.frame().mdi_area()->subWindowList().size(), 1);
    EXPECT_EQ(fixture.frame().mdi_area()->subWindowList()[0]->windowTitle(), "Data Memory");
}

// The memory areas follow the chip of the workspace: a chip with 128 bytes of RAM and 2048 of ROM shows
// them, and its Data Memory window has the rows for 128 bytes; back on DEFAULT, 256 and 8160.
TEST(StartUp, MemoryAreasAndTheirWindowsFollowTheChip) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    EXPECT_EQ(fixture.model().data().size(), 256u);
    EXPECT_EQ(fixture.model().program().size(), 8160u);
    ASSERT_TRUE(fixture.frame().run_command(open_data_memory));
    auto rows = [&] {
        QMdiSubWindow* window = fixture.frame().mdi_area()->subWindowList().value(0);
        auto* view = window ? dynamic_cast<nimbrel::HexView*>(window->widget()) : nullptr;
        return view ? view->model()->rowCount() : -1;
    };
    EXPECT_EQ(rows(), 16);

    QTemporaryDir folder;
    const std::string small = write_workspace(folder, "small.wsp", "TV86801");
    ASSERT_TRUE(fixture.app->workspaces()->open_workspace(small, true));
    fixture.settle();
    ASSERT_TRUE(fixture.frame().mdi_area()->subWindowList().empty());
    EXPECT_EQ(fixture.model().data().size(), 128u);
    EXPECT_EQ(fixture.model().program().size(), 2048u);
    EXPECT_EQ(fixture.model().breakpoint_memory().size(), 2048u);
    ASSERT_TRUE(fixture.frame().run_command(open_data_memory));
    EXPECT_EQ(rows(), 8);

    // The window stays open while the chip changes under it: its rows follow.
    fixture.app->workspace().set_current_target(fixture.app->database().default_target());
    EXPECT_EQ(fixture.model().data().size(), 256u);
    EXPECT_EQ(rows(), 16);
}
