// The command table holds the whole command tree, and prefix lookup picks the smallest matching name.
#include "commands/command_groups.h"

#include <gtest/gtest.h>

using namespace cldb;

namespace {

// Builds the table once, on the first call, as a function-local static, and every test then reads
// that same instance.
const command_table& table() {
    static const command_table commands = make_command_table();
    return commands;
}

std::string first_match(const std::string& word) {
    auto found = table().find(word);
    return found.empty() ? std::string("<none>") : found.front()->name();
}

} // namespace

// The cases fit the alphabetically first name among those that answer to a prefix. "r" and "re"
// give "refresh" ahead of "reg", "reset" and "run". "res" gives "reset", and "resete" gives
// "resetemulator". The empty word gives "apply", the first name of all. "Run" finds nothing, so
// lookup is case-sensitive. "c" gives "connect" although "callstack" sorts first, because
// callstack and the other debugging and x-words match only their whole names.
TEST(CommandTree, PrefixSelectsTheSmallestMatchingName) {
    const std::pair<const char*, const char*> cases[] = {
        {"s", "status"},
        {"re", "refresh"},
        {"r", "refresh"},
        {"res", "reset"},
        {"reset", "reset"},
        {"resete", "resetemulator"},
        {"debug", "debug serial"},
        {"reg", "reg"},
        {"regs", "<none>"},
        {"stat", "status"},
        {"a", "apply"},
        {"", "apply"},
        {"Run", "<none>"},
        {"m", "memory"},
        {"p", "pload"},
        {"debug serial", "debug serial"},
        {"zz", "<none>"},
        {"u", "untilstop"},
        // The debugging words answer only to their full names: their prefixes select what they did.
        {"c", "connect"},
        {"call", "<none>"},
        {"callstack", "callstack"},
        {"e", "<none>"},
        {"expect", "expect"},
        {"runt", "<none>"},
        {"runto", "runto"},
        {"ste", "step"},
        {"stepo", "<none>"},
        {"stepout", "stepout"},
        {"stepover", "stepover"},
        {"stepinto", "stepinto"},
        {"sy", "sync"},
        {"sym", "<none>"},
        {"symbols", "symbols"},
        {"wh", "<none>"},
        {"where", "where"},
        // The breakpoints of lines, labels and conditions: "b" stays "break".
        {"b", "break"},
        {"t", "<none>"},
        {"tra", "<none>"},
        {"trap", "trap"},
        {"w", "watchdog"},
        // The simulated chip's words too.
        {"x", "<none>"},
        {"xp", "<none>"},
        {"xpin", "xpin"},
        {"xstimulus", "xstimulus"},
        {"xvcd", "xvcd"},
        {"z", "<none>"},
        {"zerocounters", "zerocounters"},
    };
    // The streamed word labels a failure, since every case shares one test.
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(first_match(word), expected) << "word: \"" << word << "\"";
    }
}

