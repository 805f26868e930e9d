// The first minute: the examples a user can open (their descriptions, the user's own copies, an assembler
// that fails), the start page that fills an empty window and goes when a window opens, an example opened
// from it with one click, and the demonstration a fresh profile starts on.
#include "app_fixture.h"

#include "frontend/listing/cnimbrel_view.h"
#include "frontend/start/example_launcher.h"
#include "frontend/start/examples_catalog.h"
#include "frontend/start/first_start.h"
#include "frontend/start/start_page.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/register_view.h"
#include "frontend/views/watch_view.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace nimbrel_test;
namespace fs = std::filesystem;

namespace {

// Opens the file in binary mode, so the text is written byte for byte, and truncates whatever was
// there before.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches the MDI area's viewport by object name, so the result is null until install_start_page
// has put the page there.
nimbrel::start_page* page_of(app_fixture& running) {
    return running.frame().mdi_area()->viewport()->findChild<nimbrel::start_page*>("StartPage");
}

// Returns the first child window, in the area's list order, whose widget is a View; the tests poll
// it inside wait_for until the view appears.
template <typename View>
View* view_of(app_fixture& running) {
    for (QMdiSubWindow* child : running.frame().mdi_area()->subWindowList()) {
        if (auto* view = dynamic_cast<View*>(child->widget())) {
            return view;
        }
    }
    return nullptr;
}

// Lets queued window changes (the page looks once a window has settled) happen.
void settle_page(app_fixture& running) {
    running.settle();
    QApplication::processEvents();
}

} // namespace

// Each comment's description keeps only its opening sentence: the "name - " prefix and the
// trailing period go, and the first letter is capitalised.
TEST(Examples, DescriptionIsTheOpeningSentenceShortenedToOneLine) {
    const struct {
        const char* comment;
        const char* description;
    } cases[] = {
        {"; counter.asm - counts a RAM byte from 0 up to LIMIT. Both stacks are set up first",
         "Counts a RAM byte from 0 up to LIMIT"},
        {"; table.asm - looks up the squares of 0 to 7 in a ROM table.",
         "Looks up the squares of 0 to 7 in a ROM table"},
        {"; blink.asm - blinks pin P0.0 from the timer: the overflow interrupt (every 65.536 ms at 12 MHz) "
         "toggles "
         "the pin and clears the watchdog, while the main program only waits",
         "Blinks pin P0.0 from the timer"},
        {";; no file name here", "No file name here"},
        {"start: mov a, 0", ""},
        {"", ""},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(nimbrel::example_description(one.comment), one.description) << one.comment;
    }
    // Three 40-letter words plus the prefix come to well over 90 characters, so the result must be
    // cut to at most 90 and end in "...".
    const std::string long_words =
        "; x.asm - " + std::string(40, 'a') + " " + std::string(40, 'b') + " " + std::string(40, 'c');
    const std::string shortened = nimbrel::example_description(long_words);
    EXPECT_LE(shortened.size(), 90u);
    EXPECT_TRUE(shortened.ends_with("...")) << shortened;
}

// Both folders hold counter.asm, and the first folder in the list supplies it; a .cldb file and a
// directory named folder.asm are not sources.
TEST(Examples, TheNearerFolderWinsAndOnlySourcesAreListed) {
    QTemporaryDir near_folder;
    QTemporaryDir far_folder;
    const fs::path near_path = near_folder.path().toStdString();
    const fs::path far_path = far_folder.path().toStdString();
    write_text(near_path / "counter.asm", "; counter.asm - the installed one\n");
    write_text(far_path / "counter.asm", "; counter.asm - the source tree's\n");
    // The description runs across two comment lines after a blank first line and stops at the
    // first period, giving "A table of squares".
    write_text(far_path / "table.asm", "\n; table.asm - a table\n; of squares. More.\n");
    write_text(far_path / "table.cldb", "connect SIM\n");
    fs::create_directory(far_path / "folder.asm");

    const auto examples = nimbrel::list_examples({near_path.string(), far_path.string()});
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].name, "counter");
    EXPECT_EQ(examples[0].description, "The installed one");
    EXPECT_EQ(examples[1].name, "table");
    EXPECT_EQ(examples[1].description, "A table of squares");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(nimbrel::list_examples({(near_path / "missing").string()}).empty());

    // From the build tree the source tree's examples are offered, the demonstration's among them.
    const auto offered = nimbrel::list_examples(nimbrel::example_folders(Q8_BINARY_DIR "/bin"));
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [](const auto& example) {
        return example.name == nimbrel::demonstration_example;
    }));
}

