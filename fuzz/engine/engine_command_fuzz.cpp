// Command lines of the engine's language, as a user or script types them, run against a fresh simulated
// board ("SIM") on an accelerated clock: tokenising, prefix lookup, every command's argument handling
// and its exchanges with the board. Nothing may crash, and every line must return.
//
// The commands run on this thread through the dispatcher (the engine thread is not started), inside a
// scratch folder (scratch_folder.h).
#include "board/board.h"
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_areas.h"
#include "engine/memory_map.h"
#include "link/serial_exception.h"
#include "link/sim_line_backend.h"

#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The board's and the engine's time both run this much faster than real time, so the engine's 1 s byte
// time-out costs 1 ms and a board start-up 2 ms.
constexpr double time_factor = 1000.0;

class fuzz_host : public cldb::engine_host {
public:
    std::ostream& console() override { return out; }
    cldb::engine_clock& clock() override { return engine_time; }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override {
        if (!cldb::is_simulated_port_name(name))
            throw cldb::serial_exception(cldb::serial_open_failed, 2, "only SIM here");
        return cldb::open_simulated_line(board, time_factor);
    }
    void new_board() {
        q8board::BoardOptions options;
        options.max_cycles_per_call = 20'000; // an endless loop costs little per line
        options.start_up_time = std::chrono::milliseconds(20);
        board = std::make_shared<q8board::Board>(
            std::make_shared<q8board::AcceleratedBoardClock>(time_factor), options);
    }

    std::ostringstream out;
    cldb::accelerated_engine_clock engine_time{time_factor};
    std::shared_ptr<q8board::Board> board;
};

struct fuzz_engine {
    fuzz_engine() = default;

    void run(const cldb::word_list& words) {
        if (scratch_folder::stays_inside(words))
            engine.dispatch(words);
    }

    // Files the file commands can read: a program image in each format.
    void lay_down_files() {
        std::ofstream("p.rom") << "50 01 34 02 00 00 00 00\n30 00\n";
        std::ofstream("p.hex") << ":05000000500134020074\n:00000001FF\n";
        std::ofstream("p.bin", std::ios::binary) << std::string("\x50\x01\x34\x02\x00", 5);
        std::ofstream("p.s19") << "S1080000500134020070\nS9030000FC\n";
    }

    cldb::memory_map record{"NIMBRELSHARED"};
    fuzz_host host;
    cldb::cldbmain engine{host, record, cldb::make_command_table()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static scratch_folder folder;               // removed at exit
    static fuzz_engine* fuzz = new fuzz_engine; // lives to the end; the engine has no thread to stop
    fuzz->host.new_board();
    fuzz->engine.set_gui_mode(false);
    fuzz->engine.dispatch({"connect", "SIM", "57600"});
    // Let the board's start-up (ring indicator) pass, as the console does after a connect.
    for (int tries = 0; tries < 1000 && fuzz->host.board->starting_up(); ++tries)
        fuzz->host.engine_time.sleep_ms(10);
    fuzz->lay_down_files();

    const std::string text(reinterpret_cast<const char*>(bytes), size);
    for (const cldb::word_list& words : cldb::split_batch(text))
        fuzz->run(words);

    folder.empty();
    fuzz->host.out.str("");
    return 0;
}
