#include "cli_runner.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim_phone.h"

namespace lumo::test {
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& path) {
    std::vector<std::uint8_t> b = read_local(path);
    return std::string(b.begin(), b.end());
}
}  // namespace

cli_result run_cli(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
                   int timeout_seconds) {
    fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> argv{const_cast<char*>(LUMO_EFS_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMO_EFS_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout_seconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cli_result r{status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err), seconds};
    fs::remove(out);
    fs::remove(err);
    return r;
}

}  // namespace lumo::test
