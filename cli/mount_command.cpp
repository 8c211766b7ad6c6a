#include "cli/mount_command.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/terminal_text.h"
#include "mount/fuse_mount.h"
#include "mount/link_keeper.h"
#include "mount/phone_fs.h"
#include "transport/trace_log.h"

namespace lumo::cli {
namespace {

namespace fs = std::filesystem;

struct mount_request {
    std::string mountpoint;
    bool foreground = false;
    bool read_only = false;
    bool allow_other = false;
    // How long attributes and directory listings are taken as still true.
    std::chrono::duration<double> attribute_timeout{1.0};
    std::chrono::duration<double> directory_timeout{1.0};
};

// The mount point as an absolute path without links: the serving process leaves the
// current folder, and the unmount at its end must still find it.
std::string checked_mountpoint(const std::string& given) {
    const auto refused = [&given](int error_number) {
        return command_error(exit_failed, "cannot mount on " + printable(given) + ": " + std::strerror(error_number));
    };
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) throw refused(errno);
    std::string path = resolved;
    std::free(resolved);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw refused(errno);
    if (!S_ISDIR(st.st_mode)) throw refused(ENOTDIR);
    return path;
}

// Mounts and serves in this process; `mounted` runs once the folder is mounted.
int serve(const mount_request& request, const phone_runner& with_phone, const std::function<void()>& mounted) {
    return with_phone([&](session& s) {
        // A phone that gives no valid reply is not mounted: every access would fail.
        efs_stat_info root;
        if (!s.mgr().stat_path("/", root)) {
            if (s.mgr().last_outcome().phone_gone()) s.fail("/");
        }
        mount::phone_fs::settings settings;
        settings.read_only = request.read_only;
        settings.cache.attributes =
            std::chrono::duration_cast<mount::metadata_cache::clock::duration>(request.attribute_timeout);
        settings.cache.directories =
            std::chrono::duration_cast<mount::metadata_cache::clock::duration>(request.directory_timeout);
        settings.who = {::getuid(), ::getgid()};
        // A module that resets comes back under the same identity, perhaps on another
        // tty: the mount finds it again instead of failing until it is remounted.
        mount::link_keeper keeper(s.mgr(), s.resolved().identity, host_roots::live());
        settings.check_link = [&keeper] { return keeper.check(); };
        settings.warn = [](const std::string& what) {
            std::fprintf(stderr, "lumo-efs: warning: %s\n", printable(what).c_str());
            LUMO_LOG(log_warning, "%s", what.c_str());
        };
        mount::phone_fs files(s.mgr(), settings);

        mount::mount_point where;
        where.path = request.mountpoint;
        where.source = "lumo-efs:" + s.port();
        where.read_only = request.read_only;
        where.allow_other = request.allow_other;
        where.attribute_timeout = request.attribute_timeout;
        std::string error;
        if (!mount::serve_mount(files, where, mounted, error)) throw command_error(exit_failed, error);
        return static_cast<int>(exit_ok);
    });
}

// Leaves the caller's terminal and folder once the mount is ready, and tells the
// waiting parent so through `ready`.
void become_background(int ready) {
    ::setsid();
    if (::chdir("/") != 0) {
        // Only the current folder stays busy; the mount works all the same.
    }
    const char byte = 1;
    while (::write(ready, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) ::close(null);
    }
}

// The parent's side: waits until the child has mounted (exit 0) or has ended (its
// status: it has said why on standard error).
int wait_for_mount(pid_t child, int ready) {
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(ready, &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready);
    if (got == 1) return exit_ok;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != exit_ok ? WEXITSTATUS(status) : static_cast<int>(exit_failed);
}

}  // namespace

int command_mount(const command_line& line, const phone_runner& with_phone) {
    if (line.operands.size() != 1) throw command_error(exit_usage, "mount needs one mount point");
    mount_request request;
    request.mountpoint = checked_mountpoint(line.operands.front());
    request.foreground = line.foreground;
    request.read_only = line.read_only;
    request.allow_other = line.allow_other;
    request.attribute_timeout = std::chrono::duration<double>(line.attribute_timeout_s);
    request.directory_timeout = std::chrono::duration<double>(line.directory_timeout_s);
    // The trace log is opened later, by the serving process, from wherever it is then.
    if (const std::string log = trace_log_path(); !log.empty()) trace_log_set_path(fs::absolute(log).string());

    if (request.foreground) {
        return serve(request, with_phone, [&] {
            std::fprintf(stderr, "lumo-efs: the phone is mounted on %s; Ctrl-C or fusermount3 -u %s unmounts it\n",
                         request.mountpoint.c_str(), request.mountpoint.c_str());
        });
    }

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw command_error(exit_failed, std::string("cannot start: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw command_error(exit_failed, std::string("cannot start: ") + std::strerror(errno));
    if (child > 0) {
        ::close(ready[1]);
        return wait_for_mount(child, ready[0]);
    }
    ::close(ready[0]);
    return serve(request, with_phone, [&] { become_background(ready[1]); });
}

}  // namespace lumo::cli
