// nimbrel: the Q8 debugger. `--console` runs the engine without windows.
#include "dap/transport.h"
#include "frontend/chip_io_names.h"
#include "frontend/command_table.h"
#include "frontend/console_front.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/start/first_start.h"
#include "link/board_lines.h"

#include <QApplication>

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Written to standard output for --help and -h, and to standard error after an unknown argument,
// just before exit status 2.
void print_usage(std::ostream& out) {
    out << "usage: nimbrel [--connect] [LISTING | WORKSPACE.wsp]\n"
           "       nimbrel --console [--trace] [FILE]\n"
           "       nimbrel --dap | --dap-port PORT | --dap-socket PATH\n"
           "\n"
           "  (no option)        open the debugger's window on the last or the default workspace; the\n"
           "                     default workspace talks to the simulated board (port SIM)\n"
           "  LISTING            show this listing file in the start-up workspace\n"
           "  WORKSPACE.wsp      open this workspace instead of the start-up workspace\n"
           "  --connect          connect to the workspace's port as soon as the window is up\n"
           "  --console [FILE]   run the debugger engine without windows: each line of FILE (or of\n"
           "                     standard input) is one engine command, for example\n"
           "                       connect SIM 57600\n"
           "                       stop\n"
           "                       reg A 0x1F\n"
           "                       reg\n"
           "                     The engine's output goes to standard output, errors to standard error.\n"
           "                     After connect the session waits until the board has started.\n"
           "                     Exit status: 0 when every command happened; 1 when any command\n"
           "                     failed or did not happen (no reply, a refusal, a wrong form, no board\n"
           "                     connected, a file that could not be read or written), so scripts can\n"
           "                     trust it; the failed command says why on standard output.\n"
           "                     Port names: SIM (the simulated board), COM1.. (/dev/ttyS0..), a\n"
           "                     device path such as /dev/ttyUSB0, rfc2217://HOST:PORT (a board behind\n"
           "                     an RFC 2217 server) or tcp://HOST:PORT (raw bytes, no modem lines).\n"
           "  --trace            with --console: trace every frame from the start on standard error,\n"
           "                     one line each, \"SECONDS > HEX\" sent and \"SECONDS < HEX\" read, bytes\n"
           "                     as on the wire (escapes kept); standard output is unchanged. The\n"
           "                     command \"debug serial\" toggles the same trace during a session.\n"
           "\n"
           "  A few engine commands in detail:\n"
           "    pload FILE       downloads a program (.rom, Intel HEX or S-records) into program memory;\n"
           "                     the whole file is checked first and a damaged file sends nothing;\n"
           "                     without FILE it says what it needs and does nothing\n"
           "    apply            writes the local copy of data memory and the edited registers (A, X,\n"
           "                     DSP, PC, PSP) back to the board\n"
           "    sync             drops whatever the board sent outside an exchange\n"
           "  --dap              speak the Debug Adapter Protocol on standard input and output, for\n"
           "                     editors (launch: program, listing, symbols, port, baud, stopOnEntry;\n"
           "                     or attach); see docs/dap.md\n"
           "  --dap-port PORT    the same for one editor that connects to 127.0.0.1:PORT (0: any free\n"
           "                     port, named on standard error); any local user may connect to it\n"
           "  --dap-socket PATH  the same on a Unix socket made at PATH that only this user may open\n"
           "                     (permissions 0600), removed when the session ends\n"
           "  --help             show this text\n"
           "  --version          show the program's version\n"
           "\n"
           "environment: NIMBREL_CLOCK_FACTOR=N runs the engine's clock N times faster (tests).\n";
}

// The engine's thread is not a Qt thread, so the serial port's socket notifiers (which blocking I/O
// never uses) are refused with a warning on every open; that warning alone is dropped.
void filter_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Matched by its opening words only; every other message is formatted with Qt's message
    // pattern and written to standard error, one per line.
    if (message.startsWith("QSocketNotifier: Can only be used with threads started with QThread")) {
        return;
    }
    std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
}

