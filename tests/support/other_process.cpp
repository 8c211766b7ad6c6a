/*
 * Forks children that act as another program or user on the machine and report to the test through
 * a pipe. The port holder's child sends one byte after trying to open and lock the device, then
 * sleeps until the destructor kills it. The unprivileged child sends back the string its work
 * returned, and its exit status decides whether that counts. In both cases the parent closes its
 * own write end before it reads, or it would not see end of file when the child dies.
 */
#include "other_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {

namespace {

bool read_all(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

port_holding_process::port_holding_process(const std::string& device_path, const std::string& name) {
    int ready[2];
    // On failure pid_ stays -1 and holding_ false, and the destructor has nothing to kill.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const char* path = device_path.c_str();
    const char* comm = name.c_str();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only system calls from here on: the test program may have other threads.
        ::close(ready[0]);
        ::prctl(PR_SET_NAME, comm, 0, 0, 0);
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        // LOCK_NB makes a lock held elsewhere fail at once, so the parent gets its '0' without a
        // wait.
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        [[maybe_unused]] ssize_t ignored = ::write(ready[1], &answer, 1);
        ::close(ready[1]);
        // Staying alive keeps the descriptor open, and with it the lock.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // Stays '0' when the child dies before it answers, since the read then returns 0 and stores
    // nothing.
    char answer = '0';
    if (pid_ > 0) {
        while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(ready[0]);
    holding_ = answer == '1';
}

port_holding_process::~port_holding_process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::string> run_unprivileged(const std::function<std::string()>& work) {
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(result[0]);
        ::close(result[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(result[0]);
        if (::geteuid() == 0) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0)
                ::_exit(1);
        }
        write_all(result[1], work());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string text;
    // Read before waitpid: a result larger than the pipe's buffer would block the child in write
    // while the parent waited for its exit.
    const bool read = read_all(result[0], text);
    ::close(result[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status matters too, because a child that died midway may have sent part of its
    // text.
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::string forbid_to_unprivileged(const std::string& device_path) {
    if (::geteuid() == 0) {
        const group* dialout = ::getgrnam("dialout");
        const gid_t gid = dialout ? dialout->gr_gid : 20;
        EXPECT_EQ(::chown(device_path.c_str(), 0, gid), 0);
        EXPECT_EQ(::chmod(device_path.c_str(), 0660), 0);
        return dialout ? "dialout" : "20";
    }
    // Without root, mode 0 shuts out the device's owner as well, which is the user the child still
    // runs as.
    EXPECT_EQ(::chmod(device_path.c_str(), 0), 0);
    return "";
}

}  // namespace lumo::test
