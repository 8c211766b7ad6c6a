// Why an operation on the phone failed, in words, for every front end.
#pragma once

#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

// The phone's refusal ("No such file or directory (error 2)"), "no valid reply from the
// phone", "the phone does not know the request", or the PC's reason for a local file
// (the system's text for its errno).
std::string outcome_reason(const efs_mgr::outcome& how);

}  // namespace lumo
