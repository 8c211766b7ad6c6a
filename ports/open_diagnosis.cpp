/*
 * Turns the error number of a failed open into a cause and lines of advice. diagnose_open_failure
 * first separates network addresses from device paths, then gathers the facts the error calls for:
 * access to the node, the processes holding it, or the attached modules. The advice functions only
 * word the facts handed to them and look nothing up themselves. Advice on refused and busy ports
 * can end with a hint about the udev rule.
 */
#include "ports/open_diagnosis.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "ports/module_ports.h"
#include "ports/udev_rule.h"
#include "transport/network_address.h"
#include "transport/serial_link.h"

namespace lumo {

namespace {

std::string mode_text(unsigned mode) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer with the terminating zero;
    // mode 0660 gives "0660".
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::string joined(const std::vector<port_holder>& holders) {
    std::string text;
    for (const port_holder& holder : holders) {
        if (!text.empty()) text += ", ";
        text += holder_text(holder);
    }
    return text;
}

bool any_prober(const std::vector<port_holder>& processes) {
    for (const port_holder& process : processes) {
        if (is_modem_prober(process.command)) return true;
    }
    return false;
}

std::string rule_not_installed() {
    return std::string("Lumo's udev rule (") + udev_rule_file_name +
           ") is not installed: it gives the DM port of every known module to group " + udev_rule_group +
           " (mode 0660) and tells ModemManager to leave it alone. Install the lumo package, or copy " +
           udev_rule_file_name + " into /etc/udev/rules.d/, then plug the module in again.";
}

std::string rule_not_applied(const std::string& installed_rule) {
    return "Lumo's udev rule is installed (" + installed_rule +
           ") but has not reached this port: plug the module in again, or run "
           "\"sudo udevadm trigger --subsystem-match=tty\". A module added through LUMO_USB_VENDORS or "
           "LUMO_USB_PRODUCTS needs a rule of its own.";
}

}  // namespace

std::vector<std::string> no_access_advice(const device_access_facts& facts, const std::string& installed_rule) {
    std::vector<std::string> advice;
    // Without a node the owner, group and mode hold just their defaults, so no further advice, not
    // even about the rule, is drawn from them.
    if (!facts.found) {
        advice.push_back("The port's device node cannot be examined.");
        return advice;
    }
    // Both bits are needed: mode 0640 leaves 040 and fails, mode 0660 leaves 060 and passes.
    const bool group_may_open = (facts.mode & 060) == 060;
    // The system judges an owner by the owner bits alone, so a missing one decides before the
    // group is considered: with mode 0460 the owner cannot write, even as a member of the group.
    if (facts.user_is_owner && (facts.mode & 0600) != 0600) {
        advice.push_back("The port is yours, but its mode (" + mode_text(facts.mode) +
                         ") does not let you read and write it.");
    } else if (!group_may_open) {
        advice.push_back("Only its owner (" + facts.owner + ") may open the port: group " + facts.group +
                         ", mode " + mode_text(facts.mode) + ".");
    } else if (!facts.in_group_database) {
        // From here on the group bits suffice and membership is the question. The database is
        // tested before the session because a user missing from both needs usermod first, while
        // one listed in the database alone just needs a new login.
        advice.push_back("The port belongs to group " + facts.group + " and your user (" + facts.user +
                         ") is not in it: run \"sudo usermod -aG " + facts.group + " " + facts.user +
                         "\", then log out and back in.");
    } else if (!facts.in_group_now) {
        advice.push_back("Your user (" + facts.user + ") was added to group " + facts.group +
                         " after this session began: log out and back in to use it.");
    } else {
        // Both the mode and the session's groups permit opening, so the advice points to controls
        // that the mode does not show.
        advice.push_back("Your user (" + facts.user + ") is in group " + facts.group +
                         ", which may open the port, yet the system refused: check the port's access "
                         "control list or the security policy.");
    }
    // An empty path stands for no installed rule.
    if (installed_rule.empty()) {
        advice.push_back(rule_not_installed());
    } else if (facts.group != udev_rule_group || !group_may_open) {
        // The node lacks the rule's group, or read and write for its group, so the installed rule
        // is not in effect here. A node that shows both gets no hint.
        advice.push_back(rule_not_applied(installed_rule));
    }
    return advice;
}

std::vector<std::string> in_use_advice(const port_holder_scan& scan, const std::string& installed_rule) {
    std::vector<std::string> advice;
    // The firmest finding wins: named holders first, then probers whose files could not be read,
    // then the bare fact that some process was unreadable.
    if (!scan.holders.empty()) {
        advice.push_back("The port is in use: held by " + joined(scan.holders) + ".");
    } else if (!scan.unreadable_probers.empty()) {
        advice.push_back("The port is in use, probably by " + joined(scan.unreadable_probers) +
                         " (its open files cannot be read without root).");
    } else if (scan.some_unreadable) {
        advice.push_back("The port is in use by a program whose open files cannot be read without root.");
    } else {
        advice.push_back("The port is in use by another program.");
    }
    if (scan.cut_short) {
        // The division turns the budget into whole seconds and drops any remainder.
        advice.push_back("The search for the programs holding the port was cut short after " +
                         std::to_string(port_holder_scan_budget.count() / 1000) + " s: it may be held by others too.");
    }
    // A suspected prober counts as much as a confirmed holder, since the remedy is the same.
    const bool prober = any_prober(scan.holders) || any_prober(scan.unreadable_probers);
    if (prober) {
        advice.push_back("ModemManager probes the ports of modules; \"sudo systemctl stop ModemManager\" "
                         "frees the port until the next start.");
    } else if (!scan.holders.empty()) {
        // Needs a named holder: without one there is no program to point the user to.
        advice.push_back("Close that program, or wait until it has finished with the port.");
    }
    if (installed_rule.empty()) {
        advice.push_back(rule_not_installed());
    } else if (prober) {
        // The rule is meant to keep ModemManager off the port, so a prober here suggests that the
        // rule has not reached it. Other holders are no sign of that and get no hint.
        advice.push_back(rule_not_applied(installed_rule));
    }
    return advice;
}

std::vector<std::string> no_such_port_advice(const std::vector<std::string>& found_ports) {
    std::vector<std::string> advice{"The port does not exist: the module is not attached, or the port name is wrong."};
    if (found_ports.empty()) {
        advice.push_back("No DM port was found: check that the module is plugged in and switched on.");
        return advice;
    }
    advice.push_back("DM ports found:");
    for (const std::string& port : found_ports) advice.push_back("  " + port);
    return advice;
}

std::vector<std::string> network_advice(int error_number, const network_address& address) {
    const std::string where = address.host + ", port " + std::to_string(address.port);
    // host_unknown shares this switch with errno values, so it must stay a constant that differs
    // from those listed.
    switch (error_number) {
    case host_unknown:
        return {"The host name " + address.host + " is not known here: check its spelling, or give its address."};
    case ECONNREFUSED:
        return {"Nothing serves " + where + ": check that the network serial server (ser2net) runs there and that "
                "its configuration has a connection on that port."};
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return {"The host " + address.host + " cannot be reached: check that it is on and that no firewall "
                "blocks port " + std::to_string(address.port) + "."};
    default:
        // Other errors give an empty list, which advice_lines turns into an empty text.
        return {};
    }
}

open_failure_diagnosis diagnose_open_failure(int error_number, const std::string& device_path,
                                             const host_roots& roots) {
    open_failure_diagnosis diagnosis;
    // Tested first because a network address has no device node or local holder to examine. The
    // cause keeps its initial value; the error shows in the advice alone.
    if (const std::optional<network_address> address = parse_network_port(device_path)) {
        diagnosis.advice = network_advice(error_number, *address);
        return diagnosis;
    }
    // Looked up once for the two branches that use it; no rule becomes the empty string that the
    // advice functions test for.
    const std::string installed_rule = find_installed_udev_rule(roots).value_or("");
    switch (error_number) {
    case EACCES:
    case EPERM:
        diagnosis.cause = open_failure_cause::no_access;
        // The node is examined at device_path as given, while rules, processes and modules are
        // looked up under roots.
        diagnosis.advice = no_access_advice(read_device_access_facts(device_path), installed_rule);
        break;
    case EBUSY:
    // The braces give scan a scope of its own, since the later case labels may not jump past its
    // initialisation.
    case EAGAIN: {
        diagnosis.cause = open_failure_cause::in_use;
        const port_holder_scan scan = find_port_holders(device_path, roots.proc, static_cast<int>(::getpid()));
        diagnosis.holders = scan.holders;
        diagnosis.advice = in_use_advice(scan, installed_rule);
        break;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO: {
        diagnosis.cause = open_failure_cause::no_such_port;
        // Discovery runs again here, so the list shows what is attached now, each line with its
        // serial number and by-id link where there is one.
        diagnosis.advice = no_such_port_advice(module_choice_texts(list_module_ports(roots)));
        break;
    }
    case ENOTTY:
        diagnosis.cause = open_failure_cause::not_serial;
        diagnosis.advice.push_back("Choose the module's DM port: a serial device such as /dev/ttyUSB2.");
        break;
    default:
        break;
    }
    return diagnosis;
}

std::string advice_lines(const open_failure_diagnosis& diagnosis) {
    std::string text;
    // Each line brings its own leading newline, so the text can directly follow a message and is
    // empty when there is no advice.
    for (const std::string& line : diagnosis.advice) text += "\n" + line;
    return text;
}

}  // namespace lumo
