// Where windows open and how Tile shares the area: a new window goes to free space, the listing opens
// wide enough for its lines, Tile gives the listings the largest share; the help window opens beside the
// main window, finds text and shows its pictures smoothly scaled; the icon, the status panes' widths and
// the colour of changed values on a selected row.
#include "app_fixture.h"

#include "frontend/app_icon.h"
#include "frontend/gui_engine_host.h"
#include "frontend/help_viewer.h"
#include "frontend/layout/frame_placement.h"
#include "frontend/layout/tile_frames.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/message_boxes.h"
#include "frontend/views/view_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <tuple>

using namespace nimbrel_test;

namespace {

constexpr int registers_command = 32854;
constexpr int memory_command = 32851;
constexpr int tile_vertically = 57651;
constexpr int tile_horizontally = 57649;
constexpr int help_command = 57667;

int area_of(const QRect& rect) {
    return rect.width() * rect.height();
}

} // namespace

// Free space is found top first, then left; a window that fits nowhere whole is cut to no less than
// `least`; with no room even for that there is no free place.
TEST(WindowArrangement, FreePlaceFindsRoomBesideAndBelowOpenWindows) {
    struct placement_case {
        const char* what;
        QSize area;
        QSize wanted;
        QSize least;
        std::vector<QRect> taken;
        std::optional<QRect> expected;
    };
    const placement_case cases[] = {
        {"empty area: top left", {1000, 800}, {400, 300}, {260, 200}, {}, QRect(0, 0, 400, 300)},
        {"beside a window at the top left",
         {1000, 800},
         {400, 300},
         {260, 200},
         {QRect(0, 0, 500, 600)},
         QRect(500, 0, 400, 300)},
        {"below a full-width window",
         {1000, 800},
         {400, 300},
         {260, 200},
         {QRect(0, 0, 1000, 450)},
         QRect(0, 450, 400, 300)},
        {"cut to the room beside",
         {1000, 800},
         {400, 300},
         {260, 200},
         {QRect(0, 0, 700, 800)},
         QRect(700, 0, 300, 300)},
        {"no room even when cut", {1000, 800}, {400, 300}, {260, 200}, {QRect(0, 0, 800, 700)}, std::nullopt},
        {"between two windows",
         {1000, 800},
         {300, 300},
         {200, 200},
         {QRect(0, 0, 300, 800), QRect(700, 0, 300, 800)},
         QRect(300, 0, 300, 300)},
    };
    for (const placement_case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::optional<QRect> found =
            nimbrel::free_place(test.area, test.wanted, test.least, test.taken);
        EXPECT_EQ(found, test.expected)
            << (found ? found->x() : -1) << "," << (found ? found->y() : -1) << " "
            << (found ? found->width() : -1) << "x" << (found ? found->height() : -1);
    }
}

// With no free room, a new window covers as little of the open ones as it can and never lies exactly over
// one of them.
TEST(WindowArrangement, WithoutRoomANewWindowCoversTheLeastOfTheOthers) {
    const QSize area(1000, 800);
    // Below the listing's end and against the right edge, covering 500 x 100 of it.
    EXPECT_EQ(nimbrel::least_covering_place(area, {600, 400}, 24, {QRect(0, 0, 900, 500)}),
              QRect(400, 400, 600, 400));
    // Two windows over the whole area: the new one goes where it covers least, not on a top left corner.
    const std::vector<QRect> halves{QRect(0, 0, 500, 800), QRect(500, 0, 500, 800)};
    const QRect place = nimbrel::least_covering_place(area, {500, 800}, 24, halves);
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(place));
    EXPECT_NE(place.topLeft(), halves[0].topLeft());
    EXPECT_NE(place.topLeft(), halves[1].topLeft());
    // Taller than the area: cut to it.
    EXPECT_EQ(nimbrel::least_covering_place(area, {300, 1200}, 24, {}).size(), QSize(300, 800));
}

