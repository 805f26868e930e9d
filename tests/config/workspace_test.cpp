/*
 * Tests the workspace model and the code around it: reading and merging workspace files, saving
 * them whole or not at all, the equalizer that selects a chip and compares its modules with the
 * board's, the recent-workspace list, and the user settings kept through QSettings. Fixture-based
 * tests copy the fixture chip database and workspaces into a scratch folder, write one valid and
 * one flagged personality file and load the database. Errors from opening and saving arrive as
 * thrown Errorclass objects, whose code, message and detail the tests compare. The settings tests
 * point the user-scope QSettings path at a scratch folder so they read and write nothing else.
 */
#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/installation_settings.h"
#include "config/recent_workspaces.h"
#include "config/target_emulator_equalizer.h"
#include "config/workspace_model.h"
#include "module_files.h"
#include "test_files.h"

#include <QSettings>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// The fixture chip database (GOOD and DEFAULT load) and the fixture workspaces in a scratch folder.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(fixture("chipdb"), folder.path());
        std::filesystem::copy(fixture("workspace"), folder.path());
        write_personality(folder.file("good.per"), 1);
        write_personality(folder.file("bad.per"), 2, true);
        // load returns no value on success; a returned value would stop every test in this fixture
        // here.
        ASSERT_EQ(database.load(folder.file("vizezo.zu"), folder.folder()), std::nullopt);
    }

    // Turns a thrown Errorclass into its code and keeps "message|detail" in last_error for
    // comparison; a successful open returns 0 and leaves last_error unchanged.
    int32_t open_error(const std::string& path) {
        try {
            workspace.open(path, database);
        } catch (const Errorclass& error) {
            last_error = error.message() + "|" + error.detail();
            return error.code();
        }
        return 0;
    }

    scratch_folder folder;
    tvusb_dbmodel database;
    workspacemodel workspace;
    std::string last_error;
};

} // namespace

TEST_F(Workspace, OpenReadsProjectAndSelectsChip) {
    workspace.open(folder.file("keeps_unknown.wsp"), database);
    // The name comes from the path opened, not from the workspace_name stored in the file.
    EXPECT_EQ(workspace.workspace_file_name(), "keeps_unknown.wsp"); // the file's value is replaced
    EXPECT_EQ(workspace.workspace_path(), folder.file("keeps_unknown.wsp"));
    EXPECT_EQ(workspace.current_target(), database.find_chip("GOOD"));
    EXPECT_EQ(workspace.communication().comm_port, "COM4");
    EXPECT_EQ(workspace.communication().baud_rate, "115200");
    const project_model& project = workspace.project();
    EXPECT_EQ(project.executable_file_name, "main.hex");
    EXPECT_EQ(project.default_path_name, "/home/user/project");
    EXPECT_EQ(project.source_file_names, (std::vector<std::string>{"main.asm", "usb.asm"}));
    EXPECT_EQ(project.list_file_names, (std::vector<std::string>{"main.lst"}));
    // A second open appends to the lists.
    workspace.open(folder.file("keeps_unknown.wsp"), database);
    EXPECT_EQ(workspace.project().source_file_names.size(), 4u);
}

TEST_F(Workspace, MissingCommunicationsKeepsPortAndRate) {
    workspace.open(folder.file("no_communications.wsp"), database);
    // These are the values the model held before the open, since the file has no communications to
    // replace them.
    EXPECT_EQ(workspace.communication().comm_port, "COM1");
    EXPECT_EQ(workspace.communication().baud_rate, "57600");
}

TEST_F(Workspace, OpenErrors) {
    // A missing file fails with code 2, the message naming the step and the detail naming the
    // path.
    EXPECT_EQ(open_error(folder.file("absent.wsp")), 2);
    EXPECT_EQ(last_error, "open workspace file|" + folder.file("absent.wsp"));
    EXPECT_EQ(open_error(folder.file("unknown_chip.wsp")), 24832); // chip names are exact
    EXPECT_EQ(last_error, " cant find chip, check install|");
    // The failed open leaves no chip selected.
    EXPECT_EQ(workspace.current_target(), nullptr);
}

