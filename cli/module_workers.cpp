/*
 * Runs one child process per argument list and gathers output, exit status, duration and peak
 * memory in a single loop. run_workers blocks SIGINT, SIGTERM and SIGCHLD, forks the children,
 * then alternates between checking on them and sleeping in ppoll(), which lets those signals in.
 * Pipe data goes through drain into the worker's output_lines and on to the caller's callback,
 * while reap collects an ended child without waiting. A worker is finished once both its pipes are
 * closed and its process is reaped, in either order.
 */
#include "cli/module_workers.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/interrupt.h"
#include "cli/output_lines.h"

extern char** environ;

namespace lumo::cli {
namespace {

using clock = std::chrono::steady_clock;

// What a worker's start needs, made before the fork: the child may only make
// async-signal-safe calls until it runs the program.
struct exec_plan {
    // argv and envp point into the strings of words and environment. Those must stay alive and
    // unchanged until the exec, and a copied plan would still point into the one it came from.
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
};

exec_plan plan_for(const std::vector<std::string>& arguments) {
    exec_plan plan;
    plan.words.push_back("lumo-efs");
    plan.words.insert(plan.words.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after the last push_back: a growing vector moves its strings and
    // would leave them dangling.
    for (std::string& word : plan.words) plan.argv.push_back(word.data());
    plan.argv.push_back(nullptr);
    // An inherited marker is left out before the new one is added, so the variable appears once.
    // The "=" keeps a longer name with the same beginning from matching.
    const std::string marker = std::string(worker_variable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, marker.c_str(), marker.size()) != 0) plan.environment.push_back(*entry);
    plan.environment.push_back(marker + "1");
    for (std::string& entry : plan.environment) plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    return plan;
}

// A stream is -1 before its start and after its end. A worker that failed to start keeps both at
// -1 and running false, so the main loop passes over it.
struct worker {
    pid_t pid = -1;
    int streams[2] = {-1, -1};  // the read ends of its standard output and error
    output_lines lines[2];
    clock::time_point started;
    bool running = false;
    worker_end end;
};

void write_all_or_nothing(int fd, const char* text) {
    const std::size_t length = std::strlen(text);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, text + done, length - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

// In the child, between fork and exec.
[[noreturn]] void become_worker(const exec_plan& plan, int out, int err, const sigset_t& mask, pid_t parent) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);  // the parent died before the line above
    ::signal(SIGCHLD, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    // In a process group of its own the worker is not in the terminal's foreground, and reading
    // from the terminal would stop it. From /dev/null it reads an end of file.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve("/proc/self/exe", plan.argv.data(), plan.envp.data());
    write_all_or_nothing(STDERR_FILENO, "lumo-efs: cannot start a worker: ");
    write_all_or_nothing(STDERR_FILENO, std::strerror(errno));
    write_all_or_nothing(STDERR_FILENO, "\n");
    ::_exit(1);
}

// Starts one worker; false (with `why`) when no process could be made.
bool start(worker& w, const exec_plan& plan, const sigset_t& mask, std::string& why) {
    int out[2], err[2];
    // Close-on-exec keeps a worker's program from inheriting the read ends of workers started
    // before it. dup2() clears the flag on its copies, so the worker's standard output and error
    // stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // Taken before the fork, so that the child can compare it with getppid() and notice a parent
    // that is already gone.
    const pid_t parent = ::getpid();
    w.started = clock::now();
    const pid_t pid = ::fork();
    // become_worker does not return, so the rest is the parent's. It must close its write ends:
    // while it held one, read() would never report the end of that stream.
    if (pid == 0) become_worker(plan, out[1], err[1], mask, parent);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        why = std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    w.pid = pid;
    w.running = true;
    w.streams[0] = out[0];
    w.streams[1] = err[0];
    // drain reads until EAGAIN; with a blocking pipe, one quiet worker would hold up all the
    // others.
    for (int fd : w.streams) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Empty, but needed: SIGCHLD is ignored by default and would not wake ppoll(), while any handler
// makes it return with EINTR.
extern "C" void on_child_ended(int) {}

// Reads what is waiting on one stream; closes it at its end.
void drain(worker& w, std::size_t index, int which, const worker_line& line) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(w.streams[which], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        const auto stream = which == 0 ? worker_stream::output : worker_stream::errors;
        // A read error ends the stream just as an end of file does. The -1 set below takes it out
        // of the next poll.
        if (n <= 0) {
            for (const std::string& text : w.lines[which].finish()) line(index, stream, text);
            ::close(w.streams[which]);
            w.streams[which] = -1;
            return;
        }
        for (const std::string& text : w.lines[which].add(buffer, static_cast<std::size_t>(n)))
            line(index, stream, text);
    }
}

void reap(worker& w) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(w.pid, &status, WNOHANG, &usage);
    // With WNOHANG the result is 0 while the child still runs, and nothing is recorded yet.
    if (done != w.pid) return;
    w.running = false;
    w.end.seconds = std::chrono::duration<double>(clock::now() - w.started).count();
    w.end.peak_rss_kib = usage.ru_maxrss;
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
    w.end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<worker_end> run_workers(const std::vector<std::vector<std::string>>& arguments, const worker_line& line) {
    catch_interrupts();
    struct sigaction ended {};
    ended.sa_handler = on_child_ended;
    sigemptyset(&ended.sa_mask);
    ended.sa_flags = SA_NOCLDSTOP;
    struct sigaction previous_chld {};
    ::sigaction(SIGCHLD, &ended, &previous_chld);

    // The signals that end a wait arrive only inside ppoll(), so none is missed
    // between a look at the flags and the wait.
    sigset_t waited, original;
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &waited, &original);
    // Taken out one by one, because the caller may already have had them blocked and ppoll() would
    // then sleep through them.
    sigset_t during_wait = original;
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGCHLD);

