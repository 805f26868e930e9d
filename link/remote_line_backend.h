// A board behind a network port: `rfc2217://HOST:PORT` carries the bytes, the line speed and the modem
// lines (telnet COM-PORT option); `tcp://HOST:PORT` carries the bytes only. Built on libgensio.
#pragma once

#include "link/line_backend.h"

#include <memory>
#include <string>

namespace cldb {

// Whether the port name is a remote one ("rfc2217://" or "tcp://", any letter case).
bool is_remote_port_name(const std::string& name);

// Connects to the named port or throws serial_exception 0x8000 with the reason (a malformed name, a host
// not found, a refused or timed-out connection).
std::unique_ptr<line_backend> open_remote_line(const std::string& name);

} // namespace cldb
