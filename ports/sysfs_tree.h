// Read-only access to a sysfs tree mounted at any folder (the real one at /sys, or a
// fixture tree laid out the same way).
//
// Paths are resolved the way the kernel would resolve them if the root folder were
// "/": links are followed one component at a time, an absolute link target starts
// again at the root, and ".." never climbs above it. A resolved location is its list
// of components below the root, free of links. Nothing here can hang on an odd file:
// only regular files are read, never FIFOs or device nodes, and reads are bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

using sysfs_location = std::vector<std::string>;

// At most this many links are followed while resolving one path.
constexpr int sysfs_max_link_hops = 40;

// "/sys" unless LUMO_SYSFS_ROOT names another folder.
std::string sysfs_root_from_environment();

// Resolves `relative` ("class/tty/ttyUSB0/device") below `root`. Empty when a
// component is missing, a link cannot be read or too many links are followed.
std::optional<sysfs_location> sysfs_resolve(const std::string& root, std::string_view relative);

// The file-system path of a location (plus an optional leaf name) below the root.
std::string sysfs_path(const std::string& root, const sysfs_location& location,
                       std::string_view leaf = {});

// True when `name` in the folder resolves to a regular file.
bool sysfs_has_file(const std::string& root, const sysfs_location& folder, std::string_view name);

// Contents of the regular file `name` in the folder, when it holds at most
// `max_bytes` bytes. Empty when it is missing, not a regular file, unreadable or longer.
std::optional<std::string> sysfs_read_file(const std::string& root, const sysfs_location& folder,
                                           std::string_view name, std::size_t max_bytes);

// Names in the folder `relative` (resolved below the root); empty when it cannot be read.
std::vector<std::string> sysfs_list_folder(const std::string& root, std::string_view relative);

}  // namespace lumo
