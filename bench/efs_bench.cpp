// Measures transfers and listing against the phone simulator over a real
// pseudo-terminal: copy to the PC and to the phone of a 1 MiB file, and the listing of
// a directory of 200 files. Prints figures; there is no pass or fail.
//
//   efs_bench [--delay MS] [--rate BYTES_PER_S]   (the simulator's latency model)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "efs/efs_mgr.h"
#include "sim/phone_simulator.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void write_file(const fs::path& path, std::size_t size) {
    std::vector<char> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
    long delay_ms = 0, rate = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--delay")) delay_ms = std::atol(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rate")) rate = std::atol(argv[i + 1]);
    }

    char root_template[] = "/tmp/lumo-bench-phone-XXXXXX";
    char local_template[] = "/tmp/lumo-bench-local-XXXXXX";
    if (!mkdtemp(root_template) || !mkdtemp(local_template)) return 1;
    fs::path root = root_template, local = local_template;
    constexpr std::size_t file_size = 1024 * 1024;
    write_file(root / "big.bin", file_size);
    write_file(local / "up.bin", file_size);
    fs::create_directories(root / "many");
    for (int i = 0; i < 200; ++i) write_file(root / "many" / ("file" + std::to_string(i)), 100);

    lumo::trace_log_set_path("");  // the figures are about the wire, not the disk log
    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    lumo::sim::sim_options options;
    options.root = root.string();
    options.record_requests = false;
    lumo::sim::phone_simulator sim(options);
    sim.set_latency(std::chrono::milliseconds(delay_ms), static_cast<std::uint64_t>(rate));
    if (!sim.start() || !lumo::port_connect(sim.slave_path().c_str())) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    lumo::efs_mgr& mgr = *lumo::efs_mgr::instance();

    std::printf("simulator latency: %ld ms per reply, %ld B/s (0 = unlimited)\n", delay_ms, rate);

    auto start = clock_type::now();
    bool handshake = mgr.handshake();
    std::printf("handshake: %s in %.1f ms\n", handshake ? "ok" : "FAILED", 1000 * seconds_since(start));

    std::int32_t fd = -1;
    mgr.open_file("/big.bin", 0, 0, fd);
    start = clock_type::now();
    bool ok = mgr.copy_to_pc(fd, (local / "down.bin").c_str(), nullptr);
    double t = seconds_since(start);
    mgr.close_file(fd);
    std::printf("copy to PC, 1 MiB: %s, %.2f s, %.0f KiB/s\n", ok ? "ok" : "FAILED", t, 1024 / t);

    mgr.open_file("/up.bin", 0x241, 0666, fd);
    start = clock_type::now();
    ok = mgr.copy_to_phone((local / "up.bin").c_str(), fd, nullptr);
    t = seconds_since(start);
    mgr.close_file(fd);
    std::printf("copy to phone, 1 MiB: %s, %.2f s, %.0f KiB/s\n", ok ? "ok" : "FAILED", t, 1024 / t);

    std::vector<lumo::efs_dir_entry> entries;
    start = clock_type::now();
    ok = mgr.list_directory("/many", entries);
    t = seconds_since(start);
    // open, one read and one stat per file, the final read, close
    std::size_t exchanges = 3 + 2 * entries.size();
    std::printf("listing of 200 files: %s, %zu entries, %.2f s, %.0f exchanges/s\n", ok ? "ok" : "FAILED",
                entries.size(), t, exchanges / t);

    lumo::port_disconnect();
    sim.stop();
    fs::remove_all(root);
    fs::remove_all(local);
    return 0;
}
