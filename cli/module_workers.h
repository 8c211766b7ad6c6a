// Worker processes, one per module: the tool started again for each (its own program,
// /proc/self/exe), each with the process-wide link and phone client to itself. Their
// standard output and error are read line by line as they come, with poll(2); Ctrl-C
// and SIGTERM are passed on to every worker, which cleans up as a run of its own does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace lumo::cli {

// Set in every worker's environment: a worker never starts workers of its own.
constexpr const char* worker_variable = "LUMO_EFS_WORKER";

enum class worker_stream { output, errors };

// How a worker ended.
struct worker_end {
    int status = 0;            // its exit status; 128 + the signal when a signal ended it
    double seconds = 0;        // from its start to its end
    long peak_rss_kib = 0;     // the most memory it held at once
};

// Called for each whole line a worker writes (the last one also without its "\n").
using worker_line = std::function<void(std::size_t worker, worker_stream stream, const std::string& line)>;

// Runs a worker for each argument list (the arguments after the program name), all at
// once, until every one has ended. A worker that cannot be started ends with status 1
// and a line on its error stream saying why. Once SIGINT or SIGTERM comes, it is sent
// to every worker still running, once; a second one ends this process as the signal
// would. The workers run in process groups of their own, so that a terminal's Ctrl-C
// reaches them only through here, and they get SIGTERM should this process die.
std::vector<worker_end> run_workers(const std::vector<std::vector<std::string>>& arguments, const worker_line& line);

}  // namespace lumo::cli
