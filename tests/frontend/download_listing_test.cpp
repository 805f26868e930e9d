// Download and the listings as a user meets them (offscreen): the listing proposed whenever the program
// field changes, a stale or missing proposal, the files checked before connecting, the program counter
// shown only in the listing of the program on the board, and the offer to download the workspace's
// program again on connect.
#include "app_fixture.h"

#include "frontend/dialogs/download_dialog.h"
#include "frontend/listing/cnimbrel_view.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
namespace command_id = nimbrel::command_id;

namespace {

// INC A; JMP 0 at address 0, and its listing.
const char* loop_hex = ":030000002180005C\n:00000001FF\n";
const char* loop_listing = "MARLOX Version 2.04\n\n"
                           "0000 21    [04] top:    inc     a\n"
                           "0001 80 00 [05]         jmp     top\n";

struct files {
    QTemporaryDir folder;
    std::string path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
};

// Answers the download dialog with the given fields (nothing: as proposed) and OK; connects through
// the connection dialog with OK.
std::function<int(QDialog&)> answer_download(std::optional<std::string> program,
                                             std::optional<std::string> listing = std::nullopt) {
    return [program, listing](QDialog& opened) {
        if (auto* download = dynamic_cast<nimbrel::DownloadDialog*>(&opened)) {
            if (program) {
                download->program_field()->setText(QString::fromStdString(*program));
            }
            if (listing) {
                download->listing_field()->setText(QString::fromStdString(*listing));
            }
        }
        return follow_dialog(opened, [](QDialog& shown) { press(shown, QDialogButtonBox::Ok); });
    };
}

nimbrel::CNimbrelView* listing_view(app_fixture& fixture, const std::string& path) {
    for (QMdiSubWindow* child : fixture.frame().mdi_area()->subWindowList()) {
        auto* view = dynamic_cast<nimbrel::CNimbrelView*>(child->widget());
        if (view && view->doc().path_name() == path) {
            return view;
        }
    }
    return nullptr;
}

std::string title_of(nimbrel::CNimbrelView* view) {
    return view ? view->parentWidget()->windowTitle().toStdString() : std::string("(no window)");
}

bool pc_mark_on_first_line(nimbrel::CNimbrelView* view) {
    const auto& buffer = view->doc().buffer();
    for (int index = 0; index < buffer.line_count(); ++index) {
        if (const auto* cell = buffer.line(index).gutter(); cell && cell->has_address && cell->address == 0) {
            return cell->shown_program_counter;
        }
    }
    return false;
}

bool engine_ready(app_fixture& fixture) {
    return wait_for([&] {
        int state = fixture.model().record().engine_state;
        return state == 4 || state == 7;
    });
}

bool download_finished(app_fixture& fixture) {
    return wait_for([&] {
        fixture.settle();
        return fixture.frame().statusBar()->currentMessage().contains("finished");
    });
}

} // namespace

// The listing field follows every change of the program field, typed or browsed, while it is empty or
// holds the previous proposal; a listing the user chose stays. Only a listing that exists is proposed.
TEST(DownloadListing, ProposalFollowsTheProgramFieldUntilTheUserChoosesAListing) {
    application();
    files disk;
    const std::string a = disk.write("a.rom", "x"), a_listing = disk.write("a.lst", "x");
    const std::string b = disk.write("b.hex", "x"), b_listing = disk.write("b.LST", "x");
    const std::string c = disk.write("c.rom", "x");
    recording_boxes boxes;
    nimbrel::DownloadDialog dialog("", "", boxes, nullptr);
    EXPECT_EQ(dialog.listing_file(), "");

    struct step {
        bool browse;
        std::string program;
        std::string listing;
    };
    const step steps[] = {
        {false, a, a_listing},
        {true, b, b_listing},
        {false, c, ""},                       // not assembled yet: nothing to open
        {false, disk.path("nosuch.rom"), ""}, // no program, no stale ".LST"
        {false, disk.path("program"), ""},    // the rule's own name is the program itself
        {true, a, a_listing},
    };
    for (const step& next : steps) {
        SCOPED_TRACE(next.program);
        if (next.browse) {
            boxes.file_answer = next.program;
            dialog.program_browse()->click();
        } else {
            dialog.program_field()->clear();
            QTest::keyClicks(dialog.program_field(), QString::fromStdString(next.program));
        }
        EXPECT_EQ(dialog.listing_file(), next.listing);
        EXPECT_TRUE(dialog.listing_is_proposal());
    }

    // The user's own listing is kept; emptied, the field follows again.
    dialog.listing_field()->setText("mine.lst");
    dialog.program_field()->setText(QString::fromStdString(b));
    EXPECT_EQ(dialog.listing_file(), "mine.lst");
    EXPECT_FALSE(dialog.listing_is_proposal());
    dialog.listing_field()->clear();
    dialog.program_field()->setText(QString::fromStdString(a));
    EXPECT_EQ(dialog.listing_file(), a_listing);

    // A dialog opened on an earlier proposal follows too; one opened on a chosen listing does not.
    nimbrel::DownloadDialog proposed(a, a_listing, boxes, nullptr, true);
    proposed.program_field()->setText(QString::fromStdString(b));
    EXPECT_EQ(proposed.listing_file(), b_listing);
    nimbrel::DownloadDialog chosen(a, a_listing, boxes, nullptr, false);
    chosen.program_field()->setText(QString::fromStdString(b));
    EXPECT_EQ(chosen.listing_file(), a_listing);
}

