/*
 * Repeats the handshake without pausing between attempts; false means either cancelled or out of
 * attempts.
 */
#include "efs/phone_connect.h"

namespace lumo {

bool connect_phone(efs_mgr& mgr, const cancel_check& cancelled) {
    for (int attempt = 0; attempt < handshake_attempts; ++attempt) {
        if (cancelled && cancelled()) return false;
        if (mgr.handshake()) return true;
    }
    return false;
}

}  // namespace lumo
