/*
 * Tests the workspace manager, which opens, saves and starts up workspaces against a chip database
 * and asks a host interface for dialogs, questions and layout handling. Each test builds a scratch
 * folder holding the fixture chip database and workspaces, a personality file and a minimal
 * DEFAULT.wsp, then drives the manager through a fake host that answers from preset fields and
 * counts its calls. The assertions check which file becomes current, what the recent list holds,
 * which chip the model selects, and how many dialogs, reports, closes, layouts and quits the host
 * saw.
 */
#include "config/chip_database.h"
#include "config/workspace_manager.h"
#include "config/workspace_model.h"
#include "module_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace {

// Answers the manager's dialogs from prepared values and records what it was asked.
struct fake_host : workspace_manager_host {
    // Returned by every workspace-file dialog; an empty value plays a cancelled dialog.
    std::optional<std::string> dialog_answer;
    // The answer to every yes/no question; tests set it false to reach the path where the manager
    // quits instead of opening the default workspace.
    bool yes = true;
    // What read_layout reports; false makes the manager reject the workspace as invalid.
    bool layout_valid = true;
    // Counters are never reset, so a test reads running totals: in the save test, the cancelled
    // dialog, the refused default name and mine.wsp each count one, giving 3, and the later save
    // to mine.wsp adds none.
    int dialogs = 0, invalid_reports = 0, closes = 0, layouts_applied = 0, layouts_written = 0, quits = 0;
    // Every question text, in the order asked, so a test can check both the count and the exact
    // wording.
    std::vector<std::string> questions;
    // Texts given to report_workspace_problem, searched by the vanished-workspace test for the
    // missing file's path.
    std::vector<std::string> problems;

    std::optional<std::string> ask_workspace_file(bool) override {
        ++dialogs;
        return dialog_answer;
    }
    bool read_layout(StrategyTVR&) override { return layout_valid; }
    void report_invalid_workspace(const std::string& text) override {
        // Fixes the exact text the manager must send whenever it rejects a workspace.
        EXPECT_EQ(text, "Invalid workspace. Operation has been cancelled.");
        ++invalid_reports;
    }
    void report_workspace_problem(const std::string& text) override { problems.push_back(text); }
    void close_document_windows() override { ++closes; }
    void apply_layout(StrategyTVR&) override { ++layouts_applied; }
    void write_layout(ptree_text_document& document) override {
        // Writes a known key so a saved file can be searched for the host's layout section.
        ++layouts_written;
        set(document.root(), "WorkState_v1_1.Frames.MainFrame", "Title", "nimbrel");
    }
    bool ask_yes_no(const std::string& question) override {
        questions.push_back(question);
        return yes;
    }
    void quit() override { ++quits; }
};

class Manager : public ::testing::Test {
protected:
    // The database is loaded last because load reads vizezo.zu and the personality file from the
    // folder, which must already hold the copied fixtures.
    void SetUp() override {
        std::filesystem::copy(fixture("chipdb"), folder.path());
        std::filesystem::copy(fixture("workspace"), folder.path());
        write_personality(folder.file("good.per"), 1);
        // A minimal default workspace naming the DEFAULT chip; the manager below is given this
        // path as its default.
        write_text(folder.file("DEFAULT.wsp"), "[workspace]\n[workspace.project]\nchip_name=DEFAULT\n");
        database.load(folder.file("vizezo.zu"), folder.folder());
    }

    scratch_folder folder;
    tvusb_dbmodel database;
    workspacemodel model;
    fake_host host;
    // Members are initialised in declaration order, so folder, database, model and host already
    // exist when the manager is built from them and from the default path.
    workspace_manager manager{model, database, folder.file("DEFAULT.wsp"), host};
};

} // namespace

// A successful open closes the document windows and applies the layout once each, and the opened
// file becomes both current and the first recent entry.
TEST_F(Manager, OpenMakesCurrentAndRecent) {
    EXPECT_TRUE(manager.open_workspace(folder.file("keeps_unknown.wsp"), true));
    EXPECT_EQ(manager.current_workspace_path(), folder.file("keeps_unknown.wsp"));
    EXPECT_EQ(manager.recent().entry(0), folder.file("keeps_unknown.wsp"));
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.layouts_applied, 1);
    EXPECT_EQ(model.current_target(), database.find_chip("GOOD"));
}