// file_name_of splits on both backslash and slash; save_needs_new_name is true for an empty path
// or the default workspace's own path.
TEST(WorkspaceName, BothSeparators) {
    EXPECT_EQ(workspacemodel::file_name_of("C:\\work\\a.wsp"), "a.wsp");
    EXPECT_EQ(workspacemodel::file_name_of("/work/a.wsp"), "a.wsp");
    EXPECT_EQ(workspacemodel::file_name_of("a.wsp"), "a.wsp");
    EXPECT_TRUE(save_needs_new_name("", "/db/DEFAULT.wsp"));
    EXPECT_TRUE(save_needs_new_name("/db/DEFAULT.wsp", "/db/DEFAULT.wsp"));
    EXPECT_FALSE(save_needs_new_name("/db/mine.wsp", "/db/DEFAULT.wsp"));
}

// Saving merges into the file on disk: sections and keys the model does not know stay, and indexed
// list items already in the file keep their values.
TEST_F(Workspace, SaveMergesIntoTheExistingFile) {
    const std::string path = folder.file("keeps_unknown.wsp");
    workspace.open(path, database);
    workspace.project().source_file_names = {"new0.asm", "new1.asm", "new2.asm"};
    workspace.communication().comm_port = "SIM";
    save_workspace_file(path, workspace, [](ptree_text_document& document) {
        set(document.root(), "WorkState_v1_1.Frames.MainFrame", "Title", "nimbrel");
    });
    const std::string text = read_text(path);
    // Keys unknown to the model, in known and unknown sections, survive the save.
    EXPECT_NE(text.find("toolkit_key=kept\n"), std::string::npos);
    EXPECT_NE(text.find("[own_tool]\nsetting=kept too\n"), std::string::npos);
    EXPECT_NE(text.find("editor_key=kept as well\n"), std::string::npos);
    EXPECT_NE(text.find("workspace_name=keeps_unknown.wsp\n"), std::string::npos);
    EXPECT_NE(text.find("[WorkState_v1_1.Frames.MainFrame]\nTitle=nimbrel\n"), std::string::npos);
    // Items 0 and 1 keep the file's values; item 2 is new.
    EXPECT_NE(text.find("source_file_names(0x0000)=main.asm\nsource_file_names(0x0001)=usb.asm\n"
                        "source_file_names(0x0002)=new2.asm\n"),
              std::string::npos);

    // A fresh model reads the merged file: the port the model changed is saved, and three indexed
    // sources give a list of three.
    workspacemodel reopened;
    reopened.open(path, database);
    EXPECT_EQ(reopened.communication().comm_port, "SIM");
    EXPECT_EQ(reopened.communication().baud_rate, "115200");
    EXPECT_EQ(reopened.project().chip_name, "GOOD");
    EXPECT_EQ(reopened.project().executable_file_name, "main.hex");
    EXPECT_EQ(reopened.project().default_path_name, "/home/user/project");
    EXPECT_EQ(reopened.project().list_file_names, (std::vector<std::string>{"main.lst"}));
    EXPECT_EQ(reopened.project().source_file_names.size(), 3u);
}

// Saved to a new path, everything read back matches, and the stored name is the new file's.
TEST_F(Workspace, SaveToNewFileRoundTrips) {
    workspace.open(folder.file("keeps_unknown.wsp"), database);
    const std::string copy = folder.file("copy.wsp");
    save_workspace_file(copy, workspace);
    workspacemodel reopened;
    reopened.open(copy, database);
    EXPECT_EQ(reopened.project().source_file_names, workspace.project().source_file_names);
    EXPECT_EQ(reopened.project().list_file_names, workspace.project().list_file_names);
    EXPECT_EQ(reopened.project().executable_file_name, "main.hex");
    EXPECT_EQ(reopened.communication().comm_port, "COM4");
    EXPECT_EQ(reopened.current_target(), database.find_chip("GOOD"));
    EXPECT_EQ(reopened.workspace_file_name(), "copy.wsp");
}