// Any one of DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM that is set and not empty counts as a
// display, so QT_QPA_PLATFORM=offscreen lets the window start with no screen.
bool has_display() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int run_window(int argc, char** argv, nimbrel::app_options options, bool connect) {
    // Made first and so destroyed last: applicationDirPath below needs the instance, and the app
    // and its windows must go before it.
    QApplication application(argc, argv);
    options.program_directory = QCoreApplication::applicationDirPath().toStdString();
    nimbrel::qt_message_boxes boxes;
    nimbrel::CNimbrelApp nimbrel_app(boxes, options);
    // A failed start-up ends with status 1 before the event loop ever runs.
    if (!nimbrel_app.start_up()) {
        return 1;
    }
    // The boxes get the main frame as parent only once start_up has made it; until then no parent
    // is set.
    boxes.set_parent(nimbrel_app.main_frame());
    // A fresh profile starts on a program being debugged, an empty window on what to do.
    nimbrel::show_first_minute(nimbrel_app, !options.file_to_open.empty());
    // --connect is skipped when the user's connect_on_start is set or the model already reports a
    // connection.
    if (connect && !nimbrel_app.user().connect_on_start && !nimbrel_app.model().is_connected()) {
        // The connection dialog shows the sequence line by line without waiting for its OK.
        nimbrel::run_connect_command(nimbrel_app, true);
    }
    // exec's status becomes the exit status; exit_instance runs after the loop ends and before the
    // app is destroyed.
    int status = application.exec();
    nimbrel_app.exit_instance();
    return status;
}

// The assembler a launch of an .asm runs: the one installed beside this program, else from PATH.
std::string marlox_beside(const char* argv0) {
    // /proc/self/exe names the running binary on Linux; if it cannot be read, argv[0] is used as
    // given, which may be relative or a bare name. /usr/bin/nimbrel gives /usr/bin/marlox when
    // that file exists, else plain "marlox" left to the PATH search.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        self = argv0;
    }
    std::filesystem::path beside = self.parent_path() / "marlox";
    return std::filesystem::exists(beside, error) ? beside.string() : std::string("marlox");
}

// The folder this program lies in, where its installation is looked for.
std::string program_folder(const char* argv0) {
    std::error_code error;
    // Unlike marlox_beside, the fallback makes argv[0] absolute against the current directory, so
    // a start as ./nimbrel still yields a full folder.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        self = std::filesystem::absolute(argv0, error);
    }
    return self.parent_path().string();
}

int run_dap(int port, const std::string& socket_path, double clock_factor, const char* argv0) {
    // open_line below captures lines by reference, and lines lives only until run_dap returns.
    cldb::board_lines lines(clock_factor);
    q8dap::session_options options;
    options.clock_factor = clock_factor;
    options.marlox = marlox_beside(argv0);
    options.open_line = [&lines](const std::string& name) { return lines.open(name); };
    // The IO registers' names come from the chip database of the installation beside the program.
    options.io_names = [folder = program_folder(argv0)](const std::array<cldb::MBinHeader, 3>& modules) {
        return nimbrel::chip_io_register_names(folder, modules);
    };
    // A socket path takes precedence over a port, though main already refuses both together; a
    // negative port (the -1 default) means standard input and output.
    if (!socket_path.empty()) {
        return q8dap::serve_socket(socket_path, options, std::cerr);
    }
    return port < 0 ? q8dap::serve_stdio(options) : q8dap::serve_port(port, options, std::cerr);
}

} // namespace

