/*
 * Turns the recorded result of a phone operation or file copy into a sentence for the user, plus
 * flags telling a phone that gave no reply and a cancelled operation from other failures. A copy's
 * result is worded first by cancellation, then by the step that failed; steps with nothing special
 * to say hand their outcome on to the general wording. Names pass through the caller's display
 * function before they enter a message. Nothing here keeps state or talks to the phone.
 */
#include "efs/failure_words.h"

#include <cstring>

#include "efs/efs_errors.h"
#include "efs/phone_path.h"

namespace lumo {

using failure = efs_mgr::failure;

namespace {

// An error number of 0 would give the text for success in a failure message, so it is reported as
// EIO.
std::string local_reason(int error_number) { return std::strerror(error_number ? error_number : EIO); }

// Without a display function the name goes out unchanged.
std::string shown_by(const name_shower& show, const std::string& name) { return show ? show(name) : name; }

failure_words failed(std::string text) { return {std::move(text), false, false}; }

failure_words no_reply_from(const std::string& port, const name_shower& show) {
    return {"no valid reply from the phone" + (port.empty() ? std::string() : " on " + shown_by(show, port)), true,
            false};
}

}  // namespace

// Gives the bare reason, with no file name, for callers that build their own sentence around it.
// An outcome of `none` leaves the switch and reads "failed".
std::string outcome_reason(const efs_mgr::outcome& how) {
    switch (how.why) {
        case failure::no_reply: return "no valid reply from the phone";
        case failure::bad_reply: return how.detail.empty() ? "the phone's reply could not be read" : how.detail;
        case failure::phone_error: return phone_error_text(how.error);
        case failure::local_error: return local_reason(how.local_errno);
        case failure::invalid_request: return "the path is too long for a request";
        case failure::cancelled: return "cancelled";
        case failure::unsupported: return "the phone does not know the request";
        case failure::none: break;
    }
    return "failed";
}

// A missing reply concerns the connection, so that message names the port and leaves out the
// subject. A cancelled operation yields just the shown name, with its flag set.
failure_words describe(const efs_mgr::outcome& how, const std::string& subject, const std::string& port,
                       const name_shower& show) {
    const std::string shown = shown_by(show, subject);
    switch (how.why) {
        case failure::no_reply: return no_reply_from(port, show);
        case failure::local_error: return failed(shown + ": cannot read or write the local file: " + local_reason(how.local_errno));
        case failure::invalid_request: return failed(shown + ": path too long for a request");
        case failure::unsupported: return failed(shown + ": the phone does not know this request");
        case failure::cancelled: return {shown, false, true};
        default: return failed(shown + ": " + outcome_reason(how));
    }
}

failure_words describe(const copy_result& result, const copy_story& story) {
    const efs_mgr::outcome& how = result.outcome;
    const std::string phone = shown_by(story.show, story.phone_path);
    const std::string local = shown_by(story.show, story.local_path);
    // Cancellation is tested before the step, so a stop reads the same wherever it came. Only an
    // upload written in place can leave a partial file under the final name.
    if (how.why == failure::cancelled) {
        if (story.upload)
            return {"copy of " + local + " to " + phone + " stopped; " + phone +
                        (story.in_place ? " is partly written" : " is as it was"),
                    false, true};
        return {"copy of " + phone + " to " + local + " stopped; " + local + " is as it was", false, true};
    }
    switch (result.failed) {
        case copy_step::read_local: return failed("cannot read " + local + ": " + local_reason(how.local_errno));
        case copy_step::local_not_regular: return failed("cannot read " + local + ": not a regular file");
        case copy_step::no_space:
            // No failure in the outcome means the phone answered and the space was too small;
            // otherwise the query for the space itself failed.
            if (how.why == failure::none) return failed(phone + ": Disk space not sufficient");
            if (how.why == failure::phone_error) {
                // The totals of a directory that is not there: the file cannot go there.
                if (how.error == efs_enoent || how.error == efs_enotdir)
                    return failed(phone + ": " + phone_error_text(how.error));
                return failed("the free space of " + shown_by(story.show, parent_dir_of(story.phone_path)) +
                              " could not be read: " + phone_error_text(how.error));
            }
            break;
        case copy_step::open:
            if (how.why == failure::unsupported && story.upload)
                return failed(phone + " is a link, and this phone does not tell link targets: nothing was written");
            break;
        case copy_step::copy:
        case copy_step::sync:
            if (how.why == failure::local_error)
                return failed(std::string(story.upload ? "cannot read " : "cannot write ") + local +
                              (how.detail.empty() ? "" : " " + how.detail) + ": " + local_reason(how.local_errno));
            break;
        case copy_step::verify:
            // This tests whether a position is present, not its value, so a difference at byte 0
            // is reported too.
            if (result.differs_at)
                return failed("verify failed: " + phone + " and " + local + " differ at byte " +
                              std::to_string(*result.differs_at) + (story.upload ? "" : "; " + local + " is as it was"));
            if (how.why == failure::local_error)
                return failed("cannot read " + local + ": " + local_reason(how.local_errno));
            break;
        case copy_step::rename:
            if (result.destination_removed) {
                // The old file is gone and the new data lies in the temporary file: say
                // where, whether the phone refused or went away.
                failure_words words = failed(phone + ": the new data could not be renamed into place (" +
                                             outcome_reason(how) + "); the old file was removed and the new data is in " +
                                             shown_by(story.show, result.left_behind));
                // `failed` cleared this flag, so it is set again for a phone that went away during
                // the rename.
                words.no_phone = how.why == failure::no_reply;
                return words;
            }
            // Only an error answered by the phone supports saying the file is unchanged; a missing
            // reply takes the general wording.
            if (how.why == failure::phone_error)
                return failed(phone + ": cannot be replaced: " + phone_error_text(how.error) + "; it is as it was");
            break;
        case copy_step::close:
        case copy_step::none: break;
    }
    // Reached by every step that broke out above: an open that got no reply, for example, becomes
    // the no-reply message with the port.
    return describe(how, story.phone_path, story.port, story.show);
}

}  // namespace lumo
