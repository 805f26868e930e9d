/*
 * Runs one protocol session over file descriptors. serve is a single-threaded loop: poll waits on
 * the input, read bytes go through message_reader, and each framed item goes to the session. While
 * the target runs, serve also calls the session's poll about every poll_interval. Replies leave
 * through the outbox callback straight to the output descriptor. serve_stdio, serve_port and
 * serve_socket only set up descriptors, accepting one client where there is a listener, and then
 * hand over to serve.
 */
#include "dap/transport.h"

#include "dap/framing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace q8dap {

namespace {

// Writes all of it; false when the client is gone.
bool write_all(int fd, const std::string& bytes) {
    // A partial write advances done and loops. EINTR retries the same write, and any other failure
    // or a zero-byte write reports the client gone.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Whether an adapter (or anything) accepts connections on the socket at `path`.
bool socket_in_use(const sockaddr_un& address) {
    // A probe that cannot be made counts as no listener; a successful connect means some process
    // is accepting at that path.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

} // namespace

int serve(int in_fd, int out_fd, const session_options& options) {
    // A client that closes its end makes writes fail with EPIPE, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Set by the first failed write; later output is dropped, and the loop below ends on its next
    // check.
    bool client_gone = false;
    outbox out([&](const std::string& framed) {
        if (!client_gone && !write_all(out_fd, framed)) {
            client_gone = true;
        }
    });
    session dap(options, out);
    message_reader reader;
    char buffer[65536];
    // Starts at now, so the first poll after the target begins running is due at once.
    auto next_poll = std::chrono::steady_clock::now();
    while (!dap.finished() && !client_gone) {
        // While the target is stopped, a one-second wait bounds the sleep before the loop
        // rechecks. While it runs, the wait is the time left to the next poll, clamped at zero, so
        // an overdue poll makes poll() return immediately.
        int wait_ms = 1000;
        if (dap.target_running()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_poll - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        pollfd input{in_fd, POLLIN, 0};
        int ready = ::poll(&input, 1, wait_ms);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            ssize_t count = ::read(in_fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (count <= 0) {
                break; // the client closed its end
            }
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
            // One read may hold several messages or only part of one; reader keeps the unfinished
            // bytes for the next feed.
            while (std::optional<framed_item> item = reader.next()) {
                if (item->is_problem) {
                    dap.framing_problem(item->text);
                } else {
                    dap.handle_message(item->text);
                }
                // Items still queued after the session finishes are left unhandled, since the
                // outer loop ends too.
                if (dap.finished()) {
                    break;
                }
            }
        }
        // This is checked after any input as well, so a busy client cannot starve polling. The
        // next deadline counts from the end of this poll.
        if (dap.target_running() && std::chrono::steady_clock::now() >= next_poll) {
            dap.poll();
            next_poll = std::chrono::steady_clock::now() + session::poll_interval;
        }
    }
    dap.shut_down();
    return 0;
}

int serve_stdio(const session_options& options) {
    // The duplicate keeps the real standard output for the protocol before dup2 points descriptor
    // 1 at standard error.
    int protocol_out = ::dup(STDOUT_FILENO);
    if (protocol_out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return 1;
    }
    int status = serve(STDIN_FILENO, protocol_out, options);
    ::close(protocol_out);
    return status;
}

int serve_port(int port, const session_options& options, std::ostream& log) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        log << "nimbrel: cannot make a socket: " << std::strerror(errno) << "\n";
        return 1;
    }
    // SO_REUSEADDR lets the port be bound again right after an earlier run released it.
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        log << "nimbrel: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
        ::close(listener);
        return 1;
    }
    // With port 0 the kernel picked the port; getsockname reads it back so the log names the real
    // one.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    log << "nimbrel: waiting for a debugger on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    int client = -1;
    // Only one client is accepted, and the listener is closed right after, so later connections
    // find no listener.
    do {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    ::close(listener);
    if (client < 0) {
        log << "nimbrel: no debugger connected: " << std::strerror(errno) << "\n";
        return 1;
    }
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    int status = serve(client, client, options);
    ::close(client);
    return status;
}

int serve_socket(const std::string& path, const session_options& options, std::ostream& log) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, hence at most sizeof sun_path - 1
    // characters; the memcpy below copies the NUL too.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        log << "nimbrel: --dap-socket needs a path of 1 to " << sizeof address.sun_path - 1
            << " characters\n";
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    // lstat does not follow links, so a symbolic link at the path is reported as not a socket and
    // left in place.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            log << "nimbrel: " << path << " exists and is not a socket; it is left alone\n";
            return 1;
        }
        if (socket_in_use(address)) {
            log << "nimbrel: another program serves on " << path << "\n";
            return 1;
        }
        ::unlink(path.c_str()); // left behind by an adapter that did not end cleanly
    }
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        log << "nimbrel: cannot make a socket: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Created with no permission for group and others from the start, not narrowed afterwards.
    const mode_t old_mask = ::umask(0177);
    const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Saved before umask and listen run, so the message reports bind's own error when bind failed.
    const int bind_error = errno;
    ::umask(old_mask);
    if (!bound || ::listen(listener, 1) != 0) {
        log << "nimbrel: cannot listen on " << path << ": " << std::strerror(bound ? errno : bind_error)
            << "\n";
        ::close(listener);
        if (bound) {
            ::unlink(path.c_str());
        }
        return 1;
    }
    log << "nimbrel: waiting for a debugger on " << path << std::endl;
    int client = -1;
    do {
        client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    ::close(listener);
    ::unlink(path.c_str()); // one session: nobody else is to connect
    if (client < 0) {
        log << "nimbrel: no debugger connected: " << std::strerror(errno) << "\n";
        return 1;
    }
    int status = serve(client, client, options);
    ::close(client);
    return status;
}

} // namespace q8dap
