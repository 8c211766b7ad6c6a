/*
 * Builds the paths under which facts about the machine are looked up, from default folders or
 * their environment overrides.
 */
#include "ports/host_roots.h"

#include <cstdlib>

#include "ports/sysfs_tree.h"

namespace lumo {

host_roots host_roots::live() {
    host_roots roots;
    roots.sysfs = sysfs_root_from_environment();
    // A variable that is set but empty counts as unset, so dev keeps its default "/dev".
    if (const char* dev = std::getenv("LUMO_DEV_ROOT"); dev != nullptr && *dev != '\0') roots.dev = dev;
    return roots;
}

std::string host_roots::device_path(const std::string& tty_name) const { return dev + "/" + tty_name; }

std::vector<std::string> host_roots::udev_rule_folders() const {
    std::vector<std::string> folders;
    for (const char* folder : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                               "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        folders.push_back(udev_prefix + folder);
    }
    return folders;
}

}  // namespace lumo
