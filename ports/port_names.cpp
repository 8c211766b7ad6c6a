/*
 * Turns a port name as typed into what to open, the module behind it and a name that finds it
 * again, and turns a failure into text. resolve_port_name tries the forms in a fixed order:
 * network name, serial prefix, then paths, where the first that exists wins. Paths and serial
 * numbers are matched against a fresh list_module_ports. describe_unresolved reads the looked_at
 * and modules lists that the failing branch filled, so a new problem value needs both sides
 * changed together.
 */
#include "ports/port_names.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "ports/open_diagnosis.h"
#include "transport/network_address.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Falls back to "/" when the current folder cannot be determined, for instance because it was
// removed.
std::string process_folder() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string("/") : here.string();
}

// stat follows links, so a dangling link counts as absent and the next candidate is tried.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether `path` is the module's port: the same device node (a link to it, another
// node of it), or, where the node cannot be examined, the same path.
bool same_port(const std::string& path, const module_port& port) {
    struct stat given {}, node {};
    if (::stat(path.c_str(), &given) == 0 && ::stat(port.device_path.c_str(), &node) == 0 && S_ISCHR(given.st_mode) &&
        S_ISCHR(node.st_mode))
        return given.st_rdev == node.st_rdev;
    // lexically_normal works on the text alone and needs no existing node: "/dev/../dev/ttyUSB2"
    // becomes "/dev/ttyUSB2". It does not follow links, hence the separate comparison with by_id.
    const fs::path normal = fs::path(path).lexically_normal();
    return normal == fs::path(port.device_path).lexically_normal() ||
           (!port.by_id.empty() && normal == fs::path(port.by_id).lexically_normal());
}

port_resolution found_path(const std::string& given, const std::string& path, const host_roots& roots) {
    port_resolution resolution;
    resolved_port& port = resolution.port;
    port.given = given;
    // These values stand when no module matches: the path is then its own identity and the typed
    // name its label.
    port.open_name = path;
    port.identity = path;
    port.label = given;
    const std::vector<module_port> all = list_module_ports(roots);
    for (const module_port& module : all) {
        if (!same_port(path, module)) continue;
        port.module = module;
        // A path that names the module by its by-id link keeps it; any other name gives
        // way to the module's own stable name.
        if (path != module.by_id) port.identity = stable_port_name(module, all);
        port.label = module_label(module);
        break;
    }
    return resolution;
}

port_resolution problem(port_name_problem what) {
    port_resolution resolution;
    resolution.problem = what;
    return resolution;
}

port_resolution by_serial(const std::string& given, const std::string& number, const host_roots& roots) {
    if (number.empty()) return problem(port_name_problem::malformed);
    const std::vector<module_port> all = list_module_ports(roots);
    std::vector<module_port> matching;
    for (const module_port& module : all)
        if (module.device.serial == number) matching.push_back(module);
    // Only a single match resolves. With none, the whole list is returned so that the user can
    // choose; with two or more, just those that share the number.
    if (matching.size() != 1) {
        port_resolution resolution =
            problem(matching.empty() ? port_name_problem::unknown_serial : port_name_problem::shared_serial);
        resolution.modules = matching.empty() ? all : matching;
        return resolution;
    }
    port_resolution resolution;
    resolution.port = resolved_module_port(matching.front(), all);
    // resolved_module_port puts the device path in given, so the typed name has to be restored
    // afterwards.
    resolution.port.given = given;
    return resolution;
}

// One path gives "a", two give "a and b", three give "a, b and c": the last index, where i + 1
// equals the size, takes " and ".
std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
        text += paths[i];
    }
    return text;
}

// The modules, a line each, under "DM ports found:".
std::vector<std::string> modules_found(const std::vector<module_port>& modules) {
    // Depends on no_such_port_advice putting the sentence about the missing port first; if its
    // line order changes, the erase below removes the wrong line.
    std::vector<std::string> lines = no_such_port_advice(module_choice_texts(modules));
    lines.erase(lines.begin());  // the sentence about a port that does not exist
    return lines;
}

}  // namespace

port_resolution resolve_port_name(const std::string& name, const host_roots& roots) {
    return resolve_port_name(name, roots, process_folder());
}

