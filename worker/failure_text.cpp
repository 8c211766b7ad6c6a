/*
 * Builds the user's message for a failed copy, choosing the reason by the step that failed and,
 * for steps without their own wording, by which side caused it.
 */
#include "worker/failure_text.h"

#include <cstring>

#include "efs/efs_errors.h"

namespace lumo {

std::string copy_failure_text(const copy_result& result, const std::string& source, const std::string& destination,
                              bool to_phone) {
    // Returned bare: neither the paths nor a leftover file are mentioned.
    if (result.failed == copy_step::no_space) return "Disk space not sufficient";
    const efs_mgr::outcome& how = result.outcome;
    std::string reason;
    switch (result.failed) {
    case copy_step::local_not_regular: reason = "the PC file is not a regular file"; break;
    case copy_step::sync: reason = "the phone did not confirm that it stored the file: " + outcome_reason(how); break;
    case copy_step::rename:
        // The old file is already gone and left_behind holds the complete new data, so this
        // returns before the closing lines can call that file unfinished.
        if (result.destination_removed)
            return "Cannot copy " + source + " to " + destination + ": the new data could not be renamed into place (" +
                   outcome_reason(how) + "); the old file was removed and the new data is in " + result.left_behind;
        reason = "the old file could not be replaced (" + outcome_reason(how) + "); it is as it was";
        break;
    // For a local_error, the direction tells the PC file's role: it is read when to_phone is true
    // and written when it is false.
    default:
        // A local file's trouble says which one; everything else is the phone's.
        if (how.why == efs_mgr::failure::local_error)
            reason = std::string(to_phone ? "cannot read the PC file: " : "cannot write the PC file: ") +
                     outcome_reason(how);
        else
            reason = outcome_reason(how);
        break;
    }
    std::string text = "Cannot copy " + source + " to " + destination + ": " + reason;
    // An empty left_behind means there is no leftover to name.
    if (!result.left_behind.empty())
        text += "\nThe unfinished file " + result.left_behind + " may be left on the phone.";
    return text;
}

}  // namespace lumo
