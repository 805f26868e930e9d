// Workspace and installation files that are unreadable, truncated at any byte or hostile (binary bytes,
// huge lines, absurd indices and lengths): each gives the error its reader promises, or loads what it
// can, and never crashes.
#include "config/atomic_file.h"
#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/file_limits.h"
#include "config/installation_settings.h"
#include "config/strategy_tvr.h"
#include "config/workspace_model.h"
#include "module_files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sys/stat.h>

namespace {

// Texts no reader should choke on: binary bytes, a 1 MB line, very deep and very many sections,
// indices past every integer type, and NUL bytes inside keys and values.
std::vector<std::string> hostile_texts() {
    std::string binary;
    for (int byte = 0; byte < 256; ++byte)
        binary.push_back(static_cast<char>(byte));
    std::string deep = "[";
    for (int level = 0; level < 5000; ++level)
        deep += "a.";
    deep += "b]\nkey=1\n";
    std::string many;
    for (int section = 0; section < 5000; ++section)
        many += "[s" + std::to_string(section) + "]\nk(" + std::to_string(section) + ")=v\n";
    return {binary + "\n" + binary + "\n",
            "[workspace]\n" + std::string(1 << 20, 'x') + "=" + std::string(1 << 20, 'y') + "\n",
            deep,
            many,
            "[workspace.project]\nsource_file_names(99999999999999999999999)=a.asm\n"
            "source_file_names(-1)=b.asm\nsource_file_names(0x7fffffff)=c.asm\n",
            std::string("[workspace\0project]\nchip_\0name=GO\0OD\n", 36),
            "[[[[\n]]]]\n=\n(\n)=\n()=()\n[.]\n[..]\n[a..b]\n"};
}

// Every prefix of `text` (each byte position) and every hostile text.
template <typename Check>
void for_each_damaged_form(const std::string& text, Check check) {
    for (std::size_t length = 0; length <= text.size(); ++length)
        check(text.substr(0, length));
    for (const std::string& hostile : hostile_texts())
        check(hostile);
    std::string flipped = text;
    for (char& c : flipped)
        c = static_cast<char>(c ^ 0x20);
    check(flipped);
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(fixture("chipdb"), folder.path());
        write_personality(folder.file("good.per"), 1);
        write_personality(folder.file("bad.per"), 2, true);
        ASSERT_EQ(database.load(folder.file("vizezo.zu"), folder.folder()), std::nullopt);
    }

    // The code of the error a workspace open gives, or 0.
    int32_t open_workspace(const std::string& path) {
        workspacemodel workspace;
        try {
            workspace.open(path, database);
        } catch (const Errorclass& error) {
            return error.code();
        }
        return 0;
    }
    // The code of the error a chip database load gives, or 0 (or -1 for the missing-default message).
    int32_t load_database(const std::string& database_file) {
        tvusb_dbmodel loaded;
        try {
            if (loaded.load(database_file, folder.folder()))
                return -1;
        } catch (const Errorclass& error) {
            return error.code();
        }
        // What did load must be whole enough to show.
        for (const auto& [name, chip] : loaded.chips()) {
            (void)chip->rom_size_text();
            (void)chip->cpu_family_text();
            (void)chip->io.registers();
        }
        return 0;
    }

    scratch_folder folder;
    tvusb_dbmodel database;
};

} // namespace

TEST_F(HostileFiles, UnreadableWorkspaceGivesOpenError) {
    // A folder where the file should be: it exists but cannot be read as a file.
    std::filesystem::create_directory(folder.file("folder.wsp"));
    EXPECT_EQ(open_workspace(folder.file("folder.wsp")), 2);
    EXPECT_EQ(open_workspace(folder.file("absent.wsp")), 2);
}

TEST_F(HostileFiles, DamagedWorkspacesOpenOrGiveWorkspaceErrors) {
    const std::string whole = read_text(fixture("workspace/keeps_unknown.wsp"));
    ASSERT_EQ(open_workspace(fixture("workspace/keeps_unknown.wsp")), 0);
    const std::set<int32_t> allowed = {0, 24832, 24833};
    std::set<int32_t> seen;
    for_each_damaged_form(whole, [&](const std::string& text) {
        write_text(folder.file("damaged.wsp"), text);
        const int32_t code = open_workspace(folder.file("damaged.wsp"));
        EXPECT_TRUE(allowed.contains(code)) << "error " << code << " for " << text.size() << " bytes";
        seen.insert(code);
    });
    // Cut before its chip name the file names no chip; cut after, it opens.
    EXPECT_TRUE(seen.contains(0));
    EXPECT_TRUE(seen.contains(24832));
}

TEST_F(HostileFiles, DamagedChipDatabaseFilesLoadWhatTheyCan) {
    const std::string database_text = read_text(folder.file("vizezo.zu"));
    const std::string chip_text = read_text(folder.file("good.chp"));
    // The database file: a cut list loads fewer chips (or none: the missing-default message); a name
    // cut short names a description file that is not there (error 2).
    for_each_damaged_form(database_text, [&](const std::string& text) {
        write_text(folder.file("damaged.zu"), text);
        const int32_t code = load_database(folder.file("damaged.zu"));
        EXPECT_TRUE(code == 0 || code == -1 || code == 2) << code;
    });
    // A chip description file: whatever is left of it loads.
    for_each_damaged_form(chip_text, [&](const std::string& text) {
        write_text(folder.file("good.chp"), text);
        const int32_t code = load_database(folder.file("vizezo.zu"));
        EXPECT_TRUE(code == 0 || code == -1) << code;
    });
    EXPECT_EQ(load_database(folder.file("absent.zu")), 2);
}

