/*
 * Starts a program with fork and exec, its standard output and error going to two in-memory files
 * rather than pipes, so that a child that writes much does not block on a reader and the text can
 * be read at any time. wait() polls, kill() sends SIGKILL and reaps, and both store the result in
 * status_. Once that is set, wait(), signal() and kill() leave the pid alone, as the system may
 * have given it to another process. run_program() joins the steps: start, wait, kill if need be,
 * collect the output.
 */
#include "child_process.h"

#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumo::test {
namespace {

// Reads at its own offset with pread: the child's descriptor shares this file's position, so a
// plain read would move the place where the child writes next.
std::string contents(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

int status_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

running_program::running_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                                 const std::vector<std::string>& env) {
    // The close-on-exec flag drops these descriptors at the exec; the copies that dup2 makes do
    // not carry the flag and stay open.
    out_ = ::memfd_create("stdout", MFD_CLOEXEC);
    err_ = ::memfd_create("stderr", MFD_CLOEXEC);
    if (out_ < 0 || err_ < 0 || argv.empty()) throw std::runtime_error("cannot start " + argv.at(0));

    // Everything the child needs is made before the fork: the test has threads, and
    // the child may only call what is safe after a fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    // The comparison takes in the '=': for "PATH=/x" it covers five characters, so PATH is
    // replaced but PATHEXT stays.
    auto replaced = [&](const char* entry) {
        for (const std::string& e : env) {
            const std::size_t name_end = e.find('=');
            if (name_end != std::string::npos && std::strncmp(entry, e.c_str(), name_end + 1) == 0) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) environment.push_back(*e);
    for (const std::string& e : env) environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);
    const std::string folder = cwd.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        // A failed chdir or exec shows up as exit status 127, not as an exception. _exit skips the
        // exit handlers and stream buffers copied from the test.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(out_, STDOUT_FILENO);
        ::dup2(err_, STDERR_FILENO);
        // A program that reads its input gets end of file at once instead of waiting on the test's
        // terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execvpe(args[0], args.data(), environment.data());
        ::_exit(127);
    }
}

running_program::~running_program() {
    kill();
    ::close(out_);
    ::close(err_);
}

std::optional<int> running_program::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int wait_status = 0;
        const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
        if (done == pid_) {
            status_ = status_of(wait_status);
            return status_;
        }
        if (done < 0 && errno != EINTR) {
            status_ = -1;  // not ours any more: nothing to wait for
            return status_;
        }
        // Checked after waitpid, so a timeout of zero still looks once; running() relies on that.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void running_program::signal(int number) {
    if (!status_) ::kill(pid_, number);
}

int running_program::kill() {
    if (status_) return *status_;
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status_ = status_of(wait_status);
    return *status_;
}

std::string running_program::out() const { return contents(out_); }
std::string running_program::err() const { return contents(err_); }

program_result run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::vector<std::string>& env, int timeout_seconds) {
    const auto start = std::chrono::steady_clock::now();
    running_program program(argv, cwd, env);
    std::optional<int> status = program.wait(std::chrono::seconds(timeout_seconds));
    // After a timeout the status is -1 whatever kill() returns, even if the program ended by
    // itself just before the signal.
    const int final_status = status ? *status : (program.kill(), -1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {final_status, program.out(), program.err(), seconds};
}

}  // namespace lumo::test
