// Port names as people give them, resolved in one place for the tool, the mount and
// the window:
//
//   tcp:HOST:PORT      a network port (a network serial server on another machine)
//   serial:NUMBER      the DM port of the attached module with that USB serial number
//   a name with a "/"  a path, taken from the current folder when relative:
//                      /dev/ttyUSB2, /dev/serial/by-id/usb-..._0123-if00-port0, ./dm0
//   any other name     looked up under /dev (ttyUSB2), then under /dev/serial/by-id
//                      (a bare by-id name), then in the current folder (dm0)
//
// A resolved port carries what the link opens, the attached module it is (when
// discovery knows it) and its identity: the name that finds the same port again after
// the module resets and comes back under another tty number (its by-id link,
// serial:NUMBER, the network address, or else the path as given, which a link such as
// a simulator's may follow). Resolving opens nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/host_roots.h"
#include "ports/module_ports.h"

namespace lumo {

constexpr std::string_view serial_port_prefix = "serial:";

struct resolved_port {
    std::string given;      // the name as it was given
    std::string open_name;  // what port_connect opens: an absolute path, or "tcp:HOST:PORT"
    bool network = false;
    std::optional<module_port> module;  // the attached module behind the path, when there is one
    std::string identity;               // the name that finds this port again
    std::string label;                  // for people: the serial number, else the port's name
};

enum class port_name_problem {
    none,
    malformed,       // not a name of any form: empty, "serial:" alone, a bad tcp: name
    not_found,       // no such path, nor under any of the folders a bare name is looked for in
    unknown_serial,  // no attached module has the serial number
    shared_serial,   // several attached modules have it
};

struct port_resolution {
    port_name_problem problem = port_name_problem::none;
    resolved_port port;                  // when problem is none
    std::vector<std::string> looked_at;  // not_found: the paths tried, in order
    // not_found, unknown_serial: every attached module; shared_serial: those sharing it.
    std::vector<module_port> modules;
    explicit operator bool() const { return problem == port_name_problem::none; }
};

// Resolves `name` on the machine `roots` describes; relative paths and bare names are
// looked for in `current_folder` (the process's own when not given).
port_resolution resolve_port_name(const std::string& name, const host_roots& roots);
port_resolution resolve_port_name(const std::string& name, const host_roots& roots,
                                  const std::string& current_folder);

// A discovered module as a resolved port: opened at its device path, known by its
// stable_port_name. `all` are the modules discovered with it.
resolved_port resolved_module_port(const module_port& port, const std::vector<module_port>& all);

// The one name that finds a module's DM port again after a reset: its by-id link, else
// "serial:NUMBER" when no other module in `all` shares the number, else its device path.
std::string stable_port_name(const module_port& port, const std::vector<module_port>& all);

// The name to print for a module: its serial number, else its tty ("ttyUSB0").
std::string module_label(const module_port& port);

// Why a name did not resolve, for every front end to show: a reason to follow
// "<name>: " and advice, one sentence a line. `usage` is set when the name itself is
// wrong (no such form), rather than naming a port that is not there.
struct port_name_failure {
    std::string reason;
    std::vector<std::string> advice;
    bool usage = false;
};
port_name_failure describe_unresolved(const std::string& name, const port_resolution& resolution);

}  // namespace lumo