    std::fflush(nullptr);  // nothing buffered here may be written twice
    std::vector<worker> workers(arguments.size());
    for (std::size_t i = 0; i < workers.size(); ++i) {
        const exec_plan plan = plan_for(arguments[i]);
        std::string why;
        // The child gets the original mask, since blocked signals stay blocked across exec and the
        // worker would not react to SIGTERM.
        if (start(workers[i], plan, original, why)) continue;
        line(i, worker_stream::errors, "lumo-efs: cannot start a worker: " + why);
        workers[i].end.status = 1;
    }

    bool passed_on = false;
    for (;;) {
        if (interrupting_signal() && !passed_on) {
            passed_on = true;
            // A worker marked running has not been reaped, so its pid cannot belong to another
            // process yet.
            for (const worker& w : workers)
                if (w.running) ::kill(w.pid, interrupting_signal());
        }
        std::vector<pollfd> watched;
        // owner[k] tells whose stream watched[k] is; the two must be filled in step.
        std::vector<std::pair<std::size_t, int>> owner;
        bool any_running = false;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            worker& w = workers[i];
            if (w.running) reap(w);
            any_running |= w.running;
            for (int which = 0; which < 2; ++which) {
                if (w.streams[which] < 0) continue;
                watched.push_back({w.streams[which], POLLIN, 0});
                owner.emplace_back(i, which);
            }
        }
        // Both are needed: a worker can close its pipes before it exits, or exit with output still
        // unread. With no stream left, ppoll() just waits for SIGCHLD.
        if (watched.empty() && !any_running) break;
        const int ready = ::ppoll(watched.data(), watched.size(), nullptr, &during_wait);
        if (ready <= 0) continue;  // a signal: looked at above
        for (std::size_t k = 0; k < watched.size(); ++k) {
            // Any event counts, not just POLLIN: a closed, empty pipe reports POLLHUP alone, and
            // only drain's read closes it here.
            if (watched[k].revents != 0) drain(workers[owner[k].first], owner[k].first, owner[k].second, line);
        }
    }

    ::sigprocmask(SIG_SETMASK, &original, nullptr);
    ::sigaction(SIGCHLD, &previous_chld, nullptr);
    std::vector<worker_end> ends;
    for (const worker& w : workers) ends.push_back(w.end);
    return ends;
}

}  // namespace lumo::cli