// Tiled, the listings share the larger part and every window lies inside the area, none over another.
TEST(WindowArrangement, TileRectanglesGiveTheListingsTheLargestShare) {
    const QRect area(0, 0, 1200, 800);
    for (auto direction : {nimbrel::tile_direction::vertically, nimbrel::tile_direction::horizontally}) {
        // The share the listings ask for is kept between 55 and 75 percent.
        for (auto [listings, others, share] :
             {std::tuple{1, 4, 62}, {2, 3, 62}, {1, 1, 40}, {1, 1, 95}, {2, 3, 55}, {0, 5, 62}, {3, 0, 62}}) {
            SCOPED_TRACE(std::to_string(listings) + " listings, " + std::to_string(others) +
                         " others, share " + std::to_string(share));
            const std::vector<QRect> places =
                nimbrel::tile_rectangles(area, listings, others, direction, share);
            ASSERT_EQ(places.size(), static_cast<std::size_t>(listings + others));
            int covered = 0;
            for (std::size_t a = 0; a < places.size(); ++a) {
                EXPECT_TRUE(area.contains(places[a]));
                covered += area_of(places[a]);
                for (std::size_t b = a + 1; b < places.size(); ++b) {
                    EXPECT_FALSE(places[a].intersects(places[b])) << a << " and " << b;
                }
            }
            EXPECT_EQ(covered, area_of(area)) << "the whole area is used";
            if (listings == 1 && others == 1) {
                const int major = direction == nimbrel::tile_direction::vertically
                                      ? places[0].width() * 100 / 1200
                                      : places[0].height() * 100 / 800;
                EXPECT_EQ(major, std::clamp(share, 55, 75));
            }
            if (listings > 0 && others > 0) {
                for (int listing = 0; listing < listings; ++listing) {
                    for (int other = listings; other < listings + others; ++other) {
                        EXPECT_GT(area_of(places[listing]), area_of(places[other]));
                    }
                }
            }
        }
    }
}

// As a user meets it: the listing opens wide enough for its longest line, the registers and memory go
// beside or below it instead of over it, and Tile Vertically leaves the listing the largest window.
TEST(WindowArrangement, ListingOpensWideNewWindowsGoToFreeSpaceAndTileFavoursTheListing) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    // Room beside the listing for the registers and the memory dump.
    frame.resize(1800, 1000);
    fixture.settle();
    QMdiArea* area = frame.mdi_area();
    area->closeAllSubWindows();
    fixture.settle();
    const QRect visible = area->viewport()->rect();

    QTemporaryDir folder;
    const std::string path = folder.filePath("wide.lst").toStdString();
    {
        std::ofstream listing(path);
        for (int line = 0; line < 40; ++line) {
            listing
                << "0000 00        halt            ; a comment long enough to be cut at eighty-four columns "
                   "when the window opens at its old size "
                << line << "\n";
        }
    }
    QMdiSubWindow* listing = fixture.app->open_named_window("text_template", path);
    ASSERT_NE(listing, nullptr);
    fixture.settle();
    auto* view = dynamic_cast<nimbrel::CNimbrelView*>(listing->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(visible.contains(listing->geometry()));
    // Every line is in view without scrolling sideways (the area is wide enough here).
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << listing->width() << " wide";

    std::vector<QMdiSubWindow*> opened{listing};
    for (int command : {registers_command, memory_command}) {
        ASSERT_TRUE(frame.run_command(command));
        opened.push_back(area->activeSubWindow());
    }
    fixture.settle();
    for (std::size_t a = 0; a < opened.size(); ++a) {
        EXPECT_TRUE(visible.contains(opened[a]->geometry())) << opened[a]->windowTitle().toStdString();
        for (std::size_t b = a + 1; b < opened.size(); ++b) {
            EXPECT_FALSE(opened[a]->geometry().intersects(opened[b]->geometry()))
                << opened[a]->windowTitle().toStdString() << " and "
                << opened[b]->windowTitle().toStdString();
        }
    }

    for (int command : {tile_vertically, tile_horizontally}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(frame.run_command(command));
        fixture.settle();
        for (QMdiSubWindow* other : area->subWindowList()) {
            EXPECT_TRUE(visible.contains(other->geometry()));
            if (other != listing) {
                EXPECT_GT(area_of(listing->geometry()), area_of(other->geometry()))
                    << other->windowTitle().toStdString();
                EXPECT_FALSE(listing->geometry().intersects(other->geometry()));
            }
        }
    }
}

