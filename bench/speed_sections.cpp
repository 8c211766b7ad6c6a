/*
 * Times directory listings, 64 MiB copies and the offscreen window against a simulated phone, and
 * prints each figure beside the one it is compared with. make_speed_files must run first, because
 * the measurements look for its files at fixed paths. The listing helpers return a time, an
 * exchange count and a sameness flag, repeated() folds several runs into one figure, and
 * listing_row() prints it. All measurements share one simulator and one port, so the helpers put
 * changed settings back and the contenders take turns on the port.
 */
#include "speed_sections.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "minimal_client.h"
#include "sim/phone_simulator.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"
#ifdef LUMO_BENCH_WINDOW
#include "window_driver.h"
#endif

namespace bench {
namespace {

namespace fs = std::filesystem;
using lumo::efs_mgr;
using lumo::sim::phone_simulator;
using lumo::sim::readdir_details;
using source = efs_mgr::listing_source;

// These are absolute phone paths. make_speed_files steps over the leading slash with + 1 where it
// needs a name relative to the phone's root folder.
const char* const big_dir = "/many3000";
const char* const small_dir = "/many";
const char* const big_file = "/big64.bin";
constexpr int big_dir_entries = 3000;
// 64 shifted left by 20 bits is 64 * 1,048,576 = 67,108,864 bytes, the count a complete copy must
// report.
constexpr std::size_t big_file_size = std::size_t{64} << 20;

// How one listing went: its time (-1 when it failed), the exchanges the phone saw and
// whether it gave what listings gave before.
struct listing_figure {
    // Stays -1 until a helper has seen a complete result, so a listing of big_dir with the wrong
    // number of entries counts as failed too.
    double seconds = -1;
    std::uint64_t exchanges = 0;
    // Starts true, so a helper that compares nothing, such as minimal_listing, leaves it alone.
    bool same = true;
};

// `runs` listings of one kind: the best time (the run least disturbed by the rest of
// the machine, which at a fixed reply latency is the listing's true cost), the last
// run's exchanges, and the same result in every run.
template <typename List>
listing_figure repeated(int runs, List list) {
    // The negative starting time means no run yet, so the first run is taken whatever it took.
    // Runs of 3.2, 3.0 and 3.1 s give 3.0.
    listing_figure figure;
    for (int i = 0; i < runs; ++i) {
        const listing_figure one = list();
        // One failed run becomes the whole result, and better times from earlier runs are dropped
        // with it. A printed best time therefore means that every run succeeded.
        if (one.seconds < 0) return one;
        if (figure.seconds < 0 || one.seconds < figure.seconds) figure.seconds = one.seconds;
        figure.exchanges = one.exchanges;
        // One differing run is enough to keep this false for the rest of the series.
        figure.same = figure.same && one.same;
    }
    return figure;
}

// One listing of `dir` by the back end, from a phone whose reads tell `details`, with
// the listing source `from`. `reference` (when not empty) is what it must give.
listing_figure back_end_listing(phone_simulator& sim, const char* dir, source from, readdir_details details,
                                std::vector<lumo::efs_dir_entry>& entries,
                                const std::vector<lumo::efs_dir_entry>& reference) {
    listing_figure figure;
    if (!lumo::port_connect(sim.slave_path().c_str())) return figure;
    efs_mgr& mgr = *efs_mgr::instance();
    mgr.set_listing_source(from);
    sim.set_readdir_details(details);
    // Read after the port is open, so whatever the connection exchanged is already counted and the
    // difference below belongs to the listing alone.
    const std::uint64_t before = sim.request_count();
    const auto start = clock_type::now();
    const bool ok = mgr.list_directory(dir, entries);
    const double seconds = seconds_since(start);
    figure.exchanges = sim.request_count() - before;
    // The expected count is fixed, so this helper suits big_dir only: a directory of another size
    // would be reported as failed even when it was listed correctly.
    if (ok && entries.size() == static_cast<std::size_t>(big_dir_entries)) figure.seconds = seconds;
    // The lists must agree entry by entry and in the same order. The baseline run passes an empty
    // reference, which skips the comparison.
    figure.same = reference.empty() || entries == reference;
    lumo::port_disconnect();
    // The manager is a single shared instance and the simulator serves later measurements too, so
    // both settings would otherwise carry over into the next listing.
    mgr.set_listing_source(source::reply_details);
    sim.set_readdir_details(readdir_details::filled);
    return figure;
}

// One run of the tool with `args`, on a phone whose reads tell `details`; its standard
// output must be `reference` (when not empty) and goes to `out`.
listing_figure tool_listing(phone_simulator& sim, std::vector<std::string> args, const std::vector<std::string>& env,
                            readdir_details details, const std::string& reference, std::string& out) {
    listing_figure figure;
    sim.set_readdir_details(details);
    // The option goes in front of the subcommand, so {"ls", "-l", "/many"} runs as --no-log ls -l
    // /many. The list was passed by value, so the caller's stays as it was.
    args.insert(args.begin(), "--no-log");
    // The tool opens the port itself after this reading, so its start-up exchanges are included
    // here, unlike in back_end_listing. No one else may hold the port at this point.
    const std::uint64_t before = sim.request_count();
    figure.seconds = run_tool(sim.slave_path(), args, env, &out);
    figure.exchanges = sim.request_count() - before;
    figure.same = reference.empty() || out == reference;
    sim.set_readdir_details(readdir_details::filled);
    return figure;
}

// Lists big_dir with the reads alone, as a floor for the other rows. The client is constructed
// before the count and the clock start, so opening the port is left out of both. Entries are
// counted but not compared.
listing_figure minimal_listing(phone_simulator& sim) {
    listing_figure figure;
    minimal_client client(sim.slave_path());
    std::size_t entries = 0;
    const std::uint64_t before = sim.request_count();
    const auto start = clock_type::now();
    if (client.list(big_dir, entries, false) && entries == static_cast<std::size_t>(big_dir_entries))
        figure.seconds = seconds_since(start);
    figure.exchanges = sim.request_count() - before;
    return figure;
}

// The ratio is this figure over the baseline, so 3.3 s against 6.0 s prints 0.55 and anything
// below 1 is faster. A baseline that is zero or failed prints 0.00 instead of being divided by.
// The last column is passed as text because some rows have nothing to compare.
void listing_row(const char* what, const listing_figure& figure, double before, const char* same) {
    std::printf("  %-50s %8.3f %10llu %9.2f  %s\n", what, figure.seconds,
                static_cast<unsigned long long>(figure.exchanges), before > 0 ? figure.seconds / before : 0.0, same);
}

const char* same_text(const listing_figure& figure) { return figure.same ? "yes" : "NO"; }

// The names of a listing, one a line, as `ls` prints them.
std::string names_of(const std::vector<lumo::efs_dir_entry>& entries) {
    // The last name gets a newline too, so entries a and b give two complete lines. tool_listing
    // compares the text byte for byte, which makes the order of the names count as well.
    std::string text;
    for (const auto& e : entries) text += e.name + "\n";
    return text;
}

}  // namespace

// The slash has to be skipped with + 1: joining a path with an absolute one discards the left
// side, and the files would land in the root of the PC's own file system.
void make_speed_files(const fs::path& phone_root, const fs::path& local) {
    fs::create_directories(phone_root / (big_dir + 1));
    // Sizes run from 0 to 499 bytes and start again, so entry0 and entry500 are both empty and
    // each size occurs six times among the 3,000 files.
    for (int i = 0; i < big_dir_entries; ++i)
        write_file(phone_root / (big_dir + 1) / ("entry" + std::to_string(i)), sample(static_cast<std::size_t>(i % 500)));
    write_file(phone_root / (big_file + 1), sample(big_file_size));
    write_file(local / "up64.bin", sample(big_file_size));
}

// Order matters here: the listing with a stat of every entry runs first, because its entries are
// the reference for the later back-end listings and its time is the divisor of their ratios. The
// tool's rows follow the same pattern with a baseline of their own.
void measure_listings(phone_simulator& sim, int delay_ms, int runs) {
    sim.set_latency(std::chrono::milliseconds(delay_ms), 0);
    std::printf("\nlistings, simulator latency %d ms per reply (best of %d runs)\n", delay_ms, runs);
    std::printf("  %-50s %8s %10s %9s  %s\n", "", "seconds", "exchanges", "vs before", "same result");

    std::vector<lumo::efs_dir_entry> before_entries, entries;
    const listing_figure before = repeated(runs, [&] {
        return back_end_listing(sim, big_dir, source::stat_every_entry, readdir_details::filled, before_entries, {});
    });
    const listing_figure details = repeated(runs, [&] {
        return back_end_listing(sim, big_dir, source::reply_details, readdir_details::filled, entries, before_entries);
    });
    // With zeroed details in the replies the result must still equal before_entries, so this
    // checks correctness on such a phone as well as speed.
    const listing_figure zero = repeated(runs, [&] {
        return back_end_listing(sim, big_dir, source::reply_details, readdir_details::zero, entries, before_entries);
    });
    const listing_figure minimal = repeated(runs, [&] { return minimal_listing(sim); });
    listing_row("3,000 entries, a stat of each (as before)", before, before.seconds, "-");
    listing_row("3,000 entries, details from the reads", details, before.seconds, same_text(details));
    listing_row("3,000 entries, phone without details", zero, before.seconds, same_text(zero));
    listing_row("3,000 entries, minimal client, reads only", minimal, before.seconds, "");

    // The tool: `ls -l` as before (every entry stat'ed), with the reads' details, on a
    // phone without them; and `ls`, which needs no details.
    std::string before_out, out;
    // The tool is a separate process that set_listing_source cannot reach, so the environment
    // variable selects the old way of listing. Its output is kept in before_out for the next two
    // series to match.
    const listing_figure tool_before = repeated(runs, [&] {
        return tool_listing(sim, {"ls", "-l", small_dir}, {"LUMO_LISTING=stat"}, readdir_details::filled, "",
                            before_out);
    });
    const listing_figure tool_details = repeated(runs, [&] {
        return tool_listing(sim, {"ls", "-l", small_dir}, {}, readdir_details::filled, before_out, out);
    });
    const listing_figure tool_zero = repeated(runs, [&] {
        return tool_listing(sim, {"ls", "-l", small_dir}, {}, readdir_details::zero, before_out, out);
    });
    // A plain ls has no earlier output to be held against, so the expected text is built from the
    // back end's own listing. The port is closed again before the tool needs it.
    std::vector<lumo::efs_dir_entry> small_entries;
    if (lumo::port_connect(sim.slave_path().c_str())) {
        efs_mgr::instance()->list_directory(small_dir, small_entries);
        lumo::port_disconnect();
    }
    const listing_figure tool_names = repeated(runs, [&] {
        return tool_listing(sim, {"ls", small_dir}, {}, readdir_details::zero, names_of(small_entries), out);
    });
    listing_row("lumo-efs ls -l, 200 files (as before)", tool_before, tool_before.seconds, "-");
    listing_row("lumo-efs ls -l, 200 files", tool_details, tool_before.seconds, same_text(tool_details));
    listing_row("lumo-efs ls -l, 200 files, phone without details", tool_zero, tool_before.seconds,
                same_text(tool_zero));
    listing_row("lumo-efs ls, 200 files, no details asked", tool_names, tool_before.seconds, same_text(tool_names));
    std::printf("  (the tool's exchanges include its 4 start-up frames, its times its start-up)\n");
    // The goals are printed only when exchanges have a fixed cost. At 2 ms, 3,000 exchanges wait 6
    // s in all, which outweighs the noise of the machine.
    if (delay_ms > 0) {
        std::printf("  goal: details from the reads at most 0.55 of before, same result: %.2f, %s\n",
                    details.seconds / before.seconds, same_text(details));
        std::printf("  goal: a phone without details no slower than before (1.00): %.2f, %s\n",
                    zero.seconds / before.seconds, same_text(zero));
    }
    sim.set_latency(std::chrono::milliseconds(0), 0);
}

namespace {

// One 64 MiB copy by the back end as the tool and the window run it, with the trace
// log written to `log_file` or off. Seconds, -1 when the copy failed; `log_bytes`
// gets the log's size.
double logged_copy(phone_simulator& sim, bool to_pc, const fs::path& local, const fs::path* log_file,
                   std::uintmax_t& log_bytes) {
    // Chosen before the port opens, so one setting holds for the whole run. A null log_file means
    // a run without a log.
    lumo::trace_log_set_path(log_file ? log_file->string() : "");
    double seconds = -1;
    if (lumo::port_connect(sim.slave_path().c_str())) {
        efs_mgr& mgr = *efs_mgr::instance();
        const auto start = clock_type::now();
        const lumo::copy_result result =
            to_pc ? lumo::copy_file_to_pc(mgr, big_file, (local / "down64.bin").string(), {})
                  : lumo::copy_file_to_phone(mgr, (local / "up64.bin").string(), "/up64.bin", {});
        // A time counts only when the copy reports success and the full size. Connecting,
        // disconnecting and closing the log stay outside it.
        if (result && result.bytes_done == big_file_size) seconds = seconds_since(start);
        lumo::port_disconnect();
    }
    // Closed before its size is taken, so that the figure covers everything written to the log.
    lumo::trace_log_close();
    lumo::trace_log_set_path("");
    // The error_code overloads keep a missing log file from ending the benchmark with an
    // exception.
    std::error_code ignored;
    log_bytes = log_file ? fs::file_size(*log_file, ignored) : 0;
    // Removed after each run, so log_bytes is the size of one copy's log and not a growing sum.
    if (log_file) fs::remove(*log_file, ignored);
    settle_disk(local);
    return seconds;
}

}  // namespace

void measure_trace_log(phone_simulator& sim, const fs::path& local, int runs) {
    sim.set_latency(std::chrono::milliseconds(0), 0);
    std::printf("\n64 MiB copies with the trace log off and on, 0 ms latency (medians of %d runs)\n", runs);
    std::printf("  %-50s %8s %8s %8s %10s\n", "", "off s", "on s", "on/off", "log MiB");
    const fs::path log_file = local / "bench-log.txt";
    for (const bool to_pc : {true, false}) {
        std::vector<double> off, on;
        // Runs without a log write their zero into no_log, which leaves log_bytes holding the size
        // from the latest logged run.
        std::uintmax_t log_bytes = 0, no_log = 0;
        // Each pass adds one time to both lists. Three passes run as off, on, then on, off, then
        // off, on.
        for (int i = 0; i < runs; ++i) {
            // Who goes first alternates, so that neither always runs in the other's wake.
            if (i % 2) on.push_back(logged_copy(sim, to_pc, local, &log_file, log_bytes));
            off.push_back(logged_copy(sim, to_pc, local, nullptr, no_log));
            if (i % 2 == 0) on.push_back(logged_copy(sim, to_pc, local, &log_file, log_bytes));
        }
        const double off_s = median(off), on_s = median(on);
        std::printf("  %-50s %8.3f %8.3f %8.2f %10.1f\n", to_pc ? "copy to PC (get)" : "copy to phone (put)", off_s,
                    on_s, off_s > 0 ? on_s / off_s : 0.0, static_cast<double>(log_bytes) / (1 << 20));
    }
    std::printf("  goal: with the log on within 1.1x of the log off\n");
}

// The window and the tool are timed in alternating turns on the same port. The window object lives
// through all of them, but it has to disconnect after each turn, because the tool is another
// process that opens the port itself.
void measure_window(phone_simulator& sim, const fs::path& local, int runs) {
#ifdef LUMO_BENCH_WINDOW
    sim.set_latency(std::chrono::milliseconds(0), 0);
    std::printf("\nthe window next to the tool, 0 ms latency, trace log off in both (medians of %d runs)\n", runs);
    std::printf("  %-50s %8s %8s %12s\n", "", "window s", "tool s", "window/tool");
    const std::string port = sim.slave_path();
    const std::string up = (local / "up64.bin").string();
    const std::string window_down = (local / "window-down.bin").string();
    const std::string tool_down = (local / "tool-down.bin").string();
    // Built once before any turn, so the window's start-up is in none of its figures, while each
    // tool time includes a process start.
    window_driver window(port);
    std::vector<double> window_list, tool_list, window_get, tool_get, window_put, tool_put;
    std::size_t rows = 0;
    auto window_turn = [&] {
        // A turn that cannot connect adds no times, so the window's medians may rest on fewer runs
        // than the tool's.
        if (!window.connect()) return;
        window_list.push_back(window.list_seconds(big_dir, rows));
        window_get.push_back(window.copy_to_pc_seconds(big_file, window_down));
        settle_disk(local);
        window_put.push_back(window.copy_to_phone_seconds(up, "/window-up.bin"));
        window.disconnect();
    };
    auto tool_turn = [&] {
        tool_list.push_back(run_tool(port, {"--no-log", "ls", "-l", big_dir}));
        tool_get.push_back(run_tool(port, {"--no-log", "get", big_file, tool_down}));
        settle_disk(local);
        tool_put.push_back(run_tool(port, {"--no-log", "put", up, "/tool-up.bin"}));
    };
    // The first pass runs the window and then the tool, the second the tool and then the window,
    // so neither always follows the other.
    for (int i = 0; i < runs; ++i) {
        if (i % 2) tool_turn();
        window_turn();
        if (i % 2 == 0) tool_turn();
    }
    auto ratio_row = [](const char* what, double window_s, double tool_s) {
        std::printf("  %-50s %8.3f %8.3f %12.2f\n", what, window_s, tool_s, tool_s > 0 ? window_s / tool_s : 0.0);
    };
    ratio_row("listing, 3,000 entries (tool: ls -l)", median(window_list), median(tool_list));
    ratio_row("copy to PC, 64 MiB (tool: get)", median(window_get), median(tool_get));
    ratio_row("copy to phone, 64 MiB (tool: put)", median(window_put), median(tool_put));
    std::error_code ignored;
    // Checks the length of the last download, not its contents. If the file cannot be read, the
    // size returned with the error does not match either and the line says WRONG.
    const bool same_copy = fs::file_size(window_down, ignored) == big_file_size;
    std::printf("  (the window listed %zu rows and its copy to PC has %s size; the tool's times include its\n"
                "  start-up and handshake, lumo-efs df taking %.1f ms in all)\n",
                rows, same_copy ? "the right" : "the WRONG", 1000 * run_tool(port, {"--no-log", "df"}));

    // Repeats only the listing, once on each side, with a wait on every reply. The window
    // disconnects before the tool starts, and its time stays -1 if it could not connect.
    sim.set_latency(std::chrono::milliseconds(2), 0);
    double window_slow = -1;
    if (window.connect()) {
        window_slow = window.list_seconds(big_dir, rows);
        window.disconnect();
    }
    ratio_row("listing, 3,000 entries at 2 ms latency (1 run)", window_slow,
              run_tool(port, {"--no-log", "ls", "-l", big_dir}));
    // Boxes were answered without anyone seeing them, so their texts are printed here to explain
    // odd figures above.
    for (const std::string& text : window.messages()) std::printf("  the window said: %s\n", text.c_str());
    sim.set_latency(std::chrono::milliseconds(0), 0);
    std::printf("  goal: the window within 1.15x of the tool\n");
#else
    (void)sim;
    (void)local;
    (void)runs;
    std::printf("\nthe window next to the tool: not measured, this build has no window\n");
#endif
}

}  // namespace bench
