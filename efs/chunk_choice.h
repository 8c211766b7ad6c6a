// The chunk size the user forced in the environment: LUMO_CHUNK=SIZE makes every read
// and write request carry SIZE bytes (1 to 8192; 1024 is the plain 1 KiB chunk), for a
// phone whose larger transfers go wrong; empty or unset lets each session learn.
#pragma once

#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

constexpr const char* chunk_variable = "LUMO_CHUNK";

// Forces `mgr`'s chunk size from LUMO_CHUNK. A value that is no size in range changes
// nothing and is handed back in `unknown`, for the front end to warn about; false then.
bool apply_chunk_choice(efs_mgr& mgr, std::string& unknown);

}  // namespace lumo
