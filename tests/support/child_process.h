// Other programs run by a test: to the end under a time limit, or left running while
// the test goes on. Each is killed and reaped at the latest when the test is done with
// it, so that no test leaves a process behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lumo::test {

struct program_result {
    int status;  // exit status; -1 when it did not exit normally (a crash, or killed at its time limit)
    std::string out, err;
    double seconds;
};

// A program started in the background; what it writes to standard output and error is
// kept. argv[0] is searched in PATH unless it names a path.
class running_program {
public:
    // `env`: "NAME=value" entries added to this process's environment.
    running_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                    const std::vector<std::string>& env = {});
    ~running_program();  // kills it (SIGKILL) if it still runs, and reaps it
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    pid_t pid() const { return pid_; }
    // Its exit status (-1 for a death by a signal) once it has ended, waiting at most
    // `timeout`; nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running() { return !wait(std::chrono::milliseconds(0)); }
    void signal(int number);
    // SIGKILL and reap; the exit status as wait() gives it.
    int kill();

    std::string out() const;  // standard output so far
    std::string err() const;  // standard error so far

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end; one that outlives `timeout_seconds` is killed (status -1).
program_result run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::vector<std::string>& env = {}, int timeout_seconds = 90);

}  // namespace lumo::test
