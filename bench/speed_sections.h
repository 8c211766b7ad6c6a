// The figures behind three promises: a listing costs one exchange per entry (and a
// phone without details in its directory reads no more than before), the trace log
// costs a transfer little, and the window is as fast as the command-line tool.
#pragma once

#include <filesystem>

namespace lumo::sim {
class phone_simulator;
}

namespace bench {

// Makes the phone's files these sections use under `phone_root` (a directory of 3,000
// files, one of 200 files, a 64 MiB file) and the 64 MiB file to upload under `local`.
void make_speed_files(const std::filesystem::path& phone_root, const std::filesystem::path& local);

// A 3,000-entry listing by the back end (a stat of each entry as before, the reads'
// own details, a phone whose reads carry none) and by the minimal client, and the
// tool's ls -l and ls of 200 files, at `delay_ms` reply latency, with the exchanges
// each took and whether each gave the same result as before.
void measure_listings(lumo::sim::phone_simulator& sim, int delay_ms, int runs);

// 64 MiB copies to the PC and to the phone with the trace log off and on.
void measure_trace_log(lumo::sim::phone_simulator& sim, const std::filesystem::path& local, int runs);

// The window's listing of 3,000 entries and its 64 MiB copies next to the tool's, with
// the trace log off in both; then the listing once more at 2 ms latency.
void measure_window(lumo::sim::phone_simulator& sim, const std::filesystem::path& local, int runs);

}  // namespace bench