TEST(Examples, AssemblingKeepsTheUsersCopyAndSaysWhyItFailed) {
    QTemporaryDir installed;
    QTemporaryDir work;
    const fs::path source = installed.path().toStdString();
    // The user's copy goes to a separate work folder, so the installed sources are never edited.
    const fs::path folder = fs::path(work.path().toStdString()) / "examples" / "sum";
    fs::copy_file(Q8_SOURCE_DIR "/examples/sum.asm", source / "sum.asm");
    fs::copy_file(Q8_SOURCE_DIR "/examples/sum_lib.inc", source / "sum_lib.inc");
    fs::copy_file(Q8_SOURCE_DIR "/examples/sum.cldb", source / "sum.cldb");
    const nimbrel::example_program sum{"sum", (source / "sum.asm").string(), ""};
    const std::string marlox = nimbrel::marlox_for(Q8_BINARY_DIR "/bin");

    // The first assembly copies the source with its include file and .cldb into the folder, then
    // leaves the ROM, the listing and the symbol file beside them.
    auto first = nimbrel::assemble_example(sum, folder.string(), marlox);
    ASSERT_TRUE(first.ok()) << first.problem;
    EXPECT_TRUE(fs::is_regular_file(first.program));
    EXPECT_TRUE(fs::is_regular_file(first.listing));
    EXPECT_TRUE(fs::is_regular_file(folder / "sum.sym"));
    EXPECT_TRUE(fs::is_regular_file(folder / "sum_lib.inc"));
    EXPECT_TRUE(fs::is_regular_file(folder / "sum.cldb"));

    // The user's edit survives the next click, and an error in it is told with the assembler's words.
    write_text(folder / "sum.asm", read_text(folder / "sum.asm") + "\n        bogus   a, b\n");
    auto second = nimbrel::assemble_example(sum, folder.string(), marlox);
    EXPECT_FALSE(second.ok());
    EXPECT_NE(second.problem.find("could not assemble"), std::string::npos) << second.problem;
    EXPECT_NE(read_text(folder / "sum.asm").find("bogus"), std::string::npos);

    // An assembler path that cannot be run is reported as a start failure, not as an assembly
    // error.
    auto no_assembler = nimbrel::assemble_example(sum, folder.string(), "/nonexistent/marlox");
    EXPECT_FALSE(no_assembler.ok());
    EXPECT_NE(no_assembler.problem.find("cannot be started"), std::string::npos) << no_assembler.problem;
    // An empty work folder is refused.
    EXPECT_FALSE(nimbrel::assemble_example(sum, "", marlox).ok());
}

TEST(StartPage, FillsTheEmptyWindowAndOpensAnExampleWithOneClick) {
    app_fixture running;
    ASSERT_TRUE(running.started);
    // The page is installed by hand on this fixture; the later visibility checks rely on
    // settle_page, because the page decides whether to show only after the window has settled.
    nimbrel::install_start_page(*running.app);
    nimbrel::start_page* page = page_of(running);
    ASSERT_NE(page, nullptr);
    settle_page(running);
    EXPECT_TRUE(page->isVisible());
    const QString html = page->html();
    // The page's HTML must carry both the action texts and the example: links that follow()
    // accepts.
    for (const char* offered : {"Download a program", "Open a workspace", "Connect to SIM", "Help",
                                "example:counter", "example:blink"}) {
        EXPECT_TRUE(html.contains(offered)) << offered;
    }
    // Help > Examples lists the same examples.
    auto* examples = running.frame().menuBar()->findChild<QMenu*>("ExamplesMenu");
    ASSERT_NE(examples, nullptr);
    EXPECT_GE(examples->actions().size(), 2);

    // A window hides the page; closing the last one brings it back.
    ASSERT_TRUE(running.frame().run_command(32854));
    settle_page(running);
    EXPECT_FALSE(page->isVisible());
    running.frame().mdi_area()->closeAllSubWindows();
    // Closing happens through the event loop, so the check polls until the page shows again.
    ASSERT_TRUE(wait_for([&] {
        settle_page(running);
        return page->isVisible();
    }));

    // One click: assembled into the user's data folder, connected, downloaded, the listing open.
    page->follow("example:table");
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        return running.model().is_connected() && running.model().downloaded() && running.model().is_idle() &&
               view_of<nimbrel::CNimbrelView>(running) != nullptr;
    })) << (running.boxes.shown.empty() ? "" : running.boxes.shown.back().text);
    // The loaded ROM must be the one in the example's work folder, not an installed file.
    EXPECT_EQ(running.app->loaded_program(), nimbrel::example_work_folder("table") + "/table.rom");
    settle_page(running);
    EXPECT_FALSE(page->isVisible());
}

