// Backup, diff and restore of a tree of many small files at 2 ms reply latency and
// 1 MB/s, next to pull -a of the same tree: the backup should take about what the pull
// takes, a diff of an unchanged tree about what the backup takes, and a restore after
// two files changed about the diff plus those two files. Then the peak memory of
// backups of a small and a large tree, which should not grow with the archive.
// Usage: backup_bench [FILES] (default 3000).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "sim/phone_simulator.h"

namespace fs = std::filesystem;

namespace {

// `files` files of 512 bytes to 4 KiB, twenty to a folder, in folders two deep.
void lay_out(const fs::path& root, std::size_t files, std::size_t size_factor = 1) {
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path folder = root / "efs" / ("d" + std::to_string(i / 400)) / ("s" + std::to_string(i / 20));
        fs::create_directories(folder);
        bench::write_file(folder / ("f" + std::to_string(i)), bench::sample((512 + (i * 997) % 3584) * size_factor));
    }
}

std::string temporary_folder(const char* what) {
    std::string name = (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/lumo-" +
                       what + "-XXXXXX";
    return ::mkdtemp(name.data()) ? name : std::string();
}

void line(const char* what, double seconds, double against, const char* against_what) {
    if (seconds < 0) {
        std::printf("  %-34s failed\n", what);
        return;
    }
    std::printf("  %-34s %8.2f s", what, seconds);
    if (against > 0) std::printf("   %.2fx %s", seconds / against, against_what);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    const fs::path root = temporary_folder("backup-phone"), local = temporary_folder("backup-pc");
    if (root.empty() || local.empty()) return 1;
    lay_out(root, files);

    lumo::sim::sim_options options;
    options.root = root.string();
    options.record_requests = false;
    lumo::sim::phone_simulator sim(options);
    if (!sim.start()) return 1;
    sim.set_latency(std::chrono::milliseconds(2), 1000000);
    const std::string port = sim.slave_path();

    std::printf("backup, diff and restore of %zu files at 2 ms latency, 1 MB/s\n", files);
    const std::string archive = (local / "phone.tar").string();
    const double pull = bench::run_tool(port, {"-q", "pull", "-a", "/", (local / "pulled").string()});
    const double backup = bench::run_tool(port, {"-q", "backup", "/", archive});
    const double diff = bench::run_tool(port, {"-q", "diff", archive});
    bench::write_file(root / "efs/d0/s0/f0", bench::sample(600));
    bench::write_file(root / "efs/d0/s0/f1", bench::sample(700));
    const double restore = bench::run_tool(port, {"-q", "restore", archive});
    const double after = bench::run_tool(port, {"-q", "diff", archive});
    line("pull -a", pull, 0, "");
    line("backup", backup, pull, "of pull -a");
    line("diff, unchanged", diff, backup, "of backup");
    line("restore, two files changed", restore, diff, "of diff");
    line("diff after the restore", after, diff, "of diff");

    // Memory: a tree of the same count of files, sixteen times the bytes.
    sim.set_latency(std::chrono::milliseconds(0), 0);
    long small_kib = 0, large_kib = 0;
    const fs::path large_root = temporary_folder("backup-large");
    lay_out(large_root, std::min<std::size_t>(files, 500), 16);
    lumo::sim::sim_options large_options = options;
    large_options.root = large_root.string();
    lumo::sim::phone_simulator large(large_options);
    if (!large.start()) return 1;
    fs::remove_all(local / "small.tar");
    bench::run_tool(port, {"-q", "backup", "/efs/d0", (local / "small.tar").string()}, {}, nullptr, &small_kib);
    bench::run_tool(large.slave_path(), {"-q", "backup", "/", (local / "large.tar").string()}, {}, nullptr,
                    &large_kib);
    std::printf("  peak memory: backup of %ju bytes %ld KiB, of %ju bytes %ld KiB\n",
                static_cast<std::uintmax_t>(fs::file_size(local / "small.tar")), small_kib,
                static_cast<std::uintmax_t>(fs::file_size(local / "large.tar")), large_kib);
    fs::remove_all(root);
    fs::remove_all(large_root);
    fs::remove_all(local);
    return 0;
}
