/*
 * Turns the kind of failure into a phrase; only a phone error or a local error also draws on the
 * error number stored with it.
 */
#include "efs/outcome_text.h"

#include <cstring>

#include "efs/efs_errors.h"

namespace lumo {

std::string outcome_reason(const efs_mgr::outcome& how) {
    using failure = efs_mgr::failure;
    switch (how.why) {
        case failure::no_reply:
        case failure::bad_reply: return "no valid reply from the phone";
        case failure::phone_error: return phone_error_text(how.error);
        // An errno of 0 would read as success, so EIO's text is used instead.
        case failure::local_error: return std::strerror(how.local_errno ? how.local_errno : EIO);
        case failure::invalid_request: return "the path is too long for a request";
        case failure::cancelled: return "cancelled";
        case failure::unsupported: return "the phone does not know the request";
        case failure::none: break;
    }
    return "failed";
}

}  // namespace lumo
