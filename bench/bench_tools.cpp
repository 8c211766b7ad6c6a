/*
 * Does the timing and child-process work behind the benchmarks' figures. The runner lays out
 * arguments and environment, forks, waits for that one child and turns its exit status into a wall
 * time or -1. The small helpers make predictable test data, write it out and reduce repeated runs
 * to one number. The tool's path comes from LUMO_EFS_PATH at build time; without it the runner
 * only reports failure.
 */
#include "bench_tools.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace bench {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::vector<std::uint8_t> sample(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // The cast keeps the low eight bits; as 31 is odd, all 256 values appear before the pattern
    // repeats: 7, 38, 69 and so on.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return data;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

void settle_disk(const std::filesystem::path& local) {
    int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double run_tool(const std::string& port, const std::vector<std::string>& args, const std::vector<std::string>& env,
                std::string* out, long* peak_kib) {
#ifdef LUMO_EFS_PATH
    // Everything the child needs is made here: after fork it only redirects and execs.
    std::vector<std::string> argv_text = {LUMO_EFS_PATH, "--port", port};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, so it must be complete before this loop and stay
    // untouched until execve.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    char out_name[] = "/tmp/lumo-bench-out-XXXXXX";
    const int out_fd = out ? ::mkstemp(out_name) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out_fd < 0 || null_fd < 0) return -1;

    std::fflush(stdout);  // the child must not inherit (and repeat) buffered output
    const auto start = clock_type::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would keep the largest peak of
    // earlier runs too.
    if (pid > 0) ::wait4(pid, &status, 0, &usage);
    if (peak_kib) *peak_kib = usage.ru_maxrss;
    const double seconds = seconds_since(start);
    ::close(out_fd);
    ::close(null_fd);
    if (out) {
        // Opened again by name to read from the start: out_fd shares its offset with the child,
        // whose writes moved it on.
        std::ifstream in(out_name, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ::unlink(out_name);
    }
    // A failed fork leaves status at 0, which reads as a normal exit, so pid is checked first. A
    // failed execve arrives here as status 127.
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds;
#else
    (void)port;
    (void)args;
    (void)env;
    (void)out;
    (void)peak_kib;
    return -1;
#endif
}

}  // namespace bench
