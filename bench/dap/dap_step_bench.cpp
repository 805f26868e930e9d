// The adapter's step latency against the console's, both through a nimbrel process on pipes at real
// clock speed on the simulated board, stepping the endless loop of tests/dap/fixtures/spin.asm:
//   adapter: from writing a "next" request to reading its "stopped" event;
//   console: from writing "stepover" to reading its result line.
// Prints the medians and their ratio. Usage: dap_step_bench [steps]
#include "dap/framing.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A child process with its standard input and output on pipes.
class child {
public:
    explicit child(const std::vector<std::string>& arguments, const std::string& folder) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& each : arguments) {
                argv.push_back(const_cast<char*>(each.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~child() {
        close(to_);
        close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    void write_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t count = ::write(to_, bytes.data() + done, bytes.size() - done);
            if (count <= 0) {
                std::fprintf(stderr, "dap_step_bench: the child stopped reading\n");
                std::exit(1);
            }
            done += static_cast<std::size_t>(count);
        }
    }
    // Some bytes; exits when the child is gone.
    std::string read_some() {
        char buffer[65536];
        ssize_t count = ::read(from_, buffer, sizeof buffer);
        if (count <= 0) {
            std::fprintf(stderr, "dap_step_bench: the child ended early\n");
            std::exit(1);
        }
        return std::string(buffer, static_cast<std::size_t>(count));
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

class adapter {
public:
    explicit adapter(const std::string& folder) : process_({Q8_BINARY_DIR "/bin/nimbrel", "--dap"}, folder) {}

    void send(const QString& command, const QJsonObject& arguments = {}) {
        QJsonObject message{
            {"seq", ++seq_}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
        process_.write_all(q8dap::frame(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString()));
    }
    // Reads messages until an event of that name (or a failed response, which ends the run).
    QJsonObject wait_for_event(const QString& name) {
        for (;;) {
            while (auto item = reader_.next()) {
                QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(item->text)).object();
                if (message.value("type") == "response" && !message.value("success").toBool()) {
                    std::fprintf(stderr, "dap_step_bench: %s failed: %s\n",
                                 qPrintable(message.value("command").toString()),
                                 qPrintable(message.value("message").toString()));
                    std::exit(1);
                }
                if (message.value("type") == "event" && message.value("event") == name) {
                    return message;
                }
            }
            reader_.feed(process_.read_some());
        }
    }

private:
    child process_;
    q8dap::message_reader reader_;
    int seq_ = 0;
};

std::vector<double> adapter_steps(const std::string& folder, int steps) {
    adapter dap(folder);
    dap.send("initialize", {{"adapterID", "q8"}});
    dap.send("launch", {{"program", QString::fromStdString(folder + "/spin.asm")}, {"stopOnEntry", true}});
    dap.wait_for_event("initialized");
    dap.send("configurationDone");
    dap.wait_for_event("stopped");
    std::vector<double> times;
    for (int index = 0; index < steps; ++index) {
        auto start = clock_type::now();
        dap.send("next", {{"threadId", 1}});
        dap.wait_for_event("stopped");
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    dap.send("disconnect");
    return times;
}

std::vector<double> console_steps(const std::string& folder, int steps) {
    child console({Q8_BINARY_DIR "/bin/nimbrel", "--console"}, folder);
    std::string pending;
    // Old result lines end without a line end; the debugging words' lines end with one.
    auto wait_for_line = [&](const std::string& text) {
        for (;;) {
            std::size_t at = pending.find(text);
            std::size_t end = at == std::string::npos ? at : pending.find('\n', at);
            if (end != std::string::npos) {
                pending.erase(0, end + 1);
                return;
            }
            pending += console.read_some();
        }
    };
    console.write_all("connect SIM 57600\npload spin.hex\nversion\n");
    wait_for_line("version reply status");
    std::vector<double> times;
    for (int index = 0; index < steps; ++index) {
        auto start = clock_type::now();
        console.write_all("stepover\n");
        wait_for_line("stepover:");
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dap_step_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Q8_SOURCE_DIR "/tests/dap/fixtures/spin.asm", folder / "spin.asm");
    // The console downloads the program the adapter assembled.
    std::vector<double> dap = adapter_steps(folder.string(), steps);
    std::vector<double> console = console_steps(folder.string(), steps);
    std::filesystem::remove_all(folder);
    const double dap_median = median(dap);
    const double console_median = median(console);
    std::printf("steps: %d each, SIM, real clock speed\n", steps);
    std::printf("adapter next -> stopped   median %.3f ms  (fastest %.3f, slowest %.3f)\n", dap_median,
                *std::min_element(dap.begin(), dap.end()), *std::max_element(dap.begin(), dap.end()));
    std::printf("console stepover -> line  median %.3f ms  (fastest %.3f, slowest %.3f)\n", console_median,
                *std::min_element(console.begin(), console.end()),
                *std::max_element(console.begin(), console.end()));
    std::printf("ratio adapter / console   %.2f\n", dap_median / console_median);
    return 0;
}
