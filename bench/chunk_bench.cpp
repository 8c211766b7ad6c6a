// Get and put of a large file through efs_mgr against the simulator at 2 ms reply
// latency and 1 MB/s, on phones that take 8 KiB, cap at 1 KiB or refuse above 1 KiB,
// each with the chunk size learnt and with the plain 1 KiB chunk (--chunk 1024).
// Usage: chunk_bench [MiB] (default 4).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "efs/efs_mgr.h"
#include "sim/phone_simulator.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> sample(std::size_t size) {
    std::vector<char> out(size);
    // The fixed seed gives the same bytes in every run. The shift takes higher bits, since the low
    // bits of such a generator repeat after short periods.
    std::uint32_t x = 12345;
    for (char& c : out) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return out;
}

void write_file(const fs::path& path, const std::vector<char>& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened yields an
    // empty vector, which then differs from any non-empty data.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// One simulated phone and its limits, handed to the simulator before its row is measured; an empty
// optional stands for no such limit.
struct kind {
    const char* name;
    std::optional<std::uint32_t> max_read, max_write, refuse_above;
};

// Seconds for one get and one put with `forced` bytes per request (0: learnt); false
// figures when the bytes differ.
bool measure(lumo::sim::phone_simulator& sim, const fs::path& root, const fs::path& local, std::uint16_t forced,
             const std::vector<char>& data, double& get_s, double& put_s) {
    lumo::efs_mgr& mgr = *lumo::efs_mgr::instance();
    mgr.start_session();
    // The manager is one instance shared by all measurements, so the value is set each time, 0
    // included; otherwise the 1024 of one phone's second run could carry over into the next
    // phone's learnt run.
    mgr.set_forced_chunk(forced);
    using clock = std::chrono::steady_clock;
    std::int32_t fd = -1, size = -1;
    // Both figures cover opening and closing the file as well as the copy; the get also includes
    // the fstat that supplies its size.
    auto t0 = clock::now();
    if (!mgr.open_file("/big.bin", lumo::efs_open_read_only, 0, fd) || !mgr.fstat_file(fd, size)) return false;
    const bool got = mgr.copy_to_pc(fd, (local / "got.bin").c_str(), nullptr, size);
    mgr.close_file(fd);
    get_s = std::chrono::duration<double>(clock::now() - t0).count();
    t0 = clock::now();
    if (!mgr.open_file("/up.bin", lumo::efs_open_write_create_truncate, lumo::efs_new_file_mode, fd)) return false;
    const bool put = mgr.copy_to_phone((local / "up.bin").c_str(), fd, nullptr);
    mgr.close_file(fd);
    put_s = std::chrono::duration<double>(clock::now() - t0).count();
    (void)sim;
    // Compared after both times are taken, so the check adds nothing to them. The upload is read
    // from the folder behind the simulated phone.
    return got && put && read_file(local / "got.bin") == data && read_file(root / "up.bin") == data;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    std::string root_template = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/lumo-chunk-XXXXXX");
    char local_template[] = "/tmp/lumo-chunk-local-XXXXXX";
    // mkdtemp fills in the X's in place, so the paths are built from the templates only
    // afterwards.
    if (!mkdtemp(root_template.data()) || !mkdtemp(local_template)) return 1;
    const fs::path root = root_template, local = local_template;
    const std::vector<char> data = sample(mib << 20);
    write_file(root / "big.bin", data);
    write_file(local / "up.bin", data);

    lumo::trace_log_set_path("");
    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    lumo::sim::sim_options options;
    options.root = root.string();
    options.record_requests = false;
    // Room for the file and its upload beside it: the phone's default size is 32 MiB.
    options.total_blocks = std::max<std::uint32_t>(options.total_blocks,
                                                   static_cast<std::uint32_t>(3 * data.size() / options.block_size));
    lumo::sim::phone_simulator sim(options);
    if (!sim.start() || !lumo::port_connect(sim.slave_path().c_str())) return 1;
    // At this rate 4 MiB (4194304 bytes) needs about 4.2 s for the data alone. With requests sent
    // one at a time, 1 KiB chunks add 4096 replies of 2 ms, about 8.2 s, while 8 KiB chunks add
    // 512, about 1 s; the ratio columns show that difference.
    sim.set_latency(std::chrono::milliseconds(2), 1000000);

    const kind kinds[] = {{"takes 8 KiB", {}, {}, {}}, {"takes 4 KiB", 4096, 4096, {}},
                          {"caps at 1 KiB", 1024, 1024, {}}, {"refuses above 1 KiB", {}, {}, 1024}};
    std::printf("get and put of %zu MiB, 2 ms reply latency, 1 MB/s (seconds; ratio = --chunk 1024 / learnt)\n", mib);
    std::printf("%-22s %9s %9s %7s   %9s %9s %7s  bytes\n", "phone", "get", "get 1K", "ratio", "put", "put 1K", "ratio");
    int status = 0;
    for (const kind& k : kinds) {
        // All three are set for each phone, empty ones too, so that no limit of the previous row
        // stays in force.
        sim.set_read_limit(k.max_read);
        sim.set_write_limit(k.max_write);
        sim.set_refuse_large(k.refuse_above);
        double get = 0, put = 0, get1 = 0, put1 = 0;
        // When the learnt run fails, the 1 KiB run is skipped and its figures stay 0. The row is
        // still printed and the remaining phones are still measured; only the exit status
        // remembers the failure.
        const bool same = measure(sim, root, local, 0, data, get, put) &&
                          measure(sim, root, local, lumo::efs_chunk_size, data, get1, put1);
        if (!same) status = 1;
        std::printf("%-22s %9.2f %9.2f %7.2f   %9.2f %9.2f %7.2f  %s\n", k.name, get, get1, get1 / get, put, put1,
                    put1 / put, same ? "identical" : "DIFFER");
        std::fflush(stdout);
    }
    lumo::port_disconnect();
    sim.stop();
    fs::remove_all(root);
    fs::remove_all(local);
    return status;
}
