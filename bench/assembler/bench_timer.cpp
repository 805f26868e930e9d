// Runs one command several times in a folder and prints, per run, the wall-clock seconds, the CPU
// seconds, the peak resident memory in KiB and the exit status; a shell around each run would add its
// own start-up to every figure, which matters for runs of a few milliseconds.
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const usage =
    "usage: assembler_bench_timer [--repeats N] [--time-cap SECONDS] [--timeout SECONDS]\n"
    "                             --directory FOLDER --log FILE -- COMMAND [ARGUMENT...]\n"
    "  runs COMMAND in FOLDER up to N times (default 5), stopping early once the runs took more than\n"
    "  the time cap (default 30 s) or one failed; a run past the time-out (default 600 s) is killed.\n"
    "  The output of the last run goes to FILE. Prints 'wall cpu peak_kib status' for each run.\n";

struct RunResult {
    double wall = 0;
    double cpu = 0;
    long peak_kib = 0;
    int status = 0; // exit status, or 128 + signal
};

// Does nothing; installing it without SA_RESTART makes the alarm interrupt wait4 with EINTR
// instead of taking the default action, which would end the timer itself.
void on_alarm(int) {}

// Accepts only text that is wholly a positive int: "5x", "0" and "-3" all fail.
bool read_number(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

bool run_once(const std::string& directory, const std::string& log, char** command, int timeout,
              RunResult& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("assembler_bench_timer: fork");
        return false;
    }
    if (child == 0) {
        // The log is truncated on every run, so it ends up holding only the last run's output. It
        // is opened before chdir, so a relative log path is taken from the timer's own folder, not
        // from FOLDER.
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || chdir(directory.c_str()) != 0) {
            std::perror("assembler_bench_timer: log or folder");
            // The exit codes 126 and 127 tell a failed setup apart from a failed exec in the
            // status column.
            _exit(126);
        }
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        close(output);
        // Standard input comes from /dev/null, so the command cannot wait on the terminal.
        const int input = open("/dev/null", O_RDONLY);
        if (input >= 0) {
            dup2(input, STDIN_FILENO);
            close(input);
        }
        execvp(command[0], command);
        std::perror("assembler_bench_timer: exec");
        _exit(127);
    }
    // Wall time runs from just before fork to after the reap, so it includes process creation and
    // exec.
    alarm(static_cast<unsigned>(timeout));
    int status = 0;
    rusage usage_record{};
    bool timed_out = false;
    // Any EINTR is taken as the alarm firing: the child is killed with SIGKILL and the loop waits
    // again to reap it and collect its resource usage.
    while (wait4(child, &status, 0, &usage_record) < 0) {
        if (errno != EINTR) {
            std::perror("assembler_bench_timer: wait");
            return false;
        }
        timed_out = true;
        kill(child, SIGKILL);
    }
    // Cancels an alarm still pending, so it cannot fire during the next run.
    alarm(0);
    const auto end = std::chrono::steady_clock::now();
    out.wall = std::chrono::duration<double>(end - start).count();
    // The user plus system CPU time of this child alone, from the record wait4 filled.
    out.cpu = static_cast<double>(usage_record.ru_utime.tv_sec + usage_record.ru_stime.tv_sec) +
              static_cast<double>(usage_record.ru_utime.tv_usec + usage_record.ru_stime.tv_usec) / 1e6;
    out.peak_kib = usage_record.ru_maxrss;
    // A child killed at the time-out reports 128 + 9 = 137.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (timed_out)
        std::cerr << "assembler_bench_timer: " << command[0] << " ran past " << timeout
                  << " s and was stopped\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int repeats = 5, time_cap = 30, timeout = 600;
    std::string directory, log;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // Every option takes a following argument, so an option given last is rejected as bad.
        const bool has_value = index + 1 < argc;
        // "--" ends the options and leaves index on the command's first word, whose tail of argv
        // becomes execvp's argument list, ending in main's terminating null pointer.
        if (argument == "--") {
            ++index;
            break;
        }
        bool good = has_value;
        if (good && argument == "--repeats")
            good = read_number(argv[++index], repeats);
        else if (good && argument == "--time-cap")
            good = read_number(argv[++index], time_cap);
        else if (good && argument == "--timeout")
            good = read_number(argv[++index], timeout);
        else if (good && argument == "--directory")
            directory = argv[++index];
        else if (good && argument == "--log")
            log = argv[++index];
        else
            good = false;
        if (!good) {
            std::cerr << "assembler_bench_timer: bad argument '" << argument << "'\n" << usage;
            return 2;
        }
    }
    // Without "--", or with nothing after it, index has reached argc.
    if (index >= argc || directory.empty() || log.empty()) {
        std::cerr << usage;
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = on_alarm; // no SA_RESTART: the alarm must interrupt the wait
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);

    double spent = 0;
    for (int run = 0; run < repeats; ++run) {
        RunResult result;
        // A failed fork or wait ends the timer with status 1, after the lines of the earlier runs
        // were printed.
        if (!run_once(directory, log, argv + index, timeout, result))
            return 1;
        std::printf("%.6f %.6f %ld %d\n", result.wall, result.cpu, result.peak_kib, result.status);
        // Flushed per run, so each line is out while later runs go on.
        std::fflush(stdout);
        spent += result.wall;
        // At least one run is attempted. After that the loop stops at the first non-zero status or
        // once the summed wall time passes the cap: with 12 s runs and the default cap of 30, the
        // third run brings the total to 36 s and ends the loop.
        if (result.status != 0 || spent > time_cap)
            break;
    }
    return 0;
}