// Exit statuses: 0 after --help or --version, 2 for any argument error, 3 when the window has no
// display; otherwise the chosen mode's own status.
int main(int argc, char** argv) {
    bool console = false;
    bool connect = false;
    bool dap = false;
    int dap_port = -1;
    std::string dap_socket;
    std::string listing;
    nimbrel::console_options options;
    // Arguments are read left to right; --help or --version acts as soon as it is reached, but an
    // unknown argument before it ends the run first with status 2.
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            print_usage(std::cout);
            return 0;
        }
        if (argument == "--version") {
            std::cout << "nimbrel " << Q8_VERSION << "\n";
            return 0;
        }
        if (argument == "--dap") {
            dap = true;
        } else if (argument == "--dap-port") {
            // A missing value reads as the empty string. strtol must consume the whole value and
            // land in 0 to 65535: "8080" and "0" pass, while "", "80x", "-1" and "70000" fail.
            const char* value = index + 1 < argc ? argv[index + 1] : "";
            char* end = nullptr;
            long number = std::strtol(value, &end, 10);
            if (*value == 0 || *end != 0 || number < 0 || number > 65535) {
                std::cerr << "nimbrel: --dap-port needs a TCP port number (0 to 65535), not \"" << value
                          << "\"\n";
                return 2;
            }
            dap = true;
            dap_port = static_cast<int>(number);
            ++index;
        } else if (argument == "--dap-socket") {
            // The path must follow and not be empty; it is taken as given.
            if (index + 1 >= argc || *argv[index + 1] == 0) {
                std::cerr << "nimbrel: --dap-socket needs the path of the socket to make\n";
                return 2;
            }
            dap = true;
            dap_socket = argv[++index];
        } else if (argument == "--console") {
            console = true;
        } else if (argument == "--trace") {
            options.trace = true;
        } else if (argument == "--connect") {
            connect = true;
        } else if (console && options.input_file.empty() && !argument.starts_with("-")) {
            options.input_file = argument;
        } else if (!console && listing.empty() && !argument.starts_with("-")) {
            listing = argument;
        } else {
            std::cerr << "nimbrel: unknown argument " << argument << "\n";
            print_usage(std::cerr);
            return 2;
        }
    }
    // Applies to every mode. atof gives 0 for text it cannot read, and zero or below falls back to
    // 1.0, so "abc" and "-2" both run at normal speed while "4" runs four times faster.
    if (const char* factor = std::getenv("NIMBREL_CLOCK_FACTOR")) {
        options.clock_factor = std::atof(factor);
        if (options.clock_factor <= 0) {
            options.clock_factor = 1.0;
        }
    }
    // Installed before any mode starts, so the filter covers the DAP, console and window runs
    // alike.
    qInstallMessageHandler(filter_qt_messages);
    if (dap) {
        // The three DAP options may be given together, but not with any window or console option.
        if (console || connect || options.trace || !listing.empty()) {
            std::cerr << "nimbrel: --dap takes no other options\n";
            return 2;
        }
        if (dap_port >= 0 && !dap_socket.empty()) {
            std::cerr << "nimbrel: --dap-port and --dap-socket exclude each other\n";
            return 2;
        }
        return run_dap(dap_port, dap_socket, options.clock_factor, argv[0]);
    }
    // The window path: --trace only affects the console and is refused, and a missing display ends
    // with status 3 and a hint instead of starting Qt.
    if (!console) {
        if (options.trace) {
            std::cerr << "nimbrel: --trace goes with --console (in the window, type \"debug serial\" in the "
                         "Debug window)\n";
            return 2;
        }
        if (!has_display()) {
            std::cerr
                << "nimbrel: no display to open the debugger's window on (DISPLAY and WAYLAND_DISPLAY are\n"
                   "unset). Run the debugger without windows with: nimbrel --console [FILE]\n"
                   "(or set QT_QPA_PLATFORM=offscreen to run the window invisibly).\n";
            return 3;
        }
        // Only the listing and the clock factor carry over from the parsed console options.
        nimbrel::app_options window_options;
        window_options.file_to_open = listing;
        window_options.clock_factor = options.clock_factor;
        return run_window(argc, argv, window_options, connect);
    }
    // Reached only with --console; the engine's output goes to standard output and its errors to
    // standard error.
    return nimbrel::run_console(options, std::cout, std::cerr);
}
