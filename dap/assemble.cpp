/*
 * Runs the assembler on a source file and gathers what it printed. A forked child sends its
 * standard output and error into a pipe, changes to the source's folder and executes the assembler
 * with the file's bare name and the "-s" switch. The parent reads the pipe until end of file,
 * reaps the child and counts the run as good only for exit status 0 with the .hex found beside the
 * source.
 */
#include "dap/assemble.h"

#include "engine/symbol_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace q8dap {

assembly assemble(const std::string& marlox, const std::string& source) {
    assembly result;
    const std::filesystem::path path(source);
    // A bare file name has an empty parent, and `chdir` on an empty path fails, so "." is used.
    const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    const std::string name = path.filename().string();
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        result.messages = std::string("cannot run the assembler: ") + std::strerror(errno);
        return result;
    }
    pid_t child = fork();
    if (child < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        result.messages = std::string("cannot run the assembler: ") + std::strerror(errno);
        return result;
    }
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(folder.c_str()) != 0) {
            // The folder could not be entered: status 126 with nothing printed, so `ok` is false.
            _exit(126);
        }
        execlp(marlox.c_str(), marlox.c_str(), name.c_str(), "-s", static_cast<char*>(nullptr));
        // Reached only when exec failed; the reason goes to the pipe with `write` and `_exit`,
        // avoiding stdio buffers copied from the parent.
        const char* why = std::strerror(errno);
        (void)!write(STDOUT_FILENO, "cannot run ", 11);
        (void)!write(STDOUT_FILENO, marlox.c_str(), marlox.size());
        (void)!write(STDOUT_FILENO, ": ", 2);
        (void)!write(STDOUT_FILENO, why, std::strlen(why));
        _exit(127);
    }
    // The parent's write end must be closed, or `read` would never see end of file once the child
    // exits.
    close(pipe_ends[1]);
    char buffer[4096];
    for (;;) {
        ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Text is kept up to 1 MB, but reading goes on past it so the child never blocks on a full
        // pipe.
        if (result.messages.size() < (1u << 20)) {
            result.messages.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code error;
    // The `error_code` form of `exists` reports a failure there as false instead of throwing.
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                std::filesystem::exists(cldb::companion_file(source, ".hex"), error);
    return result;
}

} // namespace q8dap
