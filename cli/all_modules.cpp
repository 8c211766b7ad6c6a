#include "cli/all_modules.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli_session.h"
#include "cli/interrupt.h"
#include "cli/module_fields.h"
#include "cli/module_workers.h"
#include "cli/terminal_text.h"
#include "cli/text_table.h"
#include "cli/worker_arguments.h"
#include "ports/port_names.h"

namespace lumo::cli {
namespace {

using json = nlohmann::ordered_json;

// One module of the run, as the parent sees it.
struct module_job {
    std::string label;     // the prefix of its lines
    std::string port;      // the name its worker is given
    std::string serial;    // "" when it has none (or it is not known here)
    std::vector<std::string> output;  // kept for --json
    std::vector<std::string> errors;  // kept for --json
};

// The modules of --all: every DM port found, each named by its stable name.
std::vector<module_job> discovered_jobs() {
    const std::vector<module_port> found = list_module_ports(host_roots::live());
    if (found.empty()) throw command_error(exit_no_phone, "no DM port found");
    std::vector<module_job> jobs;
    for (const module_port& port : found) {
        const resolved_port resolved = resolved_module_port(port, found);
        jobs.push_back({resolved.label, resolved.identity, port.device.serial, {}, {}});
    }
    return jobs;
}

// The modules of several --port: each as given. A name that does not resolve still
// gets its worker, which says why it fails; two names of one port are refused, since
// their workers would only take the port from each other.
std::vector<module_job> named_jobs(const std::vector<std::string>& names) {
    std::vector<module_job> jobs;
    std::map<std::string, std::string> opened_by;
    for (const std::string& name : names) {
        module_job job{name, name, "", {}, {}};
        if (const port_resolution found = resolve_port_name(name, host_roots::live())) {
            const auto [seen, fresh] = opened_by.emplace(found.port.open_name, name);
            if (!fresh)
                throw command_error(exit_usage, printable(seen->second) + " and " + printable(name) +
                                                    " are the same port; name each module once");
            job.label = found.port.label;
            if (found.port.module) job.serial = found.port.module->device.serial;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Modules whose names would be the same prefix are told apart by their ports.
void make_labels_distinct(std::vector<module_job>& jobs) {
    std::map<std::string, int> uses;
    for (const module_job& job : jobs) ++uses[job.label];
    for (module_job& job : jobs)
        if (uses[job.label] > 1) job.label += " (" + job.port + ")";
}

// The trace log of several workers: one file each, or their records would mix.
void check_log_per_module(const command_line& line) {
    if (!line.log.empty() && !has_module_fields(line.log))
        throw command_error(exit_usage, "with several modules each needs a trace log of its own: put {serial} or "
                                        "{port} in the --log file name");
}

std::string result_text(int status) {
    switch (status) {
    case exit_ok: return "ok";
    case exit_failed: return "failed";
    case exit_usage: return "usage error";
    case exit_no_phone: return "no phone";
    default: break;
    }
    if (status == interrupted_status(SIGINT) || status == interrupted_status(SIGTERM)) return "interrupted";
    if (status > 128) return "ended by signal " + std::to_string(status - 128);
    return "failed";
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// MODULE, PORT, RESULT (with the exit status) and TIME, in aligned columns.
std::string result_table(const std::vector<module_job>& jobs, const std::vector<worker_end>& ends) {
    std::vector<std::vector<std::string>> rows{{"MODULE", "PORT", "RESULT", "TIME"}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        rows.push_back({printable(jobs[i].label), printable(jobs[i].port),
                        result_text(ends[i].status) + " (exit " + std::to_string(ends[i].status) + ")",
                        seconds_text(ends[i].seconds)});
    }
    return aligned_columns(rows);
}

json output_json(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && !text.empty()) return parsed;
    json list = json::array();
    for (const std::string& line : lines) list.push_back(json_text(line));
    return list;
}

std::string results_json(const std::vector<module_job>& jobs, const std::vector<worker_end>& ends) {
    json all = json::array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        json errors = json::array();
        for (const std::string& line : jobs[i].errors) errors.push_back(json_text(line));
        all.push_back({{"module", json_text(jobs[i].label)},
                       {"port", json_text(jobs[i].port)},
                       {"serial", jobs[i].serial.empty() ? json(nullptr) : json(json_text(jobs[i].serial))},
                       {"status", ends[i].status},
                       {"result", result_text(ends[i].status)},
                       {"seconds", ends[i].seconds},
                       {"peak_rss_kib", ends[i].peak_rss_kib},
                       {"output", output_json(jobs[i].output)},
                       {"errors", errors}});
    }
    return json_controls_escaped(all.dump(2));
}

}  // namespace

bool asks_for_several_modules(const command_line& line) { return line.all_modules || line.ports.size() > 1; }

int run_on_each_module(const command_line& line, int argc, char** argv) {
    if (std::getenv(worker_variable) != nullptr)
        throw command_error(exit_usage, "a worker of several modules cannot itself run on several modules");
    check_log_per_module(line);
    std::vector<module_job> jobs = line.all_modules ? discovered_jobs() : named_jobs(line.ports);
    make_labels_distinct(jobs);

    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::vector<std::string>> arguments;
    for (const module_job& job : jobs) arguments.push_back(worker_arguments(args, line.ports, job.port));

    const std::vector<worker_end> ends = run_workers(arguments, [&](std::size_t i, worker_stream stream,
                                                                    const std::string& text) {
        module_job& job = jobs[i];
        if (line.json) {
            (stream == worker_stream::output ? job.output : job.errors).push_back(text);
            return;
        }
        std::FILE* to = stream == worker_stream::output ? stdout : stderr;
        // The workers wrote to pipes, and raw bytes of a phone file (cat) may be among
        // their lines: on a terminal they are shown escaped.
        const bool terminal = ::isatty(::fileno(to)) == 1;
        std::fprintf(to, "%s: %s\n", printable(job.label).c_str(), terminal ? printable(text).c_str() : text.c_str());
        std::fflush(to);
    });

    if (line.json) {
        std::printf("%s\n", results_json(jobs, ends).c_str());
    } else if (!line.quiet) {
        std::fputs(result_table(jobs, ends).c_str(), stderr);
    }
    if (const int signal = interrupting_signal()) return interrupted_status(signal);
    int worst = exit_ok;
    for (const worker_end& end : ends) worst = std::max(worst, end.status);
    return worst;
}

}  // namespace lumo::cli