// F1 opens the help beside the main window, not over it; its Find field finds text on the page, wrapping
// and saying when the page does not hold it; a picture drawn smaller than it is gets a smooth copy.
TEST(WindowArrangement, HelpOpensBesideTheMainWindowFindsTextAndScalesPicturesSmoothly) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    ASSERT_TRUE(QFileInfo::exists(nimbrel::help_contents_page()));
    const QRect screen = frame.screen()->availableGeometry();
    // The main window on the left, with room on its right for a readable page where the screen allows.
    const int main_width = std::max(screen.width() - 700, screen.width() / 3);
    frame.setGeometry(QRect(screen.topLeft(), QSize(main_width, screen.height() * 3 / 4)));
    fixture.settle();
    ASSERT_TRUE(frame.run_command(help_command));
    auto* viewer = frame.findChild<nimbrel::help_viewer*>();
    ASSERT_NE(viewer, nullptr);
    fixture.settle();
    EXPECT_TRUE(screen.contains(viewer->geometry()));
    if (screen.right() - frame.frameGeometry().right() >= 640) {
        EXPECT_GT(viewer->x(), frame.frameGeometry().right()) << "beside the main window, on its right";
    } else {
        // Too little room: against the screen's far edge, over as little of the main window as it can.
        EXPECT_NEAR(viewer->frameGeometry().right(), screen.right(), 8);
    }

    QLineEdit* find = viewer->find_field();
    ASSERT_NE(find, nullptr);
    QTest::keyClick(viewer, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(find, "windowed");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_TRUE(viewer->isVisible()) << "Enter finds, it does not close the window";
    EXPECT_EQ(viewer->browser()->textCursor().selectedText().toLower(), "windowed");
    const int first = viewer->browser()->textCursor().position();
    // Found again after the page's end: the search wraps to the first match.
    int guard = 0;
    do {
        ASSERT_TRUE(viewer->find_text("windowed"));
    } while (viewer->browser()->textCursor().position() != first && ++guard < 200);
    EXPECT_LT(guard, 200);
    EXPECT_FALSE(viewer->find_text("no such words on this page xyzzy"));

    // The entry page's main window picture is drawn at 860 pixels wide: the page holds a copy of that size.
    const QImage shown = viewer->browser()
                             ->document()
                             ->resource(QTextDocument::ImageResource, QUrl("nimbrel-main-window.png"))
                             .value<QImage>();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(qRound(shown.width() / shown.devicePixelRatio()), 860);
    viewer->close();
}

