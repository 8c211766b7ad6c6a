// Runs the real lumo-efs program in a child process and collects what it said.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace lumo::test {

// Exit status (-1 when it did not exit normally: a crash, or killed at its time
// limit), standard output and error, and how long it ran.
using cli_result = program_result;

// Runs lumo-efs with `args` in `cwd`, with `env` ("NAME=value") added to its
// environment. A run that outlives `timeout_seconds` is killed and reported as -1.
cli_result run_cli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env = {}, int timeout_seconds = 90);

}  // namespace lumo::test
