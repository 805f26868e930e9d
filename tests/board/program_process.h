// A program run by a test: started with its standard output and error on pipes, read line by line with
// time-outs, signalled, and waited for by its exit (a pidfd), never by sleeping.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace q8board::testing {

inline std::string q8board_program() {
    return std::string(Q8_BINARY_DIR) + "/bin/q8board";
}

class ProgramProcess {
public:
    explicit ProgramProcess(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        EXPECT_GE(pidfd_, 0) << "pidfd_open: " << std::strerror(errno);
    }

    ~ProgramProcess() {
        if (pid_ > 0 && !exit_status_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        for (int fd : {out_, err_, pidfd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output (without its line feed), or nothing after the time-out or at
    // the end of the output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = out_text_.find('\n'); end != std::string::npos) {
                std::string line = out_text_.substr(0, end);
                out_text_.erase(0, end + 1);
                return line;
            }
            if (!read_more(out_, out_text_, deadline)) {
                return std::nullopt;
            }
        }
    }

    // Waits for the program to end; its exit status (the code, or 128 + the signal that killed it).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        if (exit_status_) {
            return exit_status_;
        }
        pollfd descriptor{pidfd_, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) {
            return std::nullopt;
        }
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_status_;
    }

    // Everything the program wrote to standard output and error, read to the end (after it exited).
    std::string rest_of_output() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_more(out_, out_text_, deadline)) {
        }
        return std::exchange(out_text_, {});
    }
    std::string error_output() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_more(err_, err_text_, deadline)) {
        }
        return err_text_;
    }

    void signal(int number) { kill(pid_, number); }

private:
    // Reads what the pipe has, waiting until the deadline; false at its end or after the deadline.
    static bool read_more(int fd, std::string& text, std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        if (left.count() < 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        std::array<char, 4096> buffer{};
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count <= 0) {
            return false;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int pidfd_ = -1;
    std::string out_text_;
    std::string err_text_;
    std::optional<int> exit_status_;
};

} // namespace q8board::testing
