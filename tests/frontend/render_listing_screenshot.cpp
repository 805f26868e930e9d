// Renders the main window with a listing open, offscreen, connected to the simulated board: the program
// (a .rom file) is downloaded, a breakpoint set on the listing line of BREAK_ADDRESS by a gutter double
// click and the program stepped, so the gutter shows both marks.
// Usage: nimbrel_listing_screenshot OUTPUT.png PROGRAM.rom LISTING.lst BREAK_ADDRESS STEPS
#include "app_fixture.h"

#include "frontend/listing/cnimbrel_view.h"

#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr
            << "usage: nimbrel_listing_screenshot OUTPUT.png PROGRAM.rom LISTING.lst BREAK_ADDRESS STEPS\n";
        return 2;
    }
    nimbrel_test::app_fixture fixture;
    if (!fixture.started) {
        std::cerr << "nimbrel_listing_screenshot: the debugger did not start\n";
        return 1;
    }
    nimbrel::CMainFrame& frame = fixture.frame();
    frame.resize(1100, 640);
    if (!fixture.connect() || fixture.model().record().connect_phase != 4) {
        std::cerr << "nimbrel_listing_screenshot: could not connect to the simulated board\n";
        return 1;
    }
    fixture.settle();
    fixture.model().set_program_file(argv[2]);
    frame.run_command(nimbrel::command_id::download);
    fixture.settle();

    QMdiSubWindow* window = fixture.app->open_named_window("text_template", argv[3]);
    auto* view = window ? dynamic_cast<nimbrel::CNimbrelView*>(window->widget()) : nullptr;
    if (!view) {
        std::cerr << "nimbrel_listing_screenshot: cannot open " << argv[3] << "\n";
        return 1;
    }
    window->resize(760, 420);
    fixture.settle();
    auto line = view->doc().buffer().line_of_address(std::stoi(argv[4], nullptr, 16));
    if (!line) {
        std::cerr << "nimbrel_listing_screenshot: no listing line carries " << argv[4] << "\n";
        return 1;
    }
    QPointF at(8, view->line_rect(*line).center().y());
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &twice);
    fixture.settle();
    for (int step = 0; step < std::stoi(argv[5]); ++step) {
        frame.run_command(nimbrel::command_id::step);
        fixture.settle();
    }
    frame.statusBar()->showMessage("Ready");
    QApplication::processEvents();
    if (!frame.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "nimbrel_listing_screenshot: cannot write " << argv[1] << "\n";
        return 1;
    }
    for (const auto& box : fixture.boxes.shown) {
        std::cerr << "message: " << box.text << "\n";
    }
    return 0;
}
