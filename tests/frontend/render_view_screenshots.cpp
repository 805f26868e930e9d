// Renders the target's windows for the documentation, offscreen: the debugger connects to the simulated
// board, downloads the program given (a .rom file), sets two breakpoints, runs it to its halt and then
// grabs the Data Memory, CPU Registers, IO Registers and Breakpoints windows.
// Usage: nimbrel_view_screenshots OUTPUT_FOLDER PROGRAM.rom   (run with QT_QPA_PLATFORM=offscreen)
#include "app_fixture.h"

#include <QMdiSubWindow>
#include <QPixmap>

#include <iostream>

namespace {

bool grab_window(nimbrel_test::app_fixture& fixture, const std::string& template_name,
                 const std::string& title, QSize size, const std::string& file) {
    // The window opened before the run is reused: its dump compares with the contents before the run.
    QMdiSubWindow* child = nullptr;
    for (const auto& open : fixture.app->open_documents(template_name)) {
        if (open->title() == title) {
            child = fixture.app->frames_of(*open).front();
        }
    }
    if (!child) {
        child = fixture.app->open_named_window(template_name, title);
    }
    if (!child) {
        std::cerr << "nimbrel_view_screenshots: cannot open " << title << "\n";
        return false;
    }
    child->resize(size);
    fixture.settle();
    bool saved = child->grab().save(QString::fromStdString(file));
    if (!saved) {
        std::cerr << "nimbrel_view_screenshots: cannot write " << file << "\n";
    }
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: nimbrel_view_screenshots OUTPUT_FOLDER PROGRAM.rom\n";
        return 2;
    }
    nimbrel_test::app_fixture fixture;
    if (!fixture.started) {
        std::cerr << "nimbrel_view_screenshots: the debugger did not start\n";
        return 1;
    }
    nimbrel::CMainFrame& frame = fixture.frame();
    frame.resize(1100, 760);
    if (!fixture.connect() || fixture.model().record().connect_phase != 4) {
        std::cerr << "nimbrel_view_screenshots: could not connect to the simulated board\n";
        return 1;
    }
    fixture.settle();
    nimbrel::emulatormodel& model = fixture.model();
    model.set_program_file(argv[2]);
    frame.run_command(nimbrel::command_id::download);
    fixture.settle();
    // The windows open before the run, so the dump and the registers mark what the run changed.
    std::string folder = argv[1];
    frame.run_command(nimbrel::command_id::step);
    fixture.settle();
    fixture.app->open_named_window("hex_template", "Data Memory");
    fixture.app->open_named_window("register_template", "CPU Registers");
    model.set_breakpoint(0x40);
    model.set_breakpoint(0x48);
    model.set_breakpoint(0x1F0);
    model.set_register("PC", 0);
    fixture.settle();
    model.clear_breakpoint(0x48);
    model.clear_breakpoint(0x40);
    model.run();
    nimbrel_test::wait_for([&] { return model.run_allowed() && !model.running(); });
    fixture.settle();

    bool saved =
        grab_window(fixture, "hex_template", "Data Memory", {840, 330}, folder + "/nimbrel-memory.png") &&
        grab_window(fixture, "register_template", "CPU Registers", {300, 210},
                    folder + "/nimbrel-registers.png") &&
        grab_window(fixture, "io_template", "IO Registers", {460, 330}, folder + "/nimbrel-io.png") &&
        grab_window(fixture, "breakpoint_template", "Breakpoints", {240, 200},
                    folder + "/nimbrel-breakpoints.png");
    for (const auto& box : fixture.boxes.shown) {
        std::cerr << "message: " << box.text << "\n";
    }
    return saved ? 0 : 1;
}
