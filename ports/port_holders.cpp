/*
 * Finds the processes that have a character device open by walking the numeric folders of a proc
 * tree and comparing device numbers. find_port_holders takes the device's number once, then passes
 * each process folder to check_descriptors, which stops at the first match; the outcome decides
 * whether the process is listed as a holder, noted as unreadable or dropped. One deadline is
 * tested between processes and again between descriptors, so a process with thousands of open
 * files cannot keep the scan going long after it. Both lists are sorted by pid at the end, because
 * readdir promises no order.
 */
#include "ports/port_holders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

constexpr std::size_t comm_read_limit = 256;
constexpr std::size_t process_name_limit = 64;

// Closes a folder stream when it goes.
struct folder {
    // Null when opendir failed; users test it before the first readdir.
    DIR* stream;
    explicit folder(const std::string& path) : stream(::opendir(path.c_str())) {}
    ~folder() {
        if (stream) ::closedir(stream);
    }
    // A copy would close the same stream a second time.
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
};

std::optional<int> pid_of(std::string_view name) {
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow:
    // "812" goes 8, 81, 812. Names such as "self" or "net" fail the digit test.
    if (name.empty() || name.size() > 9) return std::nullopt;
    int pid = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
}

// Up to `limit` bytes of a regular file; nothing for anything else (a FIFO in a
// fixture tree must not block the scan).
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The file type is then checked on the open descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> contents;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string text(limit, '\0');
        const ssize_t got = ::read(fd, text.data(), limit);
        if (got >= 0) {
            text.resize(static_cast<std::size_t>(got));
            contents = std::move(text);
        }
    }
    ::close(fd);
    return contents;
}

// A process that ended before its comm was read gives an empty text here, which comes back as "?".
std::string command_of(const std::string& process_folder) {
    return process_name_from_comm(read_small_file(process_folder + "/comm", comm_read_limit).value_or(""));
}

// Whether one descriptor entry refers to the device. Only entries that name a file
// under /dev/ are followed: sockets, pipes and the like name no file, and a file on
// a mount that no longer answers would hold the stat (and this scan) forever.
bool refers_to(const std::string& entry_path, dev_t device) {
    constexpr std::string_view device_folder = "/dev/";
    std::array<char, PATH_MAX> target{};
    // readlink adds no terminating zero, so the view below is built from the returned length. A
    // target cut off at the buffer's end still shows its first bytes, all that the prefix test
    // needs.
    const ssize_t length = ::readlink(entry_path.c_str(), target.data(), target.size());
    if (length <= 0) return false;
    if (!std::string_view(target.data(), static_cast<std::size_t>(length)).starts_with(device_folder)) return false;
    struct stat st {};
    // st_rdev is the number of the device the node stands for; st_dev would be that of the
    // filesystem holding the node.
    return ::stat(entry_path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

// gone is kept apart from unreadable, since a process that ended during the scan must not set
// some_unreadable.
enum class fd_check { holds, does_not_hold, unreadable, gone, out_of_time };

bool past(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() >= deadline; }

fd_check check_descriptors(const std::string& process_folder, dev_t device,
                           std::chrono::steady_clock::time_point deadline) {
    const std::string fd_folder = process_folder + "/fd";
    folder descriptors(fd_folder);
    // errno is still that of opendir, as the folder constructor does nothing after it. Keep this
    // test directly behind the construction.
    if (!descriptors.stream) return errno == ENOENT || errno == ESRCH ? fd_check::gone : fd_check::unreadable;
    while (const dirent* entry = ::readdir(descriptors.stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (past(deadline)) return fd_check::out_of_time;
        if (refers_to(fd_folder + "/" + std::string(name), device)) return fd_check::holds;
    }
    return fd_check::does_not_hold;
}

}  // namespace

port_holder_scan find_port_holders(const std::string& device_path, const std::string& proc_root, int own_pid,
                                   std::chrono::steady_clock::time_point deadline) {
    port_holder_scan scan;
    struct stat device {};
    if (::stat(device_path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return scan;

    folder processes(proc_root);
    if (!processes.stream) return scan;
    // A break inside the switch leaves only the switch, so out_of_time ends the loop through this
    // condition.
    while (!scan.cut_short) {
        const dirent* entry = ::readdir(processes.stream);
        if (!entry) break;
        const std::optional<int> pid = pid_of(entry->d_name);
        if (!pid || *pid == own_pid) continue;
        if (past(deadline)) {
            scan.cut_short = true;
            break;
        }
        const std::string process_folder = proc_root + "/" + entry->d_name;
        switch (check_descriptors(process_folder, device.st_rdev, deadline)) {
        case fd_check::holds:
            scan.holders.push_back({*pid, command_of(process_folder)});
            break;
        // Every unreadable process sets the flag, but only a known prober is named, as the others
        // give no hint that they use the port.
        case fd_check::unreadable: {
            scan.some_unreadable = true;
            std::string command = command_of(process_folder);
            if (is_modem_prober(command)) scan.unreadable_probers.push_back({*pid, std::move(command)});
            break;
        }
        case fd_check::out_of_time:
            scan.cut_short = true;
            break;
        case fd_check::does_not_hold:
        case fd_check::gone:
            break;
        }
    }
    const auto by_pid = [](const port_holder& a, const port_holder& b) { return a.pid < b.pid; };
    std::sort(scan.holders.begin(), scan.holders.end(), by_pid);
    std::sort(scan.unreadable_probers.begin(), scan.unreadable_probers.end(), by_pid);
    return scan;
}

std::string holder_text(const port_holder& holder) {
    return holder.command + " (pid " + std::to_string(holder.pid) + ")";
}

std::string process_name_from_comm(std::string_view raw) {
    // Without a newline find gives npos, and substr then keeps the whole text.
    raw = raw.substr(0, raw.find('\n'));
    std::string name;
    for (char c : raw.substr(0, process_name_limit)) {
        // With a signed char, bytes from 0x80 up would be negative, count as below 0x20 and turn
        // UTF-8 names into question marks.
        const auto byte = static_cast<unsigned char>(c);
        name.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    return name.empty() ? "?" : name;
}

// An exact match works because Linux cuts comm at 15 bytes and this name has 12; a longer name
// would have to be compared in its cut form.
bool is_modem_prober(std::string_view command) { return command == "ModemManager"; }

}  // namespace lumo