// A save that fails must leave the old file unchanged and no other file beside it.
TEST_F(Workspace, FailedSaveLeavesTheOldFileWhole) {
    const std::string path = folder.file("keeps_unknown.wsp");
    workspace.open(path, database);
    const std::string before = read_text(path);
    // Four hundred long names push the new file well past the 2048-byte limit set below.
    for (int i = 0; i < 400; ++i)
        workspace.project().source_file_names.push_back("a_long_source_file_name_" + std::to_string(i) +
                                                        ".asm");

    // A file size limit below the new file's size fails the write as a full disk would.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignoring it makes the
    // write fail with EFBIG instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t code = 0;
    std::string detail;
    try {
        save_workspace_file(path, workspace);
    } catch (const Errorclass& error) {
        code = error.code();
        detail = error.detail();
    }
    // The limit and the handler are restored before any check, so failed expectations cannot leave
    // the process limited.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    // The error carries EFBIG as its code and the target path as its detail.
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(detail, path);
    EXPECT_EQ(read_text(path), before);
    // Counts directory entries whose names begin with keeps_unknown.wsp; a leftover temporary file
    // with that prefix would make the count 2.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.path().filename().string().rfind("keeps_unknown.wsp", 0) == 0;
    EXPECT_EQ(files, 1u); // no temporary file left behind
    // A folder that does not exist fails cleanly too.
    EXPECT_THROW(save_workspace_file(folder.file("none/x.wsp"), workspace), Errorclass);
}

// The equalizer is built with three callbacks: the headers the board reports, a title setter and
// the configuration dialog it opens when modules differ.
TEST_F(Workspace, EqualizerSelectsTitlesAndComparesModules) {
    // Default-constructed headers, which the equalizer treats as invalid, so the first selection
    // opens no dialog.
    std::array<cldb::MBinHeader, 3> board;
    std::string title;
    int dialogs = 0;
    target_emulator_equalizer equalizer(
        workspace, [&] { return board; }, [&](const std::string& text) { title = text; }, [&] { ++dialogs; });
    struct counter : cldb::simple_observer {
        int count = 0;
        void update(cldb::simple_subject*) override { ++count; }
    } observer;
    // The observer counts notifications: one from the open, one from each of the two
    // select_target(good) calls, none from nullptr and one for DEFAULT, giving 4.
    equalizer.attach(&observer);

    // Opening a workspace selects its chip through the workspace's notification.
    workspace.open(folder.file("keeps_unknown.wsp"), database);
    target_model* good = database.find_chip("GOOD");
    EXPECT_EQ(equalizer.current_target(), good);
    EXPECT_EQ(title, "nimbrel - keeps_unknown.wsp - GOOD");
    EXPECT_EQ(dialogs, 0); // the board reported no valid headers
    EXPECT_EQ(observer.count, 1);

    // The board reports the chip's own modules: nothing to configure.
    board = good->modules;
    equalizer.select_target(good);
    EXPECT_EQ(dialogs, 0);
    // One module differs: the configuration dialog opens.
    const auto other = cldb::MBinHeader::compose(" FPGA", "PB09", "NET", 9, 9, sample_body(10, 9));
    board[2].parse(other.data(), other.size());
    equalizer.select_target(good);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(target_emulator_equalizer::modules_differ(*good, board));
    // A chip whose own headers are invalid is never compared.
    EXPECT_FALSE(target_emulator_equalizer::modules_differ(*database.default_target(), board));

    // A null chip is ignored: the selection stays on GOOD and no notification is sent.
    equalizer.select_target(nullptr);
    EXPECT_EQ(equalizer.current_target(), good);
    // Selecting through the equalizer also sets the workspace's chip and the title's last part.
    equalizer.select_target(database.default_target());
    EXPECT_EQ(workspace.current_target(), database.default_target());
    EXPECT_EQ(title, "nimbrel - keeps_unknown.wsp - DEFAULT");
    EXPECT_EQ(observer.count, 4);
}

