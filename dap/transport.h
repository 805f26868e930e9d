// Where the protocol runs: standard input and output (the editor starts the adapter), or one client on a
// loopback TCP port (editors that attach). Either way one session, ended by the client's disconnect or
// by the other end closing.
#pragma once

#include "dap/session.h"

#include <iosfwd>

namespace q8dap {

// Serves one session on the two descriptors (the same one for a socket); returns the exit status.
int serve(int in_fd, int out_fd, const session_options& options);

// `nimbrel --dap`: the protocol on standard input and output. Anything else the program would print on
// standard output goes to standard error instead, so it cannot break the framing.
int serve_stdio(const session_options& options);

// `nimbrel --dap-port N`: waits for one client on 127.0.0.1:N (0: a free port), telling `log` which
// port, and serves it. Returns the exit status (1 when the port cannot be had).
int serve_port(int port, const session_options& options, std::ostream& log);

} // namespace q8dap
