// Whatever the line brings back, as the engine reads it: the input is a batch of command lines, a zero
// byte, then the raw bytes the "board" sends (frames, broken frames, noise). Reading replies through the
// connection stream and every command's use of the reply data must stay inside their buffers, and every
// command must return.
#include "commands/command_groups.h"
#include "engine/batch.h"
#include "engine/cldbmain.h"
#include "engine/memory_areas.h"
#include "engine/memory_map.h"
#include "link/serial_exception.h"

#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The bytes the board sends, all of them there at once; a read past them times out without waiting.
struct line_bytes {
    std::mutex mutex;
    std::deque<std::uint8_t> incoming;
};

class replay_line : public cldb::line_backend {
public:
    explicit replay_line(line_bytes& bytes) : bytes_(bytes) {}
    void configure(std::int32_t) override {}
    std::size_t write(std::span<const std::uint8_t> data) override { return data.size(); }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds) override {
        std::lock_guard lock(bytes_.mutex);
        if (bytes_.incoming.empty())
            return std::nullopt;
        std::uint8_t byte = bytes_.incoming.front();
        bytes_.incoming.pop_front();
        return byte;
    }
    bool byte_available() override {
        std::lock_guard lock(bytes_.mutex);
        return !bytes_.incoming.empty();
    }
    int modem_status() override { return cldb::modem_cts | cldb::modem_dsr | cldb::modem_carrier_detect; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    // Discarding would throw away the input before any command reads it; the bytes stay.
    void discard_input() override {}
    void set_line_event_signal(std::function<void()>) override {}

private:
    line_bytes& bytes_;
};

class replay_host : public cldb::engine_host {
public:
    std::ostream& console() override { return out; }
    cldb::engine_clock& clock() override { return engine_time; }
    std::unique_ptr<cldb::line_backend> open_line(const std::string& name) override {
        if (name != "REPLAY")
            throw cldb::serial_exception(cldb::serial_open_failed, 2, "only REPLAY here");
        return std::make_unique<replay_line>(bytes);
    }

    std::ostringstream out;
    cldb::accelerated_engine_clock engine_time{10000.0};
    line_bytes bytes;
};

struct replay_engine {
    replay_engine() {
        engine.dispatch({"connect", "REPLAY", "57600"});
        if (engine.context().open_connection() == nullptr)
            std::abort();
    }
    cldb::memory_map record{"NIMBRELSHARED"};
    replay_host host;
    cldb::cldbmain engine{host, record, cldb::make_command_table()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static scratch_folder folder;                     // removed at exit
    static replay_engine* replay = new replay_engine; // lives to the end; the engine has no thread to stop
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const std::size_t split = text.find('\0');
    if (split == std::string::npos)
        return 0;
    {
        std::lock_guard lock(replay->host.bytes.mutex);
        replay->host.bytes.incoming.assign(text.begin() + static_cast<std::ptrdiff_t>(split) + 1, text.end());
    }
    replay->engine.set_gui_mode(false);
    for (const cldb::word_list& words : cldb::split_batch(text.substr(0, split))) {
        if (words.empty() || words[0].starts_with("conn") || words[0].starts_with("disc"))
            continue; // the one line stays connected
        if (scratch_folder::stays_inside(words))
            replay->engine.dispatch(words);
    }
    folder.empty();
    replay->host.out.str("");
    return 0;
}
