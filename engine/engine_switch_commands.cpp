// Commands with no board exchange of their own: gui mode, serial debug level, modem lines, and the
// two commands that only report.
#include "engine/cldbmain.h"

namespace cldb {

namespace {

// "gui" alone turns gui mode on and "gui clear" turns it off; any other second word leaves it
// unchanged.
class in_gui_class : public main_command_base {
public:
    in_gui_class() : main_command_base("gui", "sets/clears gui_mode") {}
    int execute(const word_list& words) override {
        cldbmain* engine = cldbmain::instance();
        if (words.size() == 1) {
            engine->set_gui_mode(true);
        } else if (words[1] == "clear") {
            engine->set_gui_mode(false);
        }
        return 0;
    }
    int print_result(std::ostream&) override { return 0; }
};

class serial_debug_class : public main_command_base {
public:
    serial_debug_class() : main_command_base("debug serial", "toggles serial debug mode") {}
    // Prints which level it chose.
    int execute(const word_list&) override {
        cldbmain* engine = cldbmain::instance();
        // A nonzero return from asking for level 2 sends the port to level 0 instead, so repeated
        // calls alternate between 0 and 2.
        if (engine->port().set_trace_level(2) != 0) {
            engine->port().set_trace_level(0);
            engine->console() << "debug set to 0\n";
        } else {
            engine->console() << "debug set to 2\n";
        }
        return 0;
    }
};

class modem_status_class : public main_command_base {
public:
    modem_status_class() : main_command_base("modemstatus", "reads modem status lines") {}
    int execute(const word_list& words) override {
        // Reads the lines only when the first word is the command's name; otherwise modem_ keeps
        // its last value.
        if (word0_is_name(words)) {
            modem_ = cldbmain::instance()->port().modem_status();
        }
        return 0;
    }
    int print_result(std::ostream& out) override {
        // Takes one bit of the status word. For example, modem_ 0x90 prints CD=1, CTS=1, DSR=0 and
        // RING=0.
        auto line = [&](int bit) { return (modem_ >> bit) & 1; };
        out << std::dec << "CD  =" << line(7) << "\n"
            << "DSR =" << line(5) << "\n"
            << "CTS =" << line(4) << "\n"
            << "RING=" << line(6) << "\n";
        return 0;
    }

private:
    // -1 until the first read.
    int modem_ = -1;
};

class q8_download_class : public main_command_base {
public:
    q8_download_class()
        : main_command_base("q8_download",
                            "downloads fpga,micro and nano rom from fpga.bin,micro.bin and nano.bin") {}
    // With the name as first word, it prints the start and failure lines for fpga.bin and returns
    // 1.
    int execute(const word_list& words) override {
        if (!word0_is_name(words)) {
            return 0;
        }
        cldbmain::instance()->console() << "downloading fpga.bin\n"
                                        << "downloading fpga.bin failed\n";
        return 1;
    }
    int print_result(std::ostream&) override { return 0; }
};

// Overrides only print_result, which prints nothing.
class applyall_class : public main_command_base {
public:
    applyall_class() : main_command_base("applyall", "writes all data") {}
    int print_result(std::ostream&) override { return 0; }
};

// Each command exists as one object with static storage duration in this file.
in_gui_class gui;
serial_debug_class debug_serial;
modem_status_class modemstatus;
q8_download_class q8_download;
applyall_class applyall;

} // namespace

} // namespace cldb
