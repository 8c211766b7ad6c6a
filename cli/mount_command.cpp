#include "cli/mount_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mount/fuse_mount.h"
#include "mount/phone_fs.h"
#include "transport/trace_log.h"

namespace lumo::cli {
namespace {

namespace fs = std::filesystem;

const char* const mount_synopsis =
    "mount [-f] [--read-only] [--attr-timeout SECONDS] [--dir-timeout SECONDS] MOUNTPOINT";

const char* const mount_help =
    "usage: lumo-efs [--port PORT | --simulate[=DIR]] mount [OPTIONS] MOUNTPOINT\n"
    "\n"
    "Mounts the phone's file system on the folder MOUNTPOINT, so that cp, rsync, diff and\n"
    "editors work on it. The command returns once the folder is mounted; unmount it with\n"
    "fusermount3 -u MOUNTPOINT.\n"
    "\n"
    "  -f, --foreground        stay in the foreground (Ctrl-C unmounts)\n"
    "  --read-only             refuse every change (Read-only file system)\n"
    "  --attr-timeout SECONDS  how long an entry's attributes are kept (default 1)\n"
    "  --dir-timeout SECONDS   how long a directory listing is kept (default 1)\n"
    "\n"
    "chmod is accepted but changes nothing; times, links, special files and extended\n"
    "attributes are not supported. Replace critical files with lumo-efs put.\n";

// The longest cache time-out taken: an hour.
constexpr double longest_timeout_s = 3600;

[[noreturn]] void usage(const std::string& message) {
    throw command_error(exit_usage, message + "\nusage: lumo-efs " + mount_synopsis);
}

std::chrono::duration<double> parse_timeout(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > longest_timeout_s)
        usage(option + " needs a number of seconds from 0 to 3600, not \"" + text + "\"");
    return std::chrono::duration<double>(seconds);
}

// The mount point as an absolute path without links: the serving process leaves the
// current folder, and the unmount at its end must still find it.
std::string checked_mountpoint(const std::string& given) {
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) throw command_error(exit_failed, "cannot mount on " + given + ": " + std::strerror(errno));
    std::string path = resolved;
    std::free(resolved);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw command_error(exit_failed, "cannot mount on " + given + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw command_error(exit_failed, "cannot mount on " + given + ": " + std::strerror(ENOTDIR));
    return path;
}

// Mounts and serves in this process; `mounted` runs once the folder is mounted.
int serve(const mount_request& request, const phone_runner& with_phone, const std::function<void()>& mounted) {
    return with_phone([&](session& s) {
        // A phone that gives no valid reply is not mounted: every access would fail.
        efs_stat_info root;
        if (!s.mgr().stat_path("/", root)) {
            const efs_mgr::failure why = s.mgr().last_failure();
            if (why == efs_mgr::failure::no_reply || why == efs_mgr::failure::bad_reply) s.fail("/");
        }
        mount::phone_fs::settings settings;
        settings.read_only = request.read_only;
        settings.cache.attributes =
            std::chrono::duration_cast<mount::metadata_cache::clock::duration>(request.attribute_timeout);
        settings.cache.directories =
            std::chrono::duration_cast<mount::metadata_cache::clock::duration>(request.directory_timeout);
        settings.who = {::getuid(), ::getgid()};
        mount::phone_fs files(s.mgr(), settings);

        mount::mount_point where;
        where.path = request.mountpoint;
        where.source = "lumo-efs:" + s.port();
        where.read_only = request.read_only;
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

mount_request parse_mount_arguments(const arguments& args) {
    mount_request request;
    bool have_mountpoint = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& option) -> std::string {
            if (a.size() > option.size() && a.compare(0, option.size() + 1, option + "=") == 0)
                return a.substr(option.size() + 1);
            if (++i >= args.size()) usage(option + " needs a value");
            return args[i];
        };
        auto is_option = [&](const std::string& option) {
            return a == option || a.compare(0, option.size() + 1, option + "=") == 0;
        };
        if (a == "-f" || a == "--foreground") {
            request.foreground = true;
        } else if (a == "--read-only") {
            request.read_only = true;
        } else if (is_option("--attr-timeout")) {
            request.attribute_timeout = parse_timeout("--attr-timeout", value("--attr-timeout"));
        } else if (is_option("--dir-timeout")) {
            request.directory_timeout = parse_timeout("--dir-timeout", value("--dir-timeout"));
        } else if (a.size() > 1 && a[0] == '-') {
            usage("unknown option " + a);
        } else if (have_mountpoint) {
            usage("one mount point only");
        } else {
            request.mountpoint = a;
            have_mountpoint = true;
        }
    }
    if (!have_mountpoint) usage("a mount point is needed");
    return request;
}

int command_mount(const arguments& args, const phone_runner& with_phone) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            std::fputs(mount_help, stdout);
            return exit_ok;
        }
    }
    mount_request request = parse_mount_arguments(args);
    request.mountpoint = checked_mountpoint(request.mountpoint);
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