// The list keeps at most eight paths, newest first; re-adding a path moves it to the front instead
// of adding it twice.
TEST(RecentWorkspaces, EightMostRecentFirstAndPersisted) {
    scratch_folder folder;
    recent_workspace_list list;
    for (int i = 0; i < 10; ++i)
        list.add("/w/" + std::to_string(i) + ".wsp");
    list.add("/w/5.wsp");
    ASSERT_EQ(list.entries().size(), 8u);
    // After 0..9 the list is 9 down to 2; adding 5 again moves it to the front, giving
    // 5,9,8,7,6,4,3,2.
    EXPECT_EQ(list.entry(0), "/w/5.wsp");
    EXPECT_EQ(list.entry(1), "/w/9.wsp");
    EXPECT_EQ(list.entry(7), "/w/2.wsp");
    // An index past the end yields an empty string.
    EXPECT_EQ(list.entry(8), "");
    list.remove("/w/9.wsp");
    EXPECT_EQ(list.entry(1), "/w/8.wsp");
    {
        QSettings settings(QString::fromStdString(folder.file("user.ini")), QSettings::IniFormat);
        list.save(settings);
    }
    QSettings settings(QString::fromStdString(folder.file("user.ini")), QSettings::IniFormat);
    recent_workspace_list reloaded;
    reloaded.load(settings);
    EXPECT_EQ(reloaded.entries(), list.entries());
}

// Saving through a symbolic link rewrites the file it points at and leaves the link in place.
TEST_F(Workspace, SaveThroughALinkReplacesTheLinkedFile) {
    const std::string target = folder.file("keeps_unknown.wsp");
    const std::string link = folder.file("link.wsp");
    std::filesystem::create_symlink(target, link);
    workspace.open(link, database);
    workspace.communication().comm_port = "COM9";
    save_workspace_file(link, workspace);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_text(target).find("comm_port=COM9\n"), std::string::npos);
}

TEST(UserSettings, RecentListAndStartUpFlagsLiveInTheUserScope) {
    scratch_folder folder;
    // Redirects user-scope native settings into the scratch folder so the tests touch no real user
    // settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.folder()));
    // With nothing stored, load_last_workspace defaults to true and connect_on_start to false.
    EXPECT_TRUE(read_user_settings().load_last_workspace);
    EXPECT_FALSE(read_user_settings().connect_on_start);
    {
        QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
        // Stored as the strings "false" and "true", which read_user_settings turns back into
        // booleans.
        settings.setValue("1.00.00/LoadLastWorkspace", "false");
        settings.setValue("1.00.00/ConnectOnStart", "true");
    }
    EXPECT_FALSE(read_user_settings().load_last_workspace);
    EXPECT_TRUE(read_user_settings().connect_on_start);

    recent_workspace_list list;
    list.add("/w/a.wsp");
    list.add("/w/b.wsp");
    list.save_user();
    recent_workspace_list reloaded;
    reloaded.load_user();
    // save_user and load_user keep the order, newest first.
    EXPECT_EQ(reloaded.entries(), (std::vector<std::string>{"/w/b.wsp", "/w/a.wsp"}));
}

