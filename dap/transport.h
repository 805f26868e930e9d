// Where the protocol runs: standard input and output (the editor starts the adapter), or one client on a
// loopback TCP port (editors that attach). Either way one session, ended by the client's disconnect or
// by the other end closing.
#pragma once

#include "dap/session.h"

#include <iosfwd>
#include <string>

namespace q8dap {

// Serves one session on the two descriptors (the same one for a socket); returns the exit status.
int serve(int in_fd, int out_fd, const session_options& options);

// `nimbrel --dap`: the protocol on standard input and output. Anything else the program would print on
// standard output goes to standard error instead, so it cannot break the framing.
int serve_stdio(const session_options& options);

// `nimbrel --dap-port N`: waits for one client on 127.0.0.1:N (0: a free port), telling `log` which
// port, and serves it. Returns the exit status (1 when the port cannot be had).
int serve_port(int port, const session_options& options, std::ostream& log);

// `nimbrel --dap-socket PATH`: the same on a Unix socket at PATH, made with permissions 0600 so only
// this user can connect (the TCP port has no such guard), and removed when the session ends. A stale
// socket left at PATH is replaced; a live one, or a file that is no socket, is not.
int serve_socket(const std::string& path, const session_options& options, std::ostream& log);

} // namespace q8dap
