// Many modules at once, and a module through ser2net, against the phone simulator over
// real pseudo-terminals:
//
//   all      8 simulated modules at 2 ms reply latency: `lumo-efs pull` of a tree from
//            one module alone, next to the same pull from all 8 at once (8 x --port,
//            one worker each), with each worker's peak memory next to the lone run's.
//            (`pull -a` and `backup` come from other work; plain `pull` stands in.)
//   ser2net  `lumo-efs get` of a 4 MiB file through ser2net (the README's
//            configuration) next to the same get on the pty itself, at 0 and 2 ms.
//
// Prints figures; there is no pass or fail. many_modules_bench [all] [ser2net]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_tools.h"
#include "ser2net_server.h"
#include "sim/phone_simulator.h"

namespace fs = std::filesystem;
using bench::clock_type;

namespace {

constexpr int module_count = 8;
constexpr int runs = 3;

struct run_result {
    double seconds = -1;
    long peak_rss_kib = 0;
    std::string out;
};

// Runs lumo-efs with `args` in `cwd`; its standard output is kept (in a file: the JSON of
// eight modules is more than a pipe holds), its standard error dropped.
run_result run_tool(const std::vector<std::string>& args, const fs::path& cwd) {
    const fs::path out_file = cwd / ".bench-out";
    std::vector<std::string> words{LUMO_EFS_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = clock_type::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::FILE* out = std::fopen(out_file.c_str(), "w");
        std::FILE* null = std::fopen("/dev/null", "w");
        if (!out || !null) ::_exit(127);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(null), STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run_result result;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result.seconds = bench::seconds_since(start);
    result.peak_rss_kib = usage.ru_maxrss;
    std::FILE* in = std::fopen(out_file.c_str(), "r");
    char buffer[65536];
    for (std::size_t n; in && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) result.out.append(buffer, n);
    if (in) std::fclose(in);
    fs::remove(out_file);
    return result;
}

// The tree each module holds: 3 folders of 20 files of 8 KiB, and a 64 KiB file.
void fill_tree(const fs::path& root) {
    for (int folder = 0; folder < 3; ++folder) {
        const fs::path dir = root / "efs" / ("dir" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 20; ++file) bench::write_file(dir / ("f" + std::to_string(file) + ".bin"), bench::sample(8192));
    }
    bench::write_file(root / "efs/large.bin", bench::sample(65536));
}

struct phone {
    fs::path root;
    fs::path link;
    std::unique_ptr<lumo::sim::phone_simulator> sim;
};

std::vector<phone> start_phones(const fs::path& work, int count, std::chrono::milliseconds delay) {
    std::vector<phone> phones;
    for (int i = 0; i < count; ++i) {
        phone p;
        p.root = work / ("phone" + std::to_string(i));
        fill_tree(p.root);
        lumo::sim::sim_options options;
        options.root = p.root.string();
        options.record_requests = false;
        p.sim = std::make_unique<lumo::sim::phone_simulator>(options);
        if (!p.sim->start()) throw std::runtime_error("simulator did not start");
        p.sim->set_reply_delay(delay);
        p.link = work / ("m" + std::to_string(i));
        fs::create_symlink(p.sim->slave_path(), p.link);
        phones.push_back(std::move(p));
    }
    return phones;
}

void all_section(const fs::path& work) {
    std::printf("all: %d modules at 2 ms reply latency, pull of 61 files (544 KiB) each\n", module_count);
    std::vector<phone> phones = start_phones(work, module_count, std::chrono::milliseconds(2));
    std::vector<double> alone, together;
    long alone_rss = 0;
    std::vector<long> worker_rss(module_count, 0);
    long parent_rss = 0;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(work / "out");
        const run_result one = run_tool({"-q", "-p", "m0", "pull", "/efs", "out/alone"}, work);
        alone.push_back(one.seconds);
        alone_rss = std::max(alone_rss, one.peak_rss_kib);

        std::vector<std::string> args{"--json"};
        for (int i = 0; i < module_count; ++i) {
            args.push_back("-p");
            args.push_back("m" + std::to_string(i));
        }
        for (const char* word : {"pull", "/efs", "out/{port}"}) args.push_back(word);
        const run_result all = run_tool(args, work);
        together.push_back(all.seconds);
        parent_rss = std::max(parent_rss, all.peak_rss_kib);
        const nlohmann::json results = nlohmann::json::parse(all.out, nullptr, false);
        for (int i = 0; i < module_count && results.is_array() && i < static_cast<int>(results.size()); ++i) {
            if (results[i]["status"] != 0) together.back() = -1;
            worker_rss[i] = std::max(worker_rss[i], results[i]["peak_rss_kib"].get<long>());
        }
    }
    const double one = bench::median(alone), eight = bench::median(together);
    std::printf("  one module alone          %8.2f s   (median of %d)\n", one, runs);
    std::printf("  %d modules at once         %8.2f s   = %.2fx the time of one (goal: at most 1.5x)\n",
                module_count, eight, one > 0 ? eight / one : 0.0);
    std::printf("  peak memory: alone %ld KiB; each worker", alone_rss);
    for (long rss : worker_rss) std::printf(" %ld", rss);
    std::printf(" KiB; the parent %ld KiB\n", parent_rss);
}

void ser2net_section(const fs::path& work) {
    if (const auto why = lumo::test::ser2net_server::unavailable()) {
        std::printf("ser2net: skipped: %s\n", why->c_str());
        return;
    }
    std::printf("ser2net: get of a 4 MiB file, through ser2net and on the pty itself\n");
    std::vector<phone> phones = start_phones(work / "s2n", 1, std::chrono::milliseconds(0));
    phone& p = phones.front();
    bench::write_file(p.root / "efs/big.bin", bench::sample(4 << 20));
    lumo::test::ser2net_server server(p.sim->slave_path());
    if (!server.listening()) {
        std::printf("  ser2net did not start: %s\n", server.said().c_str());
        return;
    }
    for (int delay : {0, 2}) {
        p.sim->set_reply_delay(std::chrono::milliseconds(delay));
        std::vector<double> direct, network;
        for (int run = 0; run < runs; ++run) {
            direct.push_back(run_tool({"-q", "-p", p.link.string(), "get", "/efs/big.bin", "direct.bin"}, work).seconds);
            network.push_back(run_tool({"-q", "-p", server.address(), "get", "/efs/big.bin", "network.bin"}, work).seconds);
        }
        const double d = bench::median(direct), n = bench::median(network);
        std::printf("  %d ms latency: pty %7.2f s, ser2net %7.2f s = %.2fx (goal: at most 1.1x)\n", delay, d, n,
                    d > 0 ? n / d : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sections(argv + 1, argv + argc);
    if (sections.empty()) sections = {"all", "ser2net"};
    std::string pattern = (fs::temp_directory_path() / "lumo-many-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path work = pattern;
    for (const std::string& section : sections) {
        if (section == "all") all_section(work);
        else if (section == "ser2net") ser2net_section(work);
        else std::fprintf(stderr, "unknown section %s (all, ser2net)\n", section.c_str());
    }
    fs::remove_all(work);
    return 0;
}
