// Starting to talk to the phone once its DM port is open.
#pragma once

#include "efs/efs_mgr.h"

namespace lumo {

// How many times the start-up handshake is tried before giving up.
constexpr int handshake_attempts = 5;

// Runs the start-up handshake until it succeeds, at most handshake_attempts times,
// asking `cancelled` (when given) before each attempt. True at the first success.
// Nothing is shown or logged here; the link logs every attempt's frames.
bool connect_phone(efs_mgr& mgr, const cancel_check& cancelled = {});

}  // namespace lumo