// A proposal for another program is proposed again when the dialog opens; a missing program is said,
// naming it, before any connection is tried, and nothing more happens.
TEST(DownloadListing, StaleProposalIsRenewedAndAMissingProgramIsSaidBeforeConnecting) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(engine_ready(fixture));
    files disk;
    const std::string program = disk.write("conditional.rom", "x");
    const std::string listing = disk.write("conditional.lst", "x");
    auto& project = fixture.app->workspace().project();
    project.executable_file_name = program;
    project.listing_file_name = disk.write("loop.lst", "x");
    project.listing_proposed_for = disk.path("loop.rom");
    std::string offered;
    fixture.boxes.dialog_answer = [&](QDialog& opened) {
        offered = dynamic_cast<nimbrel::DownloadDialog&>(opened).listing_file();
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_EQ(offered, listing);

    const std::string missing = disk.path("nosuch.rom");
    fixture.boxes.dialogs.clear();
    fixture.boxes.dialog_answer = answer_download(missing);
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_EQ(fixture.boxes.dialogs, std::vector<std::string>{"Download file to Emulator"});
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_NE(fixture.boxes.shown[0].text.find(missing + " does not exist"), std::string::npos)
        << fixture.boxes.shown[0].text;
    EXPECT_EQ(project.executable_file_name, missing);
    EXPECT_EQ(project.listing_file_name, "");
    EXPECT_FALSE(fixture.model().is_connected());
    EXPECT_EQ(fixture.frame().routed_count(33015), 0);

    // A name typed relative to the current folder is kept in full (the workspace may be opened from
    // elsewhere).
    fixture.boxes.dialog_answer = answer_download("relative.rom");
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    EXPECT_EQ(project.executable_file_name, (std::filesystem::current_path() / "relative.rom").string());
}

