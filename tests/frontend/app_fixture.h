// The whole windowed debugger started as the program starts it, on the installation data of this build
// tree, with the user's settings kept in a scratch folder and message boxes answered by the test.
#pragma once

#include <QTest>

#include "frontend/cldbthread.h"
#include "frontend/command_table.h"
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"
#include "frontend_test_support.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace nimbrel_test {

struct app_fixture {
    // `prepare` runs before the start-up, with the scratch settings folder in place; `profile` names a
    // settings folder that outlives the fixture instead (a program started again).
    // `file_to_open` is the file named on the command line (a listing or a workspace). `factor` speeds
    // up the engine's clock (a board in another process keeps real time: its start-up needs a factor
    // that leaves the connection's waits longer than 2 s).
    explicit app_fixture(const std::function<void()>& prepare = {}, const QString& profile = {},
                         const std::string& file_to_open = {}, double factor = clock_factor) {
        use_user_settings_folder(profile.isEmpty() ? settings_folder.path() : profile);
        setenv("Q8_INSTALLATION_SETTINGS", Q8_BINARY_DIR "/share/q8tools/installation.ini", 1);
        application();
        if (prepare) {
            prepare();
        }
        nimbrel::app_options options;
        options.program_directory = Q8_BINARY_DIR "/bin";
        options.clock_factor = factor;
        options.file_to_open = file_to_open;
        app = std::make_unique<nimbrel::CNimbrelApp>(boxes, options);
        catch_up = std::make_unique<engine_catch_up>(app->host());
        started = app->start_up();
    }
    ~app_fixture() {
        if (app && app->main_frame()) {
            // A test's own dialog answer is not for the question on exit (answered with Save).
            boxes.dialog_answer = nullptr;
            app->main_frame()->close();
        }
        app.reset();
    }

    nimbrel::CMainFrame& frame() { return *app->main_frame(); }
    nimbrel::emulatormodel& model() { return app->model(); }
    bool connect() {
        // The engine must be up first (on a loaded machine it can take longer than the sequence waits).
        wait_for([this] {
            int state = model().record().engine_state;
            return state == 4 || state == 7;
        });
        frame().run_command(nimbrel::command_id::connect);
        return wait_for([this] {
            int phase = model().record().connect_phase;
            return (phase == 4 || phase == 6) && model().status().connect_phase() == phase;
        });
    }
    // Lets the engine finish what was sent and the idle update run.
    void settle() {
        catch_up->settle([this] { return model().owner(); });
        frame().update_command_ui();
        frame().update_status_panes();
    }

    QTemporaryDir settings_folder;
    recording_boxes boxes;
    std::unique_ptr<nimbrel::CNimbrelApp> app;
    std::unique_ptr<engine_catch_up> catch_up;
    bool started = false;
};

} // namespace nimbrel_test