// Rows follow the registry's iteration order, which this list shows to be ascending by name. Any
// command added or removed needs its row here. Help texts are compared exactly, trailing spaces
// included.
TEST(CommandTree, RegistryHasEveryCommandWithItsHelpAndSubCommands) {
    struct row {
        const char* name;
        const char* help;
        std::vector<std::string> sub_commands;
    };
    const row tree[] = {
        {"apply", "writes non prom data", {}},
        {"applyall", "writes all data", {}},
        {"break", "breakpoint commands", {"clear", "print", "set"}},
        {"callstack", "lists the return addresses on the program stack", {}},
        {"connect", "connect serial port", {}},
        {"debug serial", "toggles serial debug mode", {}},
        {"disconnect", "disconnect serial port", {}},
        {"expect", "checks a register, memory or the run state", {}},
        {"flash",
         "flash commands",
         {"baud", "crc", "enable", "fread", "fwrite", "goto", "mct", "read", "status"}},
        {"freeze", "", {}},
        {"generic", "generic <chars> <hexbyte> <hexbyte>...", {}},
        {"gui", "sets/clears gui_mode", {}},
        {"header", "", {}},
        {"interrupt", "", {}},
        {"lregwrite", "", {}},
        {"memory",
         "memory read/write/verify commands",
         {"fread", "fwrite", "fwriteb", "lwrite", "read", "write", "writecopy"}},
        {"modemstatus", "reads modem status lines", {}},
        {"osc", "oscillator commands", {"ext", "int", "set"}},
        {"pload", "downloads a program ", {}},
        {"programmer", "", {"blankcheck", "copyprogram", "program", "readprom", "verify"}},
        {"q8_download", "downloads fpga,micro and nano rom from fpga.bin,micro.bin and nano.bin", {}},
        {"refresh", "reads non prom data from emulator", {}},
        {"refreshall", "refersh all data including prom and breakpoint", {}},
        {"reg", "register commands", {"A", "B", "DSP", "PC", "PSP", "X"}},
        {"reloadfpga", "writes data into fpga", {}},
        {"reset", "resets Q8", {}},
        {"resetemulator", "resets emulator", {}},
        {"resetio", "resets Q8 IO", {}},
        {"run", "", {}},
        {"runto", "runs until the target reaches the address <address> [seconds]", {}},
        {"status", "", {}},
        {"step", "", {}},
        {"stepinto", "executes one instruction, counting it", {}},
        {"stepout", "runs until the current subroutine returns [seconds]", {}},
        {"stepover", "steps over a CALL, else one instruction [seconds]", {}},
        {"stop", "", {}},
        {"symbols", "tells where the symbols come from, or one symbol's value", {}},
        {"sync", "flushes serial buffer", {}},
        {"trap", "breakpoints on lines, labels or addresses with conditions, hit counts and log messages", {}},
        {"untilstop", "waits until the target stops [seconds]", {}},
        {"version", "", {}},
        {"watchdog", "", {}},
        {"where", "says where the target is: PC by symbol and source line", {}},
        {"xpin", "shows the simulated chip's pins and interrupts; xpin P0.3 1|0|z drives a pin", {}},
        {"xstimulus", "plays a file of timed pin changes from the next run; xstimulus stop ends it", {}},
        {"xvcd", "records pins, interrupts, timer and IO registers: xvcd FILE [REGISTER...]; xvcd stop", {}},
        {"zerocounters", "sets the counted steps and cycles to 0", {}},
    };
    const auto& registry = table().commands();
    // Stops on a count mismatch before the paired walk below could step past the registry's end.
    ASSERT_EQ(registry.size(), std::size(tree));
    auto entry = registry.begin();
    for (const row& expected : tree) {
        EXPECT_EQ(entry->first, expected.name);
        EXPECT_EQ(entry->second->help(), expected.help) << expected.name;
        std::vector<std::string> names;
        // Names are gathered in the iteration order of sub_commands(), so each expected list is in
        // ascending order too, uppercase register names included.
        for (const auto& [name, sub_command] : entry->second->sub_commands()) {
            names.push_back(name);
        }
        EXPECT_EQ(names, expected.sub_commands) << expected.name;
        ++entry;
    }
}

// Sub-command help is compared exactly, leading and trailing spaces included, and an empty help
// counts as a text.
TEST(CommandTree, SubCommandHelpTexts) {
    const auto& registry = table().commands();
    auto help = [&](const char* group, const char* name) {
        return registry.at(group)->sub_commands().at(name)->help();
    };
    EXPECT_EQ(help("break", "set"), " <address>; sets breakpoint at address");
    EXPECT_EQ(help("break", "clear"), " <address>; clears break at address");
    EXPECT_EQ(help("break", "print"), "prints breakpoints ");
    EXPECT_EQ(help("osc", "int"), "internal oscillator");
    EXPECT_EQ(help("osc", "ext"), "external oscillator");
    EXPECT_EQ(help("osc", "set"), "set oscillator");
    EXPECT_EQ(help("reg", "PC"), "");
}

// The qualified call runs command_base's print_result rather than any override applyall may have.
// It writes "return NAME status 0" with no line end, so such result lines run together in output.
TEST(CommandTree, DefaultResultLineHasNoLineEnd) {
    std::ostringstream out;
    table().commands().at("applyall")->command_base::print_result(out);
    EXPECT_EQ(out.str(), "return applyall status 0");
}