TEST_F(HostileFiles, DamagedPersonalityFilesLeaveTheirChipOut) {
    const std::string whole = read_text(folder.file("good.per"));
    // Validity is decided by the three module headers: every cut before the end of the third header,
    // and a first header whose body length claims 99999999 bytes (so the next header is never found).
    const std::size_t third_header_end = 64 + 100 + 64 + 150 + 64;
    std::vector<std::string> damaged;
    for (std::size_t length = 0; length < third_header_end; length += 7)
        damaged.push_back(whole.substr(0, length));
    std::string huge = whole;
    huge.replace(29, 8, "99999999");
    fix_header_checksum(*reinterpret_cast<cldb::MBinHeader::bytes_type*>(huge.data()));
    damaged.push_back(huge);
    for (const std::string& text : damaged) {
        write_text(folder.file("good.per"), text);
        tvusb_dbmodel loaded;
        ASSERT_EQ(loaded.load(folder.file("vizezo.zu"), folder.folder()), std::nullopt);
        // GOOD is listed under its own chip name, so it stays, but its modules are not valid.
        ASSERT_NE(loaded.find_chip("GOOD"), nullptr);
        EXPECT_FALSE(loaded.find_chip("GOOD")->check_personality(folder.folder())) << text.size();
    }
}

TEST_F(HostileFiles, DamagedInstallationSettingsGiveTheInstallationError) {
    const std::string whole = "[1.00.00]\ndatabase_filename=vizezo.zu\nbin_directory=bin\n"
                              "database_directory=db\n";
    for_each_damaged_form(whole, [&](const std::string& text) {
        write_text(folder.file("installation.ini"), text);
        try {
            installation_settings settings = read_installation_settings_file(folder.file("installation.ini"));
            EXPECT_FALSE(settings.database_filename.empty());
        } catch (const Errorclass& error) {
            EXPECT_EQ(error.code(), 24834);
        }
    });
    std::filesystem::create_directory(folder.file("folder.ini"));
    EXPECT_THROW(read_installation_settings_file(folder.file("folder.ini")), Errorclass);
}

// Devices, pipes and huge files given as configuration files: refused with the file's kind or size,
// before anything is read (a pipe with no writer would block the open forever, /dev/zero never ends).
TEST_F(HostileFiles, DevicesPipesAndHugeFilesAreRefused) {
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.wsp"));
    std::filesystem::create_symlink("/dev/urandom", folder.file("random.wsp"));
    ASSERT_EQ(::mkfifo(folder.file("pipe.wsp").c_str(), 0600), 0);
    { std::ofstream huge(folder.file("huge.wsp"), std::ios::binary); }
    std::filesystem::resize_file(folder.file("huge.wsp"), file_limits::workspace_bytes + 1);
    for (const char* name : {"zero.wsp", "random.wsp", "pipe.wsp", "huge.wsp"}) {
        EXPECT_EQ(open_workspace(folder.file(name)), error_code::invalid_workspace_file) << name;
        EXPECT_FALSE(StrategyTVR(folder.file(name)).file_was_read()) << name;
    }
    EXPECT_EQ(file_limits::problem(folder.file("zero.wsp"), file_limits::workspace_bytes),
              folder.file("zero.wsp") + " is not a regular file (a device)");
    EXPECT_EQ(file_limits::problem(folder.file("pipe.wsp"), file_limits::workspace_bytes),
              folder.file("pipe.wsp") + " is not a regular file (a pipe or a socket)");
    // The chip database and a chip file named by it.
    EXPECT_EQ(load_database(folder.file("pipe.wsp")), error_code::target_chip_configuration);
    std::filesystem::remove(folder.file("good.chp"));
    std::filesystem::create_symlink("/dev/zero", folder.file("good.chp"));
    EXPECT_EQ(load_database(folder.file("vizezo.zu")), error_code::target_chip_configuration);
}

// A save killed before its rename leaves "NAME.XXXXXX"; the next save removes it once it is old enough
// not to belong to a save running now.
TEST_F(HostileFiles, StaleTemporaryFilesOfASaveAreRemoved) {
    const std::string target = folder.file("work.wsp");
    write_text(folder.file("work.wsp.AbC123"), "left by a killed save");
    write_text(folder.file("work.wsp.young1"), "a save running now");
    write_text(folder.file("work.wsp.keep"), "not a temporary file of it");
    std::filesystem::last_write_time(folder.file("work.wsp.AbC123"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    replace_file_contents(target, "[workspace]\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("work.wsp.AbC123")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("work.wsp.young1")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("work.wsp.keep")));
    EXPECT_EQ(read_text(target), "[workspace]\n");
}
