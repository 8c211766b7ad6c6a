// Measures transfers and listing against the phone simulator over a real
// pseudo-terminal: copy to the PC and to the phone of a 1 MiB file, the listing of a
// directory of 200 files, the handshake, and the command-line tool's start-up with
// its handshake. Each is measured for the real back end and for a minimal
// frame-aware client on the same pty, at 0 ms and at 2 ms reply latency, and at 0 ms
// once more with the simulator on a CPU of its own. The ratio
// column compares the medians; the paired column is the median of the ratios of runs
// made back to back. A download is also timed as its read requests alone, without the
// local file, to tell the wire's share from the PC disk's.
//
// Then the figures of speed_sections.h: listings of 3,000 entries and the tool's ls of
// 200 files with the exchanges they take, 64 MiB copies with the trace log off and
// on, and the window's listing and copies next to the tool's.
// Prints figures and the goals they are held against; there is no pass or fail.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench_tools.h"
#include "efs/efs_mgr.h"
#include "minimal_client.h"
#include "speed_sections.h"
#include "sim/phone_simulator.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace fs = std::filesystem;
using bench::clock_type;

namespace {

using bench::sample;
using bench::seconds_since;
using bench::settle_disk;
using bench::write_file;

struct figures {
    double to_pc_kib_s = 0, to_phone_kib_s = 0, listing_s = 0, exchanges_s = 0;
    double to_pc_requests_kib_s = 0;  // the read requests of a download alone, no local file
};

figures run_back_end(const std::string& port, const fs::path& local) {
    figures f;
    if (!lumo::port_connect(port.c_str())) return f;
    lumo::efs_mgr& mgr = *lumo::efs_mgr::instance();
    std::int32_t fd = -1;
    mgr.open_file("/big.bin", 0, 0, fd);
    auto start = clock_type::now();
    bool ok = mgr.copy_to_pc(fd, (local / "down.bin").c_str(), nullptr);
    if (ok) f.to_pc_kib_s = 1024 / seconds_since(start);
    mgr.close_file(fd);
    settle_disk(local);

    mgr.open_file("/big.bin", 0, 0, fd);
    std::uint8_t chunk[lumo::efs_chunk_size];
    std::uint16_t count = 0;
    start = clock_type::now();
    std::uint32_t offset = 0;
    for (ok = true; ok; offset += count) {
        ok = mgr.read_chunk(fd, chunk, offset, count);
        if (count < sizeof chunk) break;
    }
    if (ok) f.to_pc_requests_kib_s = 1024 / seconds_since(start);
    mgr.close_file(fd);

    mgr.open_file("/up.bin", lumo::efs_open_write_create_truncate, lumo::efs_new_file_mode, fd);
    start = clock_type::now();
    ok = mgr.copy_to_phone((local / "up.bin").c_str(), fd, nullptr);
    if (ok) f.to_phone_kib_s = 1024 / seconds_since(start);
    mgr.close_file(fd);

    std::vector<lumo::efs_dir_entry> entries;
    start = clock_type::now();
    ok = mgr.list_directory("/many", entries);
    f.listing_s = seconds_since(start);
    f.exchanges_s = ok ? (3.0 + entries.size()) / f.listing_s : 0;  // the reads carry the details
    lumo::port_disconnect();
    return f;
}

figures run_minimal(const std::string& port) {
    figures f;
    bench::minimal_client client(port);
    std::vector<std::uint8_t> data;
    auto start = clock_type::now();
    if (client.copy_to_pc("/big.bin", data)) f.to_pc_kib_s = f.to_pc_requests_kib_s = 1024 / seconds_since(start);
    std::vector<std::uint8_t> up = sample(1024 * 1024);
    start = clock_type::now();
    if (client.copy_to_phone("/up2.bin", up)) f.to_phone_kib_s = 1024 / seconds_since(start);
    std::size_t entries = 0;
    start = clock_type::now();
    bool ok = client.list("/many", entries, false);
    f.listing_s = seconds_since(start);
    f.exchanges_s = ok ? (3.0 + entries) / f.listing_s : 0;
    return f;
}

double handshake_ms(const std::string& port) {
    if (!lumo::port_connect(port.c_str())) return -1;
    auto start = clock_type::now();
    bool ok = lumo::efs_mgr::instance()->handshake();
    double ms = 1000 * seconds_since(start);
    lumo::port_disconnect();
    return ok ? ms : -1;
}

// Mean wall time of `lumo-efs --port PORT --no-log df` (start-up, handshake, one request).
double cli_ms(const std::string& port, int runs) {
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        const double seconds = bench::run_tool(port, {"--no-log", "df"});
        if (seconds < 0) return -1;
        total += seconds;
    }
    return 1000 * total / runs;
}