// The user's settings name the default workspace only as "DEFAULT.wsp": a build tree's or another
// install's default workspace read back from them is this installation's own.
TEST(UserSettings, DefaultWorkspaceIsStoredByNameAndReadAsThisInstallations) {
    scratch_folder folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder.folder()));
    const std::string build_default = "/home/me/q8/build/share/q8tools/database/DEFAULT.wsp";
    const std::string installed_default = "/usr/share/q8tools/database/DEFAULT.wsp";
    // Reads the stored values File1 to File8 directly, skipping absent keys, to see the text
    // actually kept.
    auto stored = [] {
        QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
        std::vector<std::string> values;
        for (int n = 1; n <= 8; ++n) {
            const QVariant value = settings.value(QString("1.00.00/RecentWorkspaces/File%1").arg(n));
            if (value.isValid()) {
                values.push_back(value.toString().toStdString());
            }
        }
        return values;
    };

    recent_workspace_list written;
    written.set_default_workspace(build_default);
    written.add("/w/a.wsp");
    written.add(build_default);
    written.save_user();
    // The default workspace is stored by file name only, while other paths stay whole.
    EXPECT_EQ(stored(), (std::vector<std::string>{"DEFAULT.wsp", "/w/a.wsp"}));
    EXPECT_EQ(written.entry(0), build_default); // the menu still shows the real path

    recent_workspace_list installed;
    installed.set_default_workspace(installed_default);
    installed.load_user();
    // Read by a list whose default is the installed path, the stored name becomes that path.
    EXPECT_EQ(installed.entries(), (std::vector<std::string>{installed_default, "/w/a.wsp"}));

    // Lists written before the default was stored by name: every installation's default becomes ours,
    // once; other paths stay as they were.
    struct stale_case {
        std::vector<std::string> in_settings;
        std::vector<std::string> read;
    };
    // Any path ending in /share/q8tools/database/DEFAULT.wsp, or the bare name, reads as the
    // installed default, and repeats collapse into one entry at the first one's place; a
    // DEFAULT.wsp in another folder stays as it is.
    const std::vector<stale_case> cases = {
        {{build_default, "/w/a.wsp"}, {installed_default, "/w/a.wsp"}},
        {{"/w/a.wsp", build_default, "DEFAULT.wsp", installed_default}, {"/w/a.wsp", installed_default}},
        {{"/w/share/q8tools/mine/DEFAULT.wsp"}, {"/w/share/q8tools/mine/DEFAULT.wsp"}},
    };
    for (const stale_case& c : cases) {
        {
            QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
            // Clears the earlier case's entries so a shorter list leaves no stale File keys.
            settings.remove("1.00.00/RecentWorkspaces");
            for (size_t n = 0; n < c.in_settings.size(); ++n) {
                settings.setValue(QString("1.00.00/RecentWorkspaces/File%1").arg(n + 1),
                                  QString::fromStdString(c.in_settings[n]));
            }
        }
        recent_workspace_list read;
        read.set_default_workspace(installed_default);
        read.load_user();
        EXPECT_EQ(read.entries(), c.read) << c.in_settings.front();
        // Saving again must store the default by name only, so no value keeps a database-folder
        // path.
        read.save_user();
        for (const std::string& value : stored()) {
            EXPECT_EQ(value.find("/share/q8tools/database/"), std::string::npos) << value;
        }
    }
}

// Remote boards are named in workspaces like serial ports: the name survives a save and a reopen whole
// (the colons and slashes of a network address included).
TEST_F(Workspace, RemoteBoardNamesRoundTrip) {
    // Names with scheme prefixes, ports and a bracketed IPv6 address, which must pass through
    // saving and reading unchanged.
    const std::vector<std::string> names = {"rfc2217://lab-pc:4001", "tcp://[::1]:3000",
                                            "rfc2217://board-farm.example.org:7001"};
    for (const std::string& name : names) {
        workspace.open(folder.file("keeps_unknown.wsp"), database);
        workspace.communication().comm_port = name;
        const std::string copy = folder.file("remote.wsp");
        save_workspace_file(copy, workspace);
        workspacemodel reopened;
        reopened.open(copy, database);
        EXPECT_EQ(reopened.communication().comm_port, name);
    }
}
