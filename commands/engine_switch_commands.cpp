// Commands with no board exchange of their own: gui mode, serial debug level, modem lines, and the
// two commands that only report.
#include "commands/command_groups.h"
#include "engine/engine_context.h"

namespace cldb {

namespace {

// "gui" alone turns gui mode on and "gui clear" turns it off; any other second word leaves the
// mode as it was, and every form returns 0.
class in_gui_class : public main_command_base {
public:
    in_gui_class() : main_command_base("gui", "sets/clears gui_mode") {}
    int execute(engine_context& context, const word_list& words) override {
        if (words.size() == 1) {
            context.set_gui_mode(true);
        } else if (words[1] == "clear") {
            context.set_gui_mode(false);
        }
        return 0;
    }
    // Nothing is printed after this command; the mode change is its whole effect.
    int print_result(std::ostream&) override { return 0; }
};

class serial_debug_class : public main_command_base {
public:
    serial_debug_class() : main_command_base("debug serial", "toggles serial debug mode") {}
    // The words are ignored. If asking for level 2 returns zero, level 2 stays and is reported; a
    // nonzero return makes the command drop to level 0 and report that instead.
    int execute(engine_context& context, const word_list&) override {
        if (context.port().set_trace_level(2) != 0) {
            context.port().set_trace_level(0);
            context.console() << "debug set to 0\n";
        } else {
            context.console() << "debug set to 2\n";
        }
        return 0;
    }
};

class modem_status_class : public main_command_base {
public:
    modem_status_class() : main_command_base("modemstatus", "reads modem status lines") {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        // The reading is kept in modem_ because print_result, not execute, decodes it into line
        // states.
        modem_ = context.port().modem_status();
        if (modem_ < 0) {
            // Without an open port there are no lines to read; all ones would look like a live board.
            context.console() << name_ << ": no port is open, so there are no modem lines to read\n";
            return 1;
        }
        return 0;
    }
    int print_result(std::ostream& out) override {
        // modem_ starts at -1, so print_result prints nothing before a successful read, after a
        // refused read, or after a wrongly typed name.
        if (wrong_form_given() || modem_ < 0) {
            return 0;
        }
        // line(bit) picks one bit of the stored status: CD is bit 7, RING bit 6, DSR bit 5 and CTS
        // bit 4. For modem_ = 0xB0 it prints CD=1, DSR=1, CTS=1 and RING=0.
        auto line = [&](int bit) { return (modem_ >> bit) & 1; };
        out << std::dec << "CD  =" << line(7) << "\n"
            << "DSR =" << line(5) << "\n"
            << "CTS =" << line(4) << "\n"
            << "RING=" << line(6) << "\n";
        return 0;
    }

private:
    int modem_ = -1;
};

class q8_download_class : public main_command_base {
public:
    q8_download_class()
        : main_command_base("q8_download",
                            "downloads fpga,micro and nano rom from fpga.bin,micro.bin and nano.bin") {}
    int execute(engine_context& context, const word_list& words) override {
        if (!word0_is_name(words)) {
            return wrong_form(context, "type " + name_ + " in full");
        }
        context.console() << "downloading fpga.bin\n"
                          << "downloading fpga.bin failed\n";
        return 1;
    }
    int print_result(std::ostream&) override { return 0; }
};

class applyall_class : public main_command_base {
public:
    applyall_class() : main_command_base("applyall", "writes all data") {}
    int print_result(std::ostream&) override { return 0; }
};

} // namespace

// Registers the five commands of this file with the table, one object each.
void add_engine_switch_commands(command_table& table) {
    table.add(std::make_unique<in_gui_class>());
    table.add(std::make_unique<serial_debug_class>());
    table.add(std::make_unique<modem_status_class>());
    table.add(std::make_unique<q8_download_class>());
    table.add(std::make_unique<applyall_class>());
}

} // namespace cldb
