// Runs the real lumo-efs program in a child process and collects what it said.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumo::test {

struct cli_result {
    int status;  // exit status; -1 when it did not exit normally (a crash)
    std::string out, err;
    double seconds;
};

// How a run is set up beyond its arguments.
struct cli_setup {
    std::vector<std::string> env;  // "NAME=value", added to the environment
    int timeout_seconds = 90;      // a run that outlives it is killed and reported as -1
    // Standard output or standard error on a pseudo-terminal of its own (in raw mode,
    // so that what is written arrives unchanged) instead of a file.
    bool stdout_terminal = false;
    bool stderr_terminal = false;
    // Once `when()` says so (asked every few milliseconds while the program runs),
    // `signal` is sent to it, once.
    std::function<bool()> when;
    int signal = 0;
};

// Runs lumo-efs with `args` in `cwd`.
cli_result run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd, const cli_setup& setup);
cli_result run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env = {}, int timeout_seconds = 90);

}  // namespace lumo::test
