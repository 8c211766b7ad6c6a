// After a request that did not end well: whether the port failed or was closed, in
// which case the window already knows (or is told here, once) and the failure needs
// no words of its own.
#pragma once

namespace lumo {

// True when the port is closed, or has failed (the user host is then told that the
// link is lost: the window disconnects); false when the phone is still there.
bool phone_gone_told();

}  // namespace lumo
