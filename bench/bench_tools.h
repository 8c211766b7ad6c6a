// What the benchmark's sections share: timing, medians, and the command-line tool run
// in a child process as a user runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start);

// `size` bytes of a fixed pattern.
std::vector<std::uint8_t> sample(std::size_t size);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data);

// Lets the disk finish what a download's fsync and rename set going (the journal
// commit, the old file's blocks), so that it does not slow the figures measured after
// it. The download's own figure includes its fsync.
void settle_disk(const std::filesystem::path& local);
// The middle value (the upper one of the two middle values); 0 for none.
double median(std::vector<double> values);

// Runs `lumo-efs --port PORT ARGS...` with `env` ("NAME=value") added to the
// environment, its standard output into `out` (when given; discarded otherwise) and
// its standard error discarded. The wall time in seconds, start-up included; -1 when
// it did not exit with status 0 or this build has no tool. `peak_kib`, when given, gets
// the run's peak resident memory in KiB.
double run_tool(const std::string& port, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, std::string* out = nullptr, long* peak_kib = nullptr);

}  // namespace bench
