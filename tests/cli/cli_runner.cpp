/*
 * Runs the program at LUMO_EFS_PATH as a child process and collects its exit code, its two output
 * streams and the time it took. Each stream goes to a pseudo-terminal or to a file with a fixed
 * name in the working folder, so runs that overlap need different folders. After the fork, one
 * loop watches for the child's end, enforces the timeout, sends the requested signal and empties
 * the terminals.
 */
#include "cli_runner.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "sim_phone.h"

namespace lumo::test {
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::vector<std::uint8_t> b = read_local(path);
    return std::string(b.begin(), b.end());
}

// A pseudo-terminal that one of the child's outputs goes to; the parent keeps reading
// its other side so that the child never waits on a full terminal.
struct terminal_output {
    // -1 means not open. run_cli() closes the slave early and resets it to -1 so that the
    // destructor does not close it again.
    int master = -1, slave = -1;
    std::string text;

    bool open() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        // Raw mode keeps the terminal from altering the output, such as turning a newline into
        // carriage return and newline.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // The wait applies to each poll, not to the whole call: 0 takes only what is already there, 50
    // returns after 50 ms without new output.
    void drain(int wait_ms) {
        char buffer[4096];
        for (;;) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, wait_ms) <= 0) return;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return;  // EIO once the child's side is closed
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ~terminal_output() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

}  // namespace

cli_result run_cli(const std::vector<std::string>& args, const fs::path& cwd, const cli_setup& setup) {
    fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    terminal_output out_terminal, err_terminal;
    if ((setup.stdout_terminal && !out_terminal.open()) || (setup.stderr_terminal && !err_terminal.open()))
        return {-1, "", "openpty failed", 0};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // _exit leaves without flushing the stdio buffers copied from the parent, which would
        // write their contents twice.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int o = setup.stdout_terminal ? out_terminal.slave : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = setup.stderr_terminal ? err_terminal.slave : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // putenv keeps the pointer instead of copying; the strings live in the child's copy of
        // setup until execv.
        for (const std::string& kv : setup.env) putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> argv{const_cast<char*>(LUMO_EFS_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMO_EFS_PATH, argv.data());
        _exit(127);
    }
    // The child has its own copies; ours would keep the terminals open after it ends.
    for (terminal_output* t : {&out_terminal, &err_terminal}) {
        if (t->slave >= 0) ::close(t->slave);
        t->slave = -1;
    }
    int status = 0;
    bool signalled = false;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(setup.timeout_seconds)) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait ends soon and reaps the child; -1 then marks
            // the timeout.
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        // The condition is asked on each round until it first holds, so the signal goes out at
        // most once.
        if (!signalled && setup.when && setup.when()) {
            kill(pid, setup.signal);
            signalled = true;
        }
        if (setup.stdout_terminal) out_terminal.drain(0);
        if (setup.stderr_terminal) err_terminal.drain(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Picks up what the child wrote between the loop's last drain and its end.
    if (setup.stdout_terminal) out_terminal.drain(50);
    if (setup.stderr_terminal) err_terminal.drain(50);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A normal exit with 3 gives 3; a timeout or death by a signal gives -1.
    cli_result r{status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 setup.stdout_terminal ? out_terminal.text : slurp(out),
                 setup.stderr_terminal ? err_terminal.text : slurp(err), seconds};
    fs::remove(out);
    fs::remove(err);
    return r;
}

cli_result run_cli(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
                   int timeout_seconds) {
    cli_setup setup;
    setup.env = env;
    setup.timeout_seconds = timeout_seconds;
    return run_cli(args, cwd, setup);
}

}  // namespace lumo::test
