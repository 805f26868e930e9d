// nimbrel: the Q8 debugger. `--console` runs the engine without windows.
#include "frontend/console_front.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void print_usage(std::ostream& out) {
    out << "usage: nimbrel --console [FILE]\n"
           "\n"
           "  --console [FILE]   run the debugger engine without windows: each line of FILE (or of\n"
           "                     standard input) is one engine command, for example\n"
           "                       connect SIM 57600\n"
           "                       stop\n"
           "                       reg A 0x1F\n"
           "                       reg\n"
           "                     The engine's output goes to standard output, errors to standard error.\n"
           "                     After connect the session waits until the board has started.\n"
           "                     Port names: SIM (the simulated board), COM1.. (/dev/ttyS0..), or a\n"
           "                     device path such as /dev/ttyUSB0.\n"
           "\n"
           "  A few engine commands in detail:\n"
           "    pload FILE       downloads a program (.rom, Intel HEX or S-records) into program memory;\n"
           "                     the whole file is checked first and a damaged file sends nothing;\n"
           "                     without FILE it says what it needs and does nothing\n"
           "    apply            writes the local copy of data memory and the edited registers (A, X,\n"
           "                     DSP, PC, PSP) back to the board\n"
           "    sync             drops whatever the board sent outside an exchange\n"
           "  --help             show this text\n"
           "\n"
           "environment: NIMBREL_CLOCK_FACTOR=N runs the engine's clock N times faster (tests).\n";
}

// The engine's thread is not a Qt thread, so the serial port's socket notifiers (which blocking I/O
// never uses) are refused with a warning on every open; that warning alone is dropped.
void filter_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("QSocketNotifier: Can only be used with threads started with QThread")) {
        return;
    }
    std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
}

} // namespace

int main(int argc, char** argv) {
    bool console = false;
    nimbrel::console_options options;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            print_usage(std::cout);
            return 0;
        }
        if (argument == "--console") {
            console = true;
        } else if (console && options.input_file.empty() && !argument.starts_with("-")) {
            options.input_file = argument;
        } else {
            std::cerr << "nimbrel: unknown argument " << argument << "\n";
            print_usage(std::cerr);
            return 2;
        }
    }
    if (const char* factor = std::getenv("NIMBREL_CLOCK_FACTOR")) {
        options.clock_factor = std::atof(factor);
        if (options.clock_factor <= 0) {
            options.clock_factor = 1.0;
        }
    }
    if (!console) {
        std::cerr << "nimbrel: this build has no windowed debugger yet; use nimbrel --console\n";
        print_usage(std::cerr);
        return 2;
    }
    qInstallMessageHandler(filter_qt_messages);
    return nimbrel::run_console(options, std::cout, std::cerr);
}
