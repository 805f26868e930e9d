// The windowed debugger started from an installed tree, as the installed program starts: its data found
// from its own folder only (no Q8_INSTALLATION_SETTINGS), with the user's settings in a scratch folder.
// install_test.sh runs it with Q8_INSTALL_PREFIX naming the installed (and then moved) prefix.
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"
#include "frontend/start/examples_catalog.h"
#include "frontend/start/first_start.h"
#include "tests/frontend/frontend_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace nimbrel_test;

std::string installed_prefix() {
    const char* prefix = std::getenv("Q8_INSTALL_PREFIX");
    return prefix ? QDir(prefix).canonicalPath().toStdString() : std::string();
}

class Installed : public ::testing::Test {
protected:
    // The steps run in a fixed order: the prefix is checked first, then the user's settings are
    // pointed at the scratch folder and Q8_INSTALLATION_SETTINGS is removed. Only after that is
    // application() called, so nothing is read before the environment is in place.
    void SetUp() override {
        prefix = installed_prefix();
        ASSERT_FALSE(prefix.empty()) << "Q8_INSTALL_PREFIX names no folder (run through install_test.sh)";
        // It ends with a slash so that tests can append names such as "installation.ini" or
        // "database/" directly and compare the result by string.
        share = prefix + "/share/q8tools/";
        ASSERT_TRUE(settings_folder.isValid());
        use_user_settings_folder(settings_folder.path());
        unsetenv("Q8_INSTALLATION_SETTINGS");
        application();
    }
    // app is null when a test has already reset it, as UserSettingsNameNoInstalledPath does, or
    // when a test never started one. The main frame is closed before the app is destroyed.
    void TearDown() override {
        if (app && app->main_frame()) {
            app->main_frame()->close();
        }
        app.reset();
    }

    // Each call replaces any earlier app. program_directory is the only hint the app gets about
    // where the installation lies, so every expected path in the tests derives from prefix +
    // "/bin". An empty file_to_open names no workspace.
    bool start(const std::string& file_to_open = {}) {
        nimbrel::app_options options;
        options.program_directory = prefix + "/bin";
        options.file_to_open = file_to_open;
        options.clock_factor = clock_factor;
        app = std::make_unique<nimbrel::CNimbrelApp>(boxes, options);
        return app->start_up();
    }
    // Every value of the user's settings file, as written on disk.
    std::string user_settings_text() {
        // sync() writes any pending values before the file is read. An unreadable or missing file
        // gives an empty string, which then fails the find() checks.
        QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
        settings.sync();
        QFile file(settings.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    std::string prefix;
    std::string share;
    // Members are destroyed in reverse order, so app goes before boxes and before this folder is
    // deleted.
    QTemporaryDir settings_folder;
    recording_boxes boxes;
    std::unique_ptr<nimbrel::CNimbrelApp> app;
};

// Every expected path is built from share or prefix with a trailing slash on the folders, for
// example prefix + "/bin/" for bin_directory and share + "database/vizezo.zu" for the database.
TEST_F(Installed, StartsOnTheDataBesideTheProgram) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_EQ(app->settings().source, share + "installation.ini");
    EXPECT_EQ(app->settings().database_directory, share + "database/");
    EXPECT_EQ(app->settings().database_filename, share + "database/vizezo.zu");
    EXPECT_EQ(app->settings().bin_directory, prefix + "/bin/");
    EXPECT_EQ(app->workspaces()->current_workspace_path(), share + "database/DEFAULT.wsp");
    EXPECT_NE(app->database().default_target(), nullptr);
    EXPECT_EQ(app->workspace().communication().comm_port, "SIM");
}

// The app is closed and destroyed so its settings reach the file. The recent entry must be the
// bare name DEFAULT.wsp, and the text must hold no copy of the prefix anywhere.
TEST_F(Installed, UserSettingsNameNoInstalledPath) {
    ASSERT_TRUE(start());
    app->main_frame()->close();
    app.reset();
    const std::string text = user_settings_text();
    EXPECT_NE(text.find("File1=DEFAULT.wsp"), std::string::npos) << text;
    EXPECT_EQ(text.find(prefix), std::string::npos) << text;
}

TEST_F(Installed, OpensAWorkspaceNamedOnTheCommandLine) {
    QTemporaryDir work;
    const std::string mine = QDir(work.path()).filePath("mine.wsp").toStdString();
    std::filesystem::copy_file(share + "database/DEFAULT.wsp", mine);
    ASSERT_TRUE(start(mine));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_EQ(app->workspaces()->current_workspace_path(), mine);
    EXPECT_EQ(app->workspaces()->recent().entry(0), mine);
}

// The working folder is restored before the start result is asserted, so a failed start cannot
// leave later code inside work, which is deleted when the test ends.
TEST_F(Installed, AWorkspaceNamedRelativeToTheWorkingFolderIsKeptWithItsFullPath) {
    QTemporaryDir work;
    const std::string mine = QDir(work.path()).filePath("mine.wsp").toStdString();
    std::filesystem::copy_file(share + "database/DEFAULT.wsp", mine);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const bool started = start("mine.wsp");
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(app->workspaces()->current_workspace_path(), mine);
    EXPECT_EQ(app->workspaces()->recent().entry(0), mine);
}

// A missing file still lets start succeed. Exactly one box with the invalid-workspace text is
// shown, and the default workspace is opened in its place.
TEST_F(Installed, AWorkspaceThatCannotBeReadFallsBackToTheDefault) {
    QTemporaryDir work;
    const std::string absent = QDir(work.path()).filePath("absent.wsp").toStdString();
    ASSERT_TRUE(start(absent));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, workspace_manager::invalid_workspace_text);
    EXPECT_EQ(app->workspaces()->current_workspace_path(), share + "database/DEFAULT.wsp");
}

// The first start of the installed program: the examples are the installation's, and the demonstration
// is assembled by the installed assembler and downloaded to the simulated board.
TEST_F(Installed, TheFirstStartDemonstratesAnInstalledExample) {
    // The poll keeps processing Qt events so the queued assembly and download can run. It ends
    // once the model is idle with counter.rom loaded.
    ASSERT_TRUE(start());
    EXPECT_TRUE(app->first_start());
    const auto examples = nimbrel::list_examples(nimbrel::example_folders(prefix + "/bin"));
    ASSERT_FALSE(examples.empty());
    for (const auto& example : examples) {
        EXPECT_TRUE(example.path.starts_with(prefix + "/share/doc/q8tools/examples/")) << example.path;
    }
    nimbrel::show_first_minute(*app, false);
    ASSERT_TRUE(wait_for([&] {
        QApplication::processEvents();
        return app->model().is_idle() && app->loaded_program().ends_with("/demonstration/counter.rom");
    })) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
}

} // namespace