// What a download costs on the PC side alone, the part the minimal client skips by
// keeping the data in memory: median of five runs.
double local_file_ms(const fs::path& local) {
    std::vector<std::uint8_t> piece = sample(64 * 1024);  // downloads reach the disk 64 KiB at a time
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        auto start = clock_type::now();
        const fs::path part = local / "local.part", done = local / "local.bin";
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        bool ok = true;
        for (int i = 0; i < 16 && ok; ++i) ok = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        ok = ok && std::rename(part.c_str(), done.c_str()) == 0;
        if (!ok) return -1;
        runs.push_back(1000 * seconds_since(start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Each figure's median over the runs, or with `best` its best run: the one least
// disturbed by the rest of the machine.
figures summary(std::vector<figures> runs, bool best = false) {
    auto pick = [&](double figures::*field) {
        std::vector<double> values;
        for (const figures& f : runs) values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        if (!best) return values[values.size() / 2];
        return field == &figures::listing_s ? values.front() : values.back();
    };
    return {pick(&figures::to_pc_kib_s), pick(&figures::to_phone_kib_s), pick(&figures::listing_s),
            pick(&figures::exchanges_s), pick(&figures::to_pc_requests_kib_s)};
}

// The median over the pairs of runs of back end / minimal client. The two runs of a
// pair are made one right after the other, so a slow minute of the machine slows
// both and drops out of the ratio.
double paired_ratio(const std::vector<figures>& back_end, const std::vector<figures>& minimal,
                    double figures::*field) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < back_end.size() && i < minimal.size(); ++i)
        if (minimal[i].*field > 0) ratios.push_back(back_end[i].*field / (minimal[i].*field));
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

void row(const char* what, double back_end, double minimal, const char* unit, double paired = -1) {
    std::printf("  %-34s %10.1f %10.1f  %-6s %5.2f", what, back_end, minimal, unit, minimal > 0 ? back_end / minimal : 0.0);
    if (paired >= 0) std::printf("  %6.2f", paired);
    std::printf("\n");
}

// One section of figures: copies, listing, handshake and the tool's start-up at the
// given reply latency and byte rate (0: unlimited).
void measure(lumo::sim::phone_simulator& sim, const fs::path& local, int delay_ms, std::uint64_t rate) {
    sim.set_latency(std::chrono::milliseconds(delay_ms), rate);
    // Scheduling on a small machine makes single runs noisy: take the median of
    // several runs, the two clients taking turns. Who goes first alternates, so
    // that neither always runs in the wake of the other's disk writes.
    const int runs = delay_ms ? 3 : 31;
    std::printf("\nsimulator latency %d ms per reply, byte rate %s (medians of %d runs)\n", delay_ms,
                rate ? "1 MB/s" : "unlimited", runs);
    std::printf("  %-34s %10s %10s  %-6s %5s  %6s\n", "", "back end", "minimal", "unit", "ratio", "paired");
    std::vector<figures> bs, ms;
    for (int i = 0; i < runs; ++i) {
        if (i % 2) ms.push_back(run_minimal(sim.slave_path()));
        bs.push_back(run_back_end(sim.slave_path(), local));
        if (i % 2 == 0) ms.push_back(run_minimal(sim.slave_path()));
    }
    figures b = summary(bs), m = summary(ms);
    row("copy to PC, 1 MiB", b.to_pc_kib_s, m.to_pc_kib_s, "KiB/s", paired_ratio(bs, ms, &figures::to_pc_kib_s));
    row("copy to PC, its read requests only", b.to_pc_requests_kib_s, m.to_pc_requests_kib_s, "KiB/s",
        paired_ratio(bs, ms, &figures::to_pc_requests_kib_s));
    row("copy to phone, 1 MiB", b.to_phone_kib_s, m.to_phone_kib_s, "KiB/s",
        paired_ratio(bs, ms, &figures::to_phone_kib_s));
    row("listing, 200 files", b.listing_s * 1000, m.listing_s * 1000, "ms", paired_ratio(bs, ms, &figures::listing_s));
    row("listing exchanges", b.exchanges_s, m.exchanges_s, "per s", paired_ratio(bs, ms, &figures::exchanges_s));
    figures bb = summary(bs, true), mb = summary(ms, true);
    row("best run: copy to PC", bb.to_pc_kib_s, mb.to_pc_kib_s, "KiB/s");
    row("best run: copy to phone", bb.to_phone_kib_s, mb.to_phone_kib_s, "KiB/s");
    row("best run: listing", bb.listing_s * 1000, mb.listing_s * 1000, "ms");
    std::printf("  %-34s %10.1f %10s  %-6s\n", "handshake", handshake_ms(sim.slave_path()), "", "ms");
    std::printf("  %-34s %10.1f %10s  %-6s\n", "lumo-efs df (start-up too)", cli_ms(sim.slave_path(), 10), "", "ms");
}

// The first two CPUs this process may run on; false when it has only one.
bool two_cpus(int (&cpus)[2]) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus[found++] = cpu;
    return found == 2;
}

void pin_this_thread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
    // Sections to run, by name; all without arguments.
    const std::vector<std::string> asked(argv + 1, argv + argc);
    auto wanted = [&](const char* section) {
        return asked.empty() || std::find(asked.begin(), asked.end(), section) != asked.end();
    };
    for (const std::string& a : asked)
        if (a != "wire" && a != "listings" && a != "log" && a != "window") {
            std::fprintf(stderr, "usage: efs_bench [wire] [listings] [log] [window]\n");
            return 2;
        }

    // The simulated phone keeps its files in memory where it can (/dev/shm), so that
    // its writes do not fill the disk queue that the PC side's downloads flush: a
    // real phone's flash is not the PC's disk.
    std::string phone_base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string root_template = phone_base + "/lumo-bench-phone-XXXXXX";
    char local_template[] = "/tmp/lumo-bench-local-XXXXXX";
    if (!mkdtemp(root_template.data()) || !mkdtemp(local_template)) return 1;
    fs::path root = root_template, local = local_template;
    write_file(root / "big.bin", sample(1024 * 1024));
    write_file(local / "up.bin", sample(1024 * 1024));
    fs::create_directories(root / "many");
    for (int i = 0; i < 200; ++i) write_file(root / "many" / ("file" + std::to_string(i)), sample(100));

    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    lumo::trace_log_set_path("");  // the figures are about the wire, not the disk log
    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    lumo::sim::sim_options options;
    options.root = root.string();
    options.record_requests = false;
    options.total_blocks = 1u << 21;  // 1 GiB: room for the 64 MiB copies
    lumo::sim::phone_simulator sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    if (wanted("wire")) {
        std::printf("\nScheduling left to the machine:\n");
        const std::pair<int, std::uint64_t> latencies[] = {{0, 0}, {2, 0}, {2, 1000000}};
        for (const auto& [delay, rate] : latencies) measure(sim, local, delay, rate);
    }

    bench::make_speed_files(root, local);
    if (wanted("listings")) {
        bench::measure_listings(sim, 0, 5);
        bench::measure_listings(sim, 2, 2);
    }
    if (wanted("log")) bench::measure_trace_log(sim, local, 3);
    if (wanted("window")) bench::measure_window(sim, local, 3);
    sim.stop();

    // A real phone answers from its own processor. With the simulator on one CPU and
    // the clients on another, where the scheduler happens to wake each thread no
    // longer decides the ratio; on a small machine it otherwise moves it by 10-20 %.
    int cpus[2];
    if (wanted("wire") && two_cpus(cpus)) {
        lumo::sim::phone_simulator pinned(options);
        pin_this_thread(cpus[1]);
        const bool started = pinned.start();  // its thread inherits cpus[1]
        pin_this_thread(cpus[0]);
        if (started) {
            std::printf("\nSimulator on CPU %d, clients on CPU %d:\n", cpus[1], cpus[0]);
            measure(pinned, local, 0, 0);
            pinned.stop();
        }
    }

    if (wanted("wire"))
        std::printf("\nlocal file work of a 1 MiB copy to PC (64 KiB writes, fsync, rename): %.1f ms\n",
                    local_file_ms(local));
    fs::remove_all(root);
    fs::remove_all(local);
    return 0;
}
