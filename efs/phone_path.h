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

// dir + name when dir is "/", otherwise dir + "/" + name.
std::string join_phone_path(const std::string& dir, const std::string& name);

}  // namespace lumo
