// Connecting to the simulated board, timed as a user meets it: the window's connection (Debug > Connect
// on a fresh profile, from the command to CONNECTED with the data read) and a console session's
// connect and first reply ("version"), both at real clock speed, in the same run.
#include "frontend/command_table.h"
#include "frontend/console_front.h"
#include "frontend/main_frame.h"
#include "frontend/nimbrel_app.h"
#include "tests/frontend/frontend_test_support.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Debug > Connect on a fresh profile, from the command to the model's connected state; -1 when it failed.
double window_connect_ms() {
    QTemporaryDir profile;
    nimbrel_test::use_user_settings_folder(profile.path());
    nimbrel_test::recording_boxes boxes;
    nimbrel::app_options options;
    options.program_directory = Q8_BINARY_DIR "/bin";
    nimbrel::CNimbrelApp app(boxes, options);
    if (!app.start_up()) {
        return -1;
    }
    nimbrel_test::wait_for([&] {
        int state = app.model().record().engine_state;
        return state == 4 || state == 7;
    });
    auto start = clock_type::now();
    app.main_frame()->run_command(nimbrel::command_id::connect);
    bool connected = nimbrel_test::wait_for([&] { return app.model().is_connected(); });
    double elapsed = milliseconds_since(start);
    app.main_frame()->close();
    return connected ? elapsed : -1;
}

// A console session "connect SIM 57600" then "version", until the reply is printed.
double console_first_reply_ms(const std::string& script) {
    std::ostringstream out;
    std::ostringstream errors;
    nimbrel::console_options options;
    options.input_file = script;
    auto start = clock_type::now();
    nimbrel::run_console(options, out, errors);
    double elapsed = milliseconds_since(start);
    return out.str().find("version reply status 0") != std::string::npos ? elapsed : -1;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("Q8_INSTALLATION_SETTINGS", Q8_BINARY_DIR "/share/q8tools/installation.ini", 1);
    nimbrel_test::application();
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    std::string script = folder.filePath("first_reply.cldb").toStdString();
    std::ofstream(script) << "connect SIM 57600\nversion\n";

    std::vector<double> window;
    std::vector<double> console;
    for (int round = 0; round < repetitions; ++round) {
        double window_ms = window_connect_ms();
        double console_ms = console_first_reply_ms(script);
        if (window_ms < 0 || console_ms < 0) {
            std::fprintf(stderr, "connect_bench: a connection failed (window %.0f ms, console %.0f ms)\n",
                         window_ms, console_ms);
            return 1;
        }
        window.push_back(window_ms);
        console.push_back(console_ms);
    }
    double window_median = median(window);
    double console_median = median(console);
    std::printf("connect to SIM, median of %d: window %.0f ms, console to first reply %.0f ms\n", repetitions,
                window_median, console_median);
    std::printf("ratio window/console: %.2f; against the 1 s goal: window %.2f, console %.2f\n",
                window_median / console_median, window_median / 1000.0, console_median / 1000.0);
    return 0;
}
