// The worker's messages for requests that failed: each names what was to be done to
// which file, and why it did not happen.
#pragma once

#include <string>

#include "efs/efs_mgr.h"
#include "efs/file_copies.h"

namespace lumo {

// Why an operation failed, in words: the phone's refusal ("No such file or directory
// (error 2)"), "no valid reply from the phone", or the PC's reason for a local file.
std::string outcome_reason(const efs_mgr::outcome& how);

// "Cannot copy SOURCE to DESTINATION: reason" for a failed copy, the reason naming
// the side it concerns ("cannot write the PC file: Is a directory"). A copy refused
// for want of space says "Disk space not sufficient".
std::string copy_failure_text(const copy_result& result, const std::string& source, const std::string& destination,
                              bool to_phone);

}  // namespace lumo