// Only the listing of the program on the board shows the program counter; earlier listings stay open
// with a title that says they are not the loaded program. A listing named but missing is said.
TEST(DownloadListing, OnlyTheLoadedProgramsListingShowsThePcMark) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    ASSERT_TRUE(fixture.connect());
    fixture.settle();
    files disk;
    const std::string loop = disk.write("loop.hex", loop_hex);
    const std::string loop_lst = disk.write("loop.lst", loop_listing);
    const std::string other = disk.write("other.hex", loop_hex);
    const std::string other_lst = disk.write("other.lst", loop_listing);
    // A listing left open from earlier: nothing was downloaded in this run, so it is not the board's.
    ASSERT_NE(fixture.app->open_named_window("text_template", other_lst), nullptr);
    EXPECT_EQ(title_of(listing_view(fixture, other_lst)), "other.lst (not the loaded program)");
    EXPECT_FALSE(pc_mark_on_first_line(listing_view(fixture, other_lst)));

    fixture.boxes.dialog_answer = answer_download(loop);
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    ASSERT_TRUE(download_finished(fixture));
    EXPECT_EQ(fixture.app->loaded_program(), loop);
    ASSERT_NE(listing_view(fixture, loop_lst), nullptr);
    EXPECT_EQ(title_of(listing_view(fixture, loop_lst)), "loop.lst");
    EXPECT_EQ(title_of(listing_view(fixture, other_lst)), "other.lst (not the loaded program)");
    ASSERT_TRUE(wait_for([&] {
        fixture.settle();
        return pc_mark_on_first_line(listing_view(fixture, loop_lst));
    }));
    EXPECT_FALSE(pc_mark_on_first_line(listing_view(fixture, other_lst)));
    EXPECT_TRUE(fixture.boxes.shown.empty()) << fixture.boxes.shown[0].text;

    // The other program with a listing that is not there: said; now no open listing is the board's.
    const std::string missing = disk.path("missing.lst");
    fixture.boxes.dialog_answer = answer_download(other, missing);
    ASSERT_TRUE(fixture.frame().run_command(command_id::download));
    ASSERT_TRUE(download_finished(fixture));
    ASSERT_EQ(fixture.boxes.shown.size(), 1u);
    EXPECT_NE(fixture.boxes.shown[0].text.find("The listing file " + missing + " does not exist"),
              std::string::npos)
        << fixture.boxes.shown[0].text;
    EXPECT_EQ(fixture.app->loaded_program(), other);
    EXPECT_EQ(title_of(listing_view(fixture, loop_lst)), "loop.lst (not the loaded program)");
    EXPECT_FALSE(pc_mark_on_first_line(listing_view(fixture, loop_lst)));
    EXPECT_FALSE(pc_mark_on_first_line(listing_view(fixture, other_lst)));
    // The message that the download finished goes by itself after a few seconds.
    EXPECT_TRUE(wait_for([&] { return !fixture.frame().statusBar()->currentMessage().contains("finished"); },
                         std::chrono::seconds(15)));
}

// On connect the workspace's program is offered for download (a setting, on by default): Yes loads it
// with its listing, No says in the status bar that the board does not hold it, and with the setting
// off nothing is asked.
TEST(DownloadListing, ConnectOffersTheWorkspacesProgram) {
    struct one_case {
        const char* setting; // nothing stored: the default
        bool answer;
        bool asked;
    };
    const one_case cases[] = {{nullptr, true, true}, {"t", false, true}, {"f", true, false}};
    for (const one_case& current : cases) {
        SCOPED_TRACE(std::string(current.setting ? current.setting : "default") +
                     (current.answer ? " yes" : " no"));
        app_fixture fixture([&] {
            if (current.setting) {
                QSettings settings(QSettings::UserScope, settings_organisation, settings_application);
                settings.setValue(QString(settings_group) + "/DownloadOnConnect", current.setting);
                settings.sync();
            }
        });
        ASSERT_TRUE(fixture.started);
        files disk;
        const std::string loop = disk.write("loop.hex", loop_hex);
        const std::string loop_lst = disk.write("loop.lst", loop_listing);
        fixture.app->workspace().project().executable_file_name = loop;
        fixture.boxes.answer_yes = current.answer;
        ASSERT_TRUE(fixture.connect());
        fixture.settle();
        ASSERT_TRUE(fixture.model().is_connected());
        const bool asked =
            std::any_of(fixture.boxes.shown.begin(), fixture.boxes.shown.end(), [&](const auto& box) {
                return box.text.find("does not hold the workspace's program " + loop) != std::string::npos;
            });
        EXPECT_EQ(asked, current.asked);
        if (current.asked && current.answer) {
            ASSERT_TRUE(download_finished(fixture));
            EXPECT_EQ(fixture.app->loaded_program(), loop);
            EXPECT_EQ(title_of(listing_view(fixture, loop_lst)), "loop.lst");
            EXPECT_EQ(fixture.app->host().simulated_board()->read_memory('A', 0, 3),
                      (std::vector<std::uint8_t>{0x21, 0x80, 0x00}));
        } else {
            EXPECT_EQ(fixture.app->loaded_program(), "");
            EXPECT_EQ(listing_view(fixture, loop_lst), nullptr);
        }
        if (current.asked && !current.answer) {
            EXPECT_TRUE(fixture.frame().statusBar()->currentMessage().contains("does not hold the program"));
        }
    }
}