port_resolution resolve_port_name(const std::string& name, const host_roots& roots,
                                  const std::string& current_folder) {
    if (name.empty()) return problem(port_name_problem::malformed);
    // A name recognised as a network name is never looked up as a path, even when it does not
    // parse; it is then malformed.
    if (is_network_port_name(name)) {
        const std::optional<network_address> address = parse_network_port(name);
        if (!address) return problem(port_name_problem::malformed);
        port_resolution resolution;
        resolution.port.given = name;
        // Rebuilt from the parsed address, and used as identity too, while the label keeps the
        // name as typed.
        resolution.port.open_name = network_port_name(*address);
        resolution.port.network = true;
        resolution.port.identity = resolution.port.open_name;
        resolution.port.label = name;
        return resolution;
    }
    // rfind with position 0 tests only the start of the name. A file really called "serial:x" can
    // still be reached as "./serial:x", which goes to the path lookup.
    if (name.rfind(serial_port_prefix, 0) == 0) return by_serial(name, name.substr(serial_port_prefix.size()), roots);

    std::vector<std::string> candidates;
    // A slash leaves a single candidate, with no search under the device folders: "./dm0" in
    // "/tmp" becomes "/tmp/dm0".
    if (name.find('/') != std::string::npos) {
        candidates.push_back(name.front() == '/' ? name
                                                 : (fs::path(current_folder) / name).lexically_normal().string());
    } else {
        // The order matters, as the first existing path wins: a node under the device folder hides
        // a file of the same name in the current folder.
        candidates = {roots.device_path(name), by_id_folder(roots) + "/" + name,
                      (fs::path(current_folder) / name).string()};
    }
    for (const std::string& candidate : candidates) {
        if (exists(candidate)) return found_path(name, candidate, roots);
    }
    port_resolution resolution = problem(port_name_problem::not_found);
    resolution.looked_at = candidates;
    resolution.modules = list_module_ports(roots);
    return resolution;
}

resolved_port resolved_module_port(const module_port& port, const std::vector<module_port>& all) {
    resolved_port resolved;
    resolved.given = port.device_path;
    resolved.open_name = port.device_path;
    resolved.module = port;
    resolved.identity = stable_port_name(port, all);
    resolved.label = module_label(port);
    return resolved;
}

std::string stable_port_name(const module_port& port, const std::vector<module_port>& all) {
    if (!port.by_id.empty()) return port.by_id;
    if (!port.device.serial.empty()) {
        std::size_t sharing = 0;
        // The count includes the port itself when it is in `all`, so 1 means unique. Two modules
        // with "0123" give 2, and both fall back to their device paths, since by_serial would
        // refuse the shared number.
        for (const module_port& other : all) sharing += other.device.serial == port.device.serial;
        if (sharing <= 1) return std::string(serial_port_prefix) + port.device.serial;
    }
    return port.device_path;
}

std::string module_label(const module_port& port) {
    if (!port.device.serial.empty()) return port.device.serial;
    if (!port.device.port_name.empty()) return port.device.port_name;
    return port.device_path;
}

port_name_failure describe_unresolved(const std::string& name, const port_resolution& resolution) {
    port_name_failure failure;
    switch (resolution.problem) {
    case port_name_problem::none:
        break;
    case port_name_problem::malformed:
        failure.usage = true;
        if (name.empty()) {
            failure.reason = "no port name given";
        } else if (is_network_port_name(name)) {
            failure.reason = "not a network port: give tcp:HOST:PORT, with a port number from 1 to 65535";
        } else {
            // Reached only for "serial:" with nothing after it, because resolve_port_name reports
            // malformed for just three cases and the other two are handled above.
            failure.reason = "no serial number after serial:";
            failure.advice.push_back("lumo-efs ports -l shows the serial number of each module.");
        }
        break;
    case port_name_problem::not_found:
        failure.reason = "no such port (looked for " + listed(resolution.looked_at) + ")";
        failure.advice = no_such_port_advice(module_choice_texts(resolution.modules));
        break;
    case port_name_problem::unknown_serial:
        // by_serial is the only source of this problem, so the name starts with the prefix and
        // substr stays in range. Pass the same name that was resolved: one shorter than the prefix
        // would make substr throw.
        failure.reason = "no attached DM port has serial number " + name.substr(serial_port_prefix.size());
        failure.advice = modules_found(resolution.modules);
        break;
    case port_name_problem::shared_serial:
        failure.reason = std::to_string(resolution.modules.size()) + " DM ports have serial number " +
                         name.substr(serial_port_prefix.size()) + ": name one by its port or its by-id link";
        failure.advice = modules_found(resolution.modules);
        // Replaces the heading that modules_found left in front, because the list holds only the
        // modules sharing the number. It needs that heading line to be there.
        failure.advice.front() = "DM ports with that serial number:";
        break;
    }
    return failure;
}

}  // namespace lumo