// With yes the manager falls back to DEFAULT.wsp and its chip and still returns false; with no it
// calls quit.
TEST_F(Manager, UnknownChipOffersTheDefaultWorkspace) {
    host.yes = true;
    EXPECT_FALSE(manager.open_workspace(folder.file("unknown_chip.wsp"), true));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              " An error occured opening workspace " + folder.file("unknown_chip.wsp") +
                  "\n do you wish to open the default workspace?\n No will quit the program");
    EXPECT_EQ(manager.current_workspace_path(), folder.file("DEFAULT.wsp"));
    EXPECT_EQ(model.current_target(), database.default_target());

    host.yes = false;
    manager.open_workspace(folder.file("unknown_chip.wsp"), true);
    EXPECT_EQ(host.quits, 1);
}

// The first open put the file in the recent list; rejecting it by layout removes it and reports
// once.
TEST_F(Manager, InvalidLayoutCancelsAndLeavesTheRecentList) {
    manager.open_workspace(folder.file("keeps_unknown.wsp"), true);
    host.layout_valid = false;
    EXPECT_FALSE(manager.open_workspace(folder.file("keeps_unknown.wsp"), true));
    EXPECT_EQ(host.invalid_reports, 1);
    EXPECT_TRUE(manager.recent().entries().empty());
    EXPECT_FALSE(
        manager.open_workspace(folder.file("absent.wsp"), false)); // no file: not interactive, no report
    EXPECT_EQ(host.invalid_reports, 1);
}

// The default workspace may not be saved under its own name: a cancelled dialog saves nothing and
// choosing DEFAULT.wsp again is refused, leaving its text unchanged.
TEST_F(Manager, SavingTheDefaultWorkspaceAsksForANewName) {
    manager.open_workspace(folder.file("DEFAULT.wsp"), false);
    const std::string before = read_text(folder.file("DEFAULT.wsp"));
    host.dialog_answer.reset(); // cancel: nothing saved
    EXPECT_FALSE(manager.save_workspace(manager.current_workspace_path(), true));
    EXPECT_EQ(host.dialogs, 1);
    host.dialog_answer = folder.file("DEFAULT.wsp"); // choosing the default file again is refused
    EXPECT_FALSE(manager.save_workspace(manager.current_workspace_path(), true));
    EXPECT_EQ(read_text(folder.file("DEFAULT.wsp")), before);

    host.dialog_answer = folder.file("mine.wsp");
    // The third dialog gives a new file, which becomes current and first in the recent list, and
    // the host's layout is written into it.
    EXPECT_TRUE(manager.save_workspace(manager.current_workspace_path(), true));
    EXPECT_EQ(manager.current_workspace_path(), folder.file("mine.wsp"));
    EXPECT_EQ(manager.recent().entry(0), folder.file("mine.wsp"));
    EXPECT_EQ(host.layouts_written, 1);
    EXPECT_NE(read_text(folder.file("mine.wsp")).find("[WorkState_v1_1.Frames.MainFrame]\nTitle=nimbrel\n"),
              std::string::npos);
    // Save Workspace on a file of its own asks nothing.
    EXPECT_TRUE(manager.save_workspace(manager.current_workspace_path(), true));
    EXPECT_EQ(host.dialogs, 3);
}

// start_up(true) opens the most recent entry, or the default when the list is empty;
// start_up(false) asks through the dialog and falls back to the default on cancel.
TEST_F(Manager, StartUpAndRecentEntries) {
    manager.start_up(true); // empty list: the default workspace
    EXPECT_EQ(manager.current_workspace_path(), folder.file("DEFAULT.wsp"));
    manager.open_workspace(folder.file("keeps_unknown.wsp"), true);
    manager.close_workspace();
    EXPECT_EQ(manager.current_workspace_path(), "");
    manager.start_up(true); // the most recent one
    EXPECT_EQ(manager.current_workspace_path(), folder.file("keeps_unknown.wsp"));
    host.dialog_answer.reset();
    manager.start_up(false); // the dialog, cancelled: the default workspace
    EXPECT_EQ(manager.current_workspace_path(), folder.file("DEFAULT.wsp"));
    EXPECT_TRUE(manager.open_recent_workspace(1));
    EXPECT_EQ(manager.current_workspace_path(), folder.file("keeps_unknown.wsp"));
    // Index 7 is beyond the two entries the list holds here, so nothing opens.
    EXPECT_FALSE(manager.open_recent_workspace(7));
}

