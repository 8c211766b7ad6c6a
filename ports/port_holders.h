// Which processes have a device open: every /proc/<pid>/fd entry that names a file
// under /dev/ is compared with the device by device number, so a port opened under
// another name (a by-id link, a second device node) is found too. Entries naming
// anything else are never followed: a stat of a file on a hung network or FUSE
// mount would block the scan, and with it the program that asked.
//
// A process whose descriptors we may not read (another user's, usually root's
// ModemManager) cannot be checked; the scan says that such processes exist and
// names those among them that are known to probe modems, as likely holders.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

struct port_holder {
    int pid = 0;
    std::string command;  // the process's name from /proc/<pid>/comm, made printable
};

struct port_holder_scan {
    std::vector<port_holder> holders;  // processes seen holding the device, by pid
    bool some_unreadable = false;      // some processes' descriptors could not be read
    // Running processes, among the unreadable ones, that are known to probe modems.
    std::vector<port_holder> unreadable_probers;
    // The time allowed ran out before every process was looked at: the lists above
    // may be incomplete.
    bool cut_short = false;
};

// How long a scan may take before it stops with what it has found.
inline constexpr std::chrono::milliseconds port_holder_scan_budget{2000};

// Scans `proc_root` (normally "/proc") for the device at `device_path`, leaving out
// the process `own_pid` (the caller, whose own failed open is not the holder).
// Nothing is found when the path is not a character device. The scan stops, marked
// cut short, once `deadline` has passed.
port_holder_scan find_port_holders(
    const std::string& device_path, const std::string& proc_root, int own_pid,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + port_holder_scan_budget);

// "ModemManager (pid 812)".
std::string holder_text(const port_holder& holder);

// The process name from the raw contents of a comm file: the first line, control
// characters shown as "?", at most 64 bytes; "?" when nothing is left.
std::string process_name_from_comm(std::string_view raw);

// True for the names of programs that open modem ports on their own to probe them.
bool is_modem_prober(std::string_view command);

}  // namespace lumo
