// Runs the built varo binary the way a user does: arguments, a working folder, stdout and
// stderr captured, the exit status; a fixture with a scratch folder per test, and the lines of
// a text and the fields of a CSV line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/gdal_readback.h"
#include "support/scratch_folder.h"

namespace varo_test {

inline const char* VaroPath() {
    return VARO_CLI_PATH;
}

struct RunResult {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out;
    std::string err;
};

// The process's environment with `extra` ("NAME=value" each) put in, replacing variables of the
// same names.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry(*variable);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            return e.compare(0, name.size(), name) == 0;
        });
        if (!replaced) {
            all.push_back(entry);
        }
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// No limit on the size of the files a process writes.
inline constexpr long long kNoFileSizeLimit = -1;

// A started varo process whose output goes to files in the folder; `environment` adds
// "NAME=value" variables to the test's own. With a file size limit the process may make no file
// larger than that many bytes (RLIMIT_FSIZE) and ignores SIGXFSZ, so that a write beyond the
// limit fails with EFBIG ("File too large") instead of ending the process; its stdout and
// stderr files are bound by the same limit.
class VaroProcess {
  public:
    VaroProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const std::vector<std::string>& environment = {},
                long long fileSizeLimit = kNoFileSizeLimit)
        : outPath_(folder / ".stdout"), errPath_(folder / ".stderr") {
        std::vector<std::string> all{VaroPath()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables = EnvironmentWith(environment);
        std::vector<char*> envp;
        for (std::string& v : variables) {
            envp.push_back(v.data());
        }
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (fileSizeLimit >= 0) {
                const rlimit limit{static_cast<rlim_t>(fileSizeLimit),
                                   static_cast<rlim_t>(fileSizeLimit)};
                // An ignored signal stays ignored across exec.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
                    _exit(125);
                }
            }
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    VaroProcess(const VaroProcess&) = delete;
    VaroProcess& operator=(const VaroProcess&) = delete;
    ~VaroProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }

    void Signal(int number) { kill(pid_, number); }

    // Waits until the process has installed a handler for `number` (its caught-signal mask in
    // /proc shows the bit), so that a signal sent afterwards reaches the handler and not the
    // default action. False when the process ended or the timeout passed first.
    bool WaitUntilCatching(int number, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::string statusPath = "/proc/" + std::to_string(pid_) + "/status";
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status(statusPath);
            std::string line;
            bool running = false;
            while (std::getline(status, line)) {
                if (line.rfind("State:", 0) == 0) {
                    running = line.find('Z') == std::string::npos;
                }
                if (line.rfind("SigCgt:", 0) == 0) {
                    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                    if (running && ((mask >> (number - 1)) & 1ULL) != 0) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits until the process runs at least `count` threads (its /proc status), as it does once
    // a library job has started its workers. False when the process ended or the timeout passed
    // first.
    bool WaitUntilThreads(int count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::string statusPath = "/proc/" + std::to_string(pid_) + "/status";
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status(statusPath);
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) {
                    return false;
                }
                if (line.rfind("Threads:", 0) == 0 && std::stoi(line.substr(8)) >= count) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Threads of the process now (its /proc status), 0 once it has ended.
    int ThreadCount() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) {
                return 0;
            }
            if (line.rfind("Threads:", 0) == 0) {
                return std::stoi(line.substr(8));
            }
        }
        return 0;
    }
    // Waits until the process has run more than one thread and is back to one: a threaded job
    // (gridding, tracing) has ended and the run goes on on its main thread. False when the
    // process ended or the timeout passed first.
    bool WaitUntilThreadsEnded(std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool threaded = false;
        while (std::chrono::steady_clock::now() < deadline) {
            const int threads = ThreadCount();
            if (threads == 0) {
                return false;
            }
            threaded = threaded || threads > 1;
            if (threaded && threads == 1) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The bytes written to stderr so far.
    std::string Stderr() const { return ReadBytes(errPath_); }

    RunResult Wait() {
        int raw = 0;
        waitpid(pid_, &raw, 0);
        waited_ = true;
        RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        result.out = ReadBytes(outPath_);
        result.err = ReadBytes(errPath_);
        std::filesystem::remove(outPath_);
        std::filesystem::remove(errPath_);
        return result;
    }

  private:
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

inline RunResult RunVaro(const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder,
                         const std::vector<std::string>& environment = {},
                         long long fileSizeLimit = kNoFileSizeLimit) {
    VaroProcess process(arguments, folder, environment, fileSizeLimit);
    return process.Wait();
}

// Lines of a text, without their CR LF or LF ends; a last line without an end counts too.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The comma-separated fields of a CSV line (no quoting): "a,,b" gives "a", "", "b".
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A fresh folder per test, removed afterwards; kept (and its place printed) when the test
// failed, to look at the files the tool wrote.
class CliTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (HasFailure()) {
            folder_.keep();
        }
    }
    const std::filesystem::path& Folder() const { return folder_.root(); }
    std::filesystem::path Path(const std::string& name) const { return folder_.path(name); }
    std::string File(const std::string& name, const std::string& text) const {
        WriteBytes(Path(name), text);
        return Path(name).string();
    }
    RunResult Run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) const {
        return RunVaro(arguments, Folder(), environment);
    }
    // Run with every file the tool writes limited to `bytes` (VaroProcess).
    RunResult RunWithFileSizeLimit(const std::vector<std::string>& arguments,
                                   long long bytes) const {
        return RunVaro(arguments, Folder(), {}, bytes);
    }
    // Files in the folder whose names start with '.' (temporary outputs left behind).
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            const std::string name = entry.path().filename().string();
            if (!name.empty() && name[0] == '.') {
                names.push_back(name);
            }
        }
        return names;
    }

    ScratchFolder folder_;
};

// Samples of z(x, y) on a jittered lattice, "x,y,z" lines: n x n samples over
// [0, size] x [0, size], the jitter drawn from seed. Deterministic.
inline std::string LatticeSamples(int n, double size, unsigned seed, double (*z)(double, double)) {
    std::ostringstream text;
    text.precision(17);
    unsigned state = seed;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            const double jitter = ((state >> 16) % 1000) / 1000.0 - 0.5;
            const double x = (i + 0.5 + 0.3 * jitter) * size / n;
            const double y = (j + 0.5 - 0.3 * jitter) * size / n;
            text << x << "," << y << "," << z(x, y) << "\n";
        }
    }
    return text.str();
}

// Lattice samples of the plane z = 1000 + 0.05 x - 0.03 y.
inline std::string PlaneSamples(int n, double size) {
    return LatticeSamples(n, size, 12345u,
                          [](double x, double y) { return 1000.0 + 0.05 * x - 0.03 * y; });
}

}  // namespace varo_test
