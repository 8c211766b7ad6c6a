// The worker's messages for requests that failed: each names what was to be done to
// which file, and why it did not happen.
#pragma once

#include <string>

#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/outcome_text.h"

namespace lumo {

// "Cannot copy SOURCE to DESTINATION: reason" for a failed copy, the reason naming
// the side it concerns ("cannot write the PC file: Is a directory"). A copy refused
// for want of space says "Disk space not sufficient". A replace whose last rename
// failed says whether the old file is as it was or where the new data now is, and an
// unfinished phone file that could not be removed is named on a line of its own.
std::string copy_failure_text(const copy_result& result, const std::string& source, const std::string& destination,
                              bool to_phone);

}  // namespace lumo
