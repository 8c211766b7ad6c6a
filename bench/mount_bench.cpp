// Measures a copy of a 1 MiB file from the phone to the PC through a mounted folder
// (cp from `lumo-efs mount`), next to the same copy by `lumo-efs get`, against the
// phone simulator over a real pseudo-terminal, at 0 ms and at 2 ms reply latency.
// `lumo-efs get` is timed with its start-up and handshake; the cp runs on a mount
// that is already up. Prints figures; there is no pass or fail. Needs /dev/fuse.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "sim/phone_simulator.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Every command gets a time limit, so that a broken mount cannot hang the run.
constexpr const char* time_limit = "timeout 120 ";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Wall time of a shell command in milliseconds; -1 when it failed.
double timed_ms(const std::string& command) {
    const auto start = clock_type::now();
    const int status = std::system((time_limit + command + " >/dev/null 2>&1").c_str());
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    return status == 0 ? ms : -1;
}

double median_ms(const std::string& command, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timed_ms(command);
        if (ms < 0) return -1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void row(const char* what, double ms) {
    if (ms < 0) {
        std::printf("  %-44s %10s\n", what, "failed");
        return;
    }
    std::printf("  %-44s %10.1f ms %10.1f KiB/s\n", what, ms, 1024.0 / (ms / 1000.0));
}

void measure(lumo::sim::phone_simulator& sim, const fs::path& local, const fs::path& mountpoint, int delay_ms,
             std::uint64_t rate, int runs) {
    sim.set_latency(std::chrono::milliseconds(delay_ms), rate);
    const std::string port = quoted(sim.slave_path());
    const std::string tool = quoted(LUMO_EFS_PATH);
    std::printf("\nsimulator latency %d ms per reply, byte rate %s (medians of %d runs)\n", delay_ms,
                rate ? std::to_string(rate).c_str() : "unlimited", runs);

    row("lumo-efs get, 1 MiB (start-up too)",
        median_ms(tool + " --port " + port + " --no-log get /big.bin " + quoted((local / "got.bin").string()), runs));

    if (timed_ms(tool + " --port " + port + " --no-log mount " + quoted(mountpoint.string())) < 0) {
        row("cp of 1 MiB through lumo-efs mount", -1);
        return;
    }
    // Each open reads the phone again: the kernel keeps no pages of a mounted file
    // from one open to the next.
    row("cp of 1 MiB through lumo-efs mount",
        median_ms("cp " + quoted((mountpoint / "big.bin").string()) + " " + quoted((local / "cp.bin").string()), runs));
    std::system((std::string(time_limit) + "fusermount3 -u " + quoted(mountpoint.string())).c_str());
    // The port is free again once the serving process has ended.
    std::system("sleep 0.5");
}

}  // namespace

int main() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::printf("skipped: no usable /dev/fuse on this machine\n");
        return 0;
    }
    char root_template[] = "/tmp/lumo-bench-phone-XXXXXX";
    char local_template[] = "/tmp/lumo-bench-local-XXXXXX";
    if (!mkdtemp(root_template) || !mkdtemp(local_template)) return 1;
    const fs::path root = root_template, local = local_template, mountpoint = local / "mnt";
    fs::create_directories(mountpoint);
    std::vector<char> data(1024 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(root / "big.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

    lumo::sim::sim_options options;
    options.root = root.string();
    options.record_requests = false;
    lumo::sim::phone_simulator sim(options);
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    measure(sim, local, mountpoint, 0, 0, 5);
    measure(sim, local, mountpoint, 2, 1000000, 3);
    sim.stop();
    fs::remove_all(root);
    fs::remove_all(local);
    return 0;
}