// The windows carry the program's icon; each status pane is wide enough for its longest text in its own
// font; a changed value on a selected row stands out from the selection colour.
TEST(WindowArrangement, IconPanesAndChangedValuesOnSelectedRows) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    nimbrel::CMainFrame& frame = fixture.frame();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(frame.windowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32),
              nimbrel::nimbrel_icon_image(32).convertToFormat(QImage::Format_ARGB32));

    auto* connection = frame.findChild<QLabel*>("ConnectionPane");
    ASSERT_NE(connection, nullptr);
    for (const char* text : {"NOT CONNECTED", "CONNECTING", "BOOT MONITOR"}) {
        EXPECT_GE(connection->minimumWidth(), connection->fontMetrics().horizontalAdvance(text) +
                                                  connection->contentsMargins().left() +
                                                  connection->contentsMargins().right())
            << text;
    }

    // However narrow the window, the panes shown are whole and side by side: the least needed give way.
    std::vector<std::size_t> shown_counts;
    for (int width : {1600, 900, 640, 480}) {
        SCOPED_TRACE(width);
        frame.resize(width, 600);
        fixture.settle();
        std::vector<QLabel*> shown;
        for (QLabel* label : frame.statusBar()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->frameShape() == QFrame::Panel) {
                shown.push_back(label);
            }
        }
        EXPECT_TRUE(connection->isVisible());
        shown_counts.push_back(shown.size());
        EXPECT_TRUE(frame.findChild<QLabel*>("RunStatePane")->isVisible());
        for (std::size_t a = 0; a < shown.size(); ++a) {
            EXPECT_GE(shown[a]->width(), shown[a]->minimumWidth()) << shown[a]->text().toStdString();
            for (std::size_t b = a + 1; b < shown.size(); ++b) {
                EXPECT_FALSE(shown[a]->geometry().intersects(shown[b]->geometry()))
                    << shown[a]->text().toStdString() << " and " << shown[b]->text().toStdString();
            }
        }
    }

    EXPECT_EQ(shown_counts.front(), 11u) << "all panes in a wide window";
    EXPECT_LT(shown_counts.back(), shown_counts.front());
    frame.resize(1600, 600);
    fixture.settle();
    EXPECT_TRUE(frame.findChild<QLabel*>("StepCountPane")->isVisible()) << "back as the window widens";

    // While the connection sequence runs (the engine busy with it) the pane says so, not BUSY.
    ASSERT_FALSE(fixture.model().is_connected());
    fixture.app->host().set_connecting(true);
    EXPECT_TRUE(wait_for([&] { return frame.pane_text(1) == "CONNECTING"; }))
        << frame.pane_text(1).toStdString();
    fixture.app->host().set_connecting(false);
    EXPECT_TRUE(wait_for([&] { return frame.pane_text(1) == "NOT CONNECTED"; }))
        << frame.pane_text(1).toStdString();

    // The selection colours of common styles, dark and light: the changed colour reads on each.
    for (const QColor& highlight :
         {QColor(48, 140, 198), QColor(0, 120, 215), QColor(0, 0, 128), QColor(40, 80, 140),
          QColor(61, 174, 233), QColor(204, 232, 255), QColor(255, 255, 255)}) {
        EXPECT_GE(nimbrel::contrast_ratio(nimbrel::changed_on_selection_colour(highlight), highlight), 3.0)
            << highlight.name().toStdString();
    }
}

// The file chooser opens in the folder asked for, large enough that its size, type and date columns show
// their contents whole; cancelled, it answers nothing.
TEST(WindowArrangement, FileChooserStartsInTheFolderWithItsColumnsWhole) {
    app_fixture fixture;
    ASSERT_TRUE(fixture.started);
    QTemporaryDir folder;
    std::ofstream(folder.filePath("xr5207_platform.s28").toStdString()) << "S0030000FC\n";
    std::ofstream(folder.filePath("other.hex").toStdString()) << ":00000001FF\n";
    nimbrel::qt_message_boxes boxes(&fixture.frame());
    QString started_in;
    bool columns_whole = false;
    int width = 0;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser) {
            return;
        }
        started_in = chooser->directory().absolutePath();
        width = chooser->width();
        // Once the folder is read, every column but the name is as wide as its widest entry.
        wait_for([&] {
            auto* details = chooser->findChild<QTreeView*>();
            return details && details->model()->rowCount(details->rootIndex()) > 0;
        });
        if (auto* details = chooser->findChild<QTreeView*>()) {
            QApplication::processEvents();
            columns_whole = true;
            const QModelIndex root = details->rootIndex();
            for (int column = 1; column < details->header()->count(); ++column) {
                for (int row = 0; row < details->model()->rowCount(root); ++row) {
                    const QString text = details->model()->index(row, column, root).data().toString();
                    columns_whole = columns_whole && details->columnWidth(column) >
                                                         details->fontMetrics().horizontalAdvance(text);
                }
            }
        }
        chooser->reject();
    });
    EXPECT_EQ(
        boxes.ask_file_in("Platform image", "Platform images (*platform*.s28)", folder.path().toStdString()),
        std::nullopt);
    EXPECT_EQ(started_in, QDir(folder.path()).absolutePath());
    EXPECT_GE(width, 100 * fixture.frame().fontMetrics().averageCharWidth());
    EXPECT_TRUE(columns_whole);
}
