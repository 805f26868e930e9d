// q8board: the simulated development board as a program of its own, served on a pseudo-terminal
// (--pty) or as an RFC 2217 server (--listen) until SIGINT or SIGTERM; q8board --help lists the options.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board/serve/board_host.h"
#include "board/serve/chip_setup.h"
#include "board/serve/program_image.h"
#include "board/serve/pty_server.h"
#include "board/serve/serve_options.h"
#include "board/serve/stop_signals.h"
#include "board/serve/tcp_server.h"

namespace {

using namespace q8board::serve;

// The first output line names where the board is; it is flushed at once because another program (a
// test, a script starting ser2net) waits for it.
void announce(const std::string& where) {
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "q8board: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    ParsedOptions parsed = parse_serve_options(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "q8board: %s\nTry 'q8board --help'.\n", parsed.error.c_str());
        return 2;
    }
    const ServeOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("q8board %s\n", Q8_VERSION);
        return 0;
    }

    std::vector<std::uint8_t> image;
    if (!options.load_file.empty()) {
        std::string error;
        auto bytes = read_program_image(options.load_file, error);
        if (!bytes) {
            return fail(error);
        }
        image = std::move(*bytes);
    }

    // Signals are caught before anything is announced, so a stop right after the first line is clean.
    StopSignals stop;
    BoardHost host(options, image);
    std::string error;
    if (!set_up_chip(host.board(), options, error)) {
        return fail(error);
    }
    bool served = false;
    if (options.transport == Transport::pty) {
        auto server = PtyServer::open(options.baud_rate, error);
        if (!server) {
            return fail(error);
        }
        announce(server->path());
        served = server->run(host, stop);
    } else {
        auto server = TcpServer::listen(options.listen_host, options.listen_port, error);
        if (!server) {
            return fail(error);
        }
        announce(server->address());
        served =
            server->run(host, stop, options.baud_rate, std::chrono::seconds(options.idle_timeout_seconds));
    }
    return served ? 0 : 1;
}
