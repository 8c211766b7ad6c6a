// Phone directory paths as the window compares them: a directory may be named with
// or without a trailing "/" ("/efs" and "/efs/" are the same directory), so the panes
// compare and join paths in one written form, the one without it.
#pragma once

#include <string>

namespace lumo {

// The directory path without trailing "/"; the root stays "/".
// "/efs/" -> "/efs", "/efs" -> "/efs", "//" -> "/", "" -> "".
std::string without_trailing_slash(const std::string& dir);

// The directory a phone path lies in, without trailing "/"; "" when the path has no
// "/". "/efs/a" -> "/efs", "/a" -> "/", "/efs/a/" -> "/efs/a" (a path ending in "/"
// names a directory, which is then its own).
std::string directory_of(const std::string& path);

// A directory's own name, as its tree item shows it: "/efs/data" -> "data",
// "/efs/data/" -> "data", "/" -> "/", "" -> "".
std::string dir_name_of(const std::string& dir);

// Why a protected directory does not open: "The directory efs_private is a protected
// directory: it is not opened."
std::string protected_open_text(const std::string& name);

}  // namespace lumo