// Save As names the file as the user typed it plus ".wsp" (unless it ends so in any case), and the file
// records its own name, not the name of the workspace it was saved from.
TEST_F(Manager, SaveAsAddsTheExtensionAndWritesTheNewName) {
    // "v1.2" still gains ".wsp" although it holds a dot, and "TOUR.WSP" keeps its case because the
    // check ignores case.
    const std::pair<std::string, std::string> names[] = {
        {"tour", "tour.wsp"}, {"tour.wsp", "tour.wsp"}, {"TOUR.WSP", "TOUR.WSP"}, {"v1.2", "v1.2.wsp"}};
    for (const auto& [typed, saved] : names) {
        EXPECT_EQ(workspace_manager::with_workspace_extension(typed), saved) << typed;
    }
    manager.open_workspace(folder.file("DEFAULT.wsp"), false);
    ASSERT_EQ(model.workspace_file_name(), "DEFAULT.wsp");
    host.dialog_answer = folder.file("tour");
    // An empty path has no name of its own, so the manager asks and appends the extension to the
    // typed name.
    EXPECT_TRUE(manager.save_workspace("", true));
    EXPECT_FALSE(std::filesystem::exists(folder.file("tour")));
    ASSERT_TRUE(std::filesystem::exists(folder.file("tour.wsp")));
    EXPECT_EQ(manager.current_workspace_path(), folder.file("tour.wsp"));
    EXPECT_NE(read_text(folder.file("tour.wsp")).find("workspace_name=tour.wsp\n"), std::string::npos)
        << read_text(folder.file("tour.wsp"));
    EXPECT_EQ(model.workspace_file_name(), "tour.wsp");
    // Saved again without reopening, the name still is the file's.
    host.dialog_answer = folder.file("second");
    // With the second argument false the file is written under its own name, but the model keeps
    // tour.wsp.
    EXPECT_TRUE(manager.save_workspace("", false));
    EXPECT_NE(read_text(folder.file("second.wsp")).find("workspace_name=second.wsp\n"), std::string::npos);
    EXPECT_EQ(model.workspace_file_name(), "tour.wsp");
}

// A last workspace that was deleted or moved: the default workspace opens, the user is told which file
// was missing, and the entry leaves the recent list. One the user gives up on (No) opens nothing more.
TEST_F(Manager, VanishedLastWorkspaceFallsBackToTheDefault) {
    // A copy of a valid workspace is opened so it heads the recent list, then deleted before
    // start-up.
    write_text(folder.file("gone.wsp"), read_text(folder.file("keeps_unknown.wsp")));
    manager.open_workspace(folder.file("gone.wsp"), true);
    std::filesystem::remove(folder.file("gone.wsp"));
    // Clearing the chip makes the later check show that start_up itself selected the default
    // target.
    model.set_current_target(nullptr);

    manager.start_up(true);
    EXPECT_EQ(manager.current_workspace_path(), folder.file("DEFAULT.wsp"));
    EXPECT_EQ(model.current_target(), database.default_target());
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_NE(host.problems[0].find(folder.file("gone.wsp")), std::string::npos) << host.problems[0];
    EXPECT_EQ(std::count(manager.recent().entries().begin(), manager.recent().entries().end(),
                         folder.file("gone.wsp")),
              0);
    EXPECT_EQ(host.invalid_reports, 0);

    // A last workspace whose chip is gone: the question of old; No quits and opens nothing more.
    write_text(folder.file("no_chip.wsp"), read_text(folder.file("unknown_chip.wsp")));
    // Added at the front and then closed, so the next start_up(true) tries this file first.
    manager.recent().add(folder.file("no_chip.wsp"));
    manager.close_workspace();
    host.yes = false;
    manager.start_up(true);
    EXPECT_EQ(host.quits, 1);
    // Only the chip question was asked, and after No nothing is current.
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(manager.current_workspace_path(), "");
}
