// Renders the main window connected to the simulated board into a PNG, offscreen: the program given
// (a .rom file) is downloaded, stepped a few times and its registers shown.
// Usage: nimbrel_screenshot OUTPUT.png [PROGRAM.rom]   (run with QT_QPA_PLATFORM=offscreen)
#include "app_fixture.h"

#include "frontend/output_window.h"

#include <QPixmap>
#include <QStatusBar>

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: nimbrel_screenshot OUTPUT.png [PROGRAM.rom]\n";
        return 2;
    }
    nimbrel_test::app_fixture fixture;
    if (!fixture.started) {
        std::cerr << "nimbrel_screenshot: the debugger did not start\n";
        return 1;
    }
    nimbrel::CMainFrame& frame = fixture.frame();
    frame.resize(1100, 640);
    if (!fixture.connect() || fixture.model().record().connect_phase != 4) {
        std::cerr << "nimbrel_screenshot: could not connect to the simulated board\n";
        return 1;
    }
    fixture.settle();
    if (argc > 2) {
        fixture.model().set_program_file(argv[2]);
        frame.run_command(nimbrel::command_id::download);
        fixture.settle();
    }
    for (int step = 0; step < 3; ++step) {
        frame.run_command(nimbrel::command_id::step);
        fixture.settle();
    }
    frame.statusBar()->showMessage("Ready");
    QApplication::processEvents();
    if (!frame.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "nimbrel_screenshot: cannot write " << argv[1] << "\n";
        return 1;
    }
    for (const auto& box : fixture.boxes.shown) {
        std::cerr << "message: " << box.text << "\n";
    }
    return 0;
}
