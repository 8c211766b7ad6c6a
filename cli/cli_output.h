// Text forms used by the command-line tool.
#pragma once

#include <cstdint>
#include <string>

#include "efs/efs_types.h"

namespace lumo::cli {

// "drwxr-xr-x" style: the type letter from the entry type, permissions from the mode.
std::string mode_string(efs_entry_type type, std::int32_t mode);

// Local time "YYYY-MM-DD HH:MM" of a phone time stamp (seconds since the epoch).
std::string time_string(std::int32_t seconds);

// "entry_file" -> "file", and so on.
const char* type_name(efs_entry_type type);

// A phone name that can safely become one component of a local path: not empty,
// not "." or "..", no "/" and no NUL.
bool safe_local_name(const std::string& name);

}  // namespace lumo::cli
