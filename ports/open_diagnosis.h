// Why a DM port did not open, and what the user can do about it.
//
// From the errno of the failed open and what can be found on the machine:
//   no access (EACCES, EPERM): the group that owns the node, whether the user is in
//     it (or only will be after logging in again), whether Lumo's udev rule is
//     installed;
//   in use (EBUSY, or the exclusive lock held): the processes holding the node, found
//     in /proc by device number ("held by ModemManager (pid 812)"), and the udev rule;
//   no such port (ENOENT, ENODEV, ENXIO): the DM ports that are attached;
//   not a serial port (ENOTTY): which kind of device to choose;
//   a network port ("tcp:HOST:PORT") that did not connect: an unknown host, nothing
//     serving the port, a host that cannot be reached.
// Each front end puts its own first line ("<port>: <reason>.") above the advice.
#pragma once

#include <string>
#include <vector>

#include "ports/device_access.h"
#include "ports/host_roots.h"
#include "ports/port_holders.h"
#include "transport/network_address.h"

namespace lumo {

enum class open_failure_cause { no_access, in_use, no_such_port, not_serial, other };

struct open_failure_diagnosis {
    open_failure_cause cause = open_failure_cause::other;
    std::vector<std::string> advice;    // sentences, one a line; empty when there is nothing to add
    std::vector<port_holder> holders;   // in_use: the processes found holding the port
};

// Looks into the machine for the failed open of `device_path` with `error_number`.
// The caller's own process is never counted as a holder.
open_failure_diagnosis diagnose_open_failure(int error_number, const std::string& device_path,
                                             const host_roots& roots);

// The advice alone, from facts already gathered (what diagnose_open_failure says):
// `installed_rule` is the rule file's path, "" when it is not installed.
std::vector<std::string> no_access_advice(const device_access_facts& facts, const std::string& installed_rule);
std::vector<std::string> in_use_advice(const port_holder_scan& scan, const std::string& installed_rule);
std::vector<std::string> no_such_port_advice(const std::vector<std::string>& found_ports);
std::vector<std::string> network_advice(int error_number, const network_address& address);

// The advice lines joined, each on a line of its own after a line break.
std::string advice_lines(const open_failure_diagnosis& diagnosis);

}  // namespace lumo