TEST(FirstStart, TheDemonstrationIsStoppedAtItsFirstLineWithItsWindowsSideBySide) {
    app_fixture running;
    ASSERT_TRUE(running.started);
    // The fixture starts on a fresh profile, so the application reports its first start.
    EXPECT_TRUE(running.app->first_start());
    running.frame().resize(1280, 800);
    // The demonstration is opened only after the engine record reaches one of these two states.
    ASSERT_TRUE(wait_for([&] {
        int state = running.model().record().engine_state;
        return state == 4 || state == 7;
    }));
    ASSERT_TRUE(nimbrel::open_demonstration(*running.app));
    nimbrel::watchview* watch = nullptr;
    ASSERT_TRUE(wait_for([&] {
        running.settle();
        watch = view_of<nimbrel::watchview>(running);
        return watch != nullptr && running.model().is_idle();
    })) << (running.boxes.shown.empty() ? "" : running.boxes.shown.back().text);
    running.settle();

    // Stopped at the first line, with the breakpoint at loop set on the board.
    auto* listing = view_of<nimbrel::CNimbrelView>(running);
    ASSERT_NE(listing, nullptr);
    // Only the low 14 bits of PC are compared; for example 0x4000 masks to 0.
    const int pc = running.model().registers().value("PC") & 0x3FFF;
    EXPECT_EQ(pc, 0);
    const auto loop = running.model().record().debug().symbols()->address_of("loop");
    ASSERT_TRUE(loop.has_value());
    // The breakpoint reaches the board after the windows open, so its presence is polled.
    EXPECT_TRUE(wait_for([&] {
        running.settle();
        return running.model().breakpoints().addresses().count(*loop) == 1;
    }));
    // The watch rows are checked by position: count first, calls second.
    ASSERT_GE(watch->model()->rowCount(), 2);
    EXPECT_EQ(watch->model()->index(0, 0).data().toString(), "count");
    EXPECT_EQ(watch->model()->index(1, 0).data().toString(), "calls");
    EXPECT_EQ(running.frame().statusBar()->currentMessage(), nimbrel::demonstration_hint);

    // Side by side: inside the area, none over another, the listing the widest.
    const QRect space = running.frame().mdi_area()->viewport()->rect();
    std::vector<QRect> placed;
    for (QMdiSubWindow* child : running.frame().mdi_area()->subWindowList()) {
        placed.push_back(child->geometry());
        EXPECT_TRUE(space.contains(child->geometry())) << child->windowTitle().toStdString();
    }
    ASSERT_EQ(placed.size(), 4u);
    for (std::size_t a = 0; a < placed.size(); ++a) {
        for (std::size_t b = a + 1; b < placed.size(); ++b) {
            EXPECT_FALSE(placed[a].intersects(placed[b]));
        }
    }
    // The listing's child window, its parent widget, must take at least half the width; with a
    // 1200-pixel area that is 600 pixels.
    EXPECT_GE(listing->parentWidget()->width(), space.width() / 2);

    // The demonstration is a workspace of its own, the last one for the next start.
    const std::string saved = running.app->workspaces()->current_workspace_path();
    EXPECT_TRUE(saved.ends_with("/demonstration.wsp")) << saved;
    EXPECT_TRUE(fs::is_regular_file(saved));
    EXPECT_EQ(running.app->workspaces()->recent().entry(0), saved);
}
