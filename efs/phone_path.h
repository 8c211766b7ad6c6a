// Small helpers on phone paths ("/"-separated, absolute) shared by the front ends.
#pragma once

#include <string>

namespace lumo {

// Everything before the last "/" followed by "/"; "" when there is no "/".
// "/efs/sys" -> "/efs/", "/efs/" -> "/efs/", "/efs" -> "/", "/" -> "/".
std::string parent_dir_of(const std::string& path);

// True for a directory name the interface keeps away from: it contains "private"
// or "safe" (case-sensitive). Applied to one name, never to a whole path.
bool is_protected_dir(const std::string& name);

// True for a name a directory listing may pass on: not empty, not "." or "..", no "/".
// Any other would lead out of the directory it was listed in once joined to it.
bool usable_entry_name(const std::string& name);

// The path as its names read, with "//", "." and ".." collapsed: "/efs/../nv/" ->
// "/nv", "/efs/.." -> "/", "//" -> "/"; ".." never climbs above "/". Links are not
// looked at (a path through a link to a folder may lead elsewhere on the phone).
// "" stays "".
std::string collapsed_phone_path(const std::string& path);

// True when `path` names the root directory once collapsed ("/", "//", "/efs/..").
bool names_root(const std::string& path);

// The path a link at `link_path` holding `target` leads to, collapsed: an absolute
// target is a phone path, a relative one is read from the link's directory.
std::string link_destination(const std::string& link_path, const std::string& target);

// dir + name when dir is "/", otherwise dir + "/" + name.
std::string join_phone_path(const std::string& dir, const std::string& name);

// The last "/"-separated component of a phone path, trailing "/" ignored ("" for "/").
std::string last_component(const std::string& phone_path);

// A hidden name in the directory of `phone_path` for the data that is to replace it:
// "." + the start of its name + "~lumo" + four hex digits of `salt`. It is exactly as
// long as the name it stands in for (at least 10 characters), so that whatever limit
// the phone puts on names and paths, the temporary one fits where the destination
// fits. A name is never cut inside a UTF-8 character.
std::string phone_temporary_name(const std::string& phone_path, unsigned salt);

}  // namespace lumo
