// Keeps a mount's link to the phone across module resets, as a network file system
// reconnects to its server: once the link is lost, each call looks for the port with
// the same identity again (its by-id link, serial number, network address or path)
// and, when one is there, reopens it and runs the start-up handshake. Until then calls
// fail at once.
#pragma once

#include <string>

#include "efs/efs_mgr.h"
#include "mount/phone_fs.h"
#include "ports/host_roots.h"

namespace lumo::mount {

class link_keeper {
public:
    // `identity` as resolve_port_name takes it (resolved_port::identity).
    link_keeper(efs_mgr& mgr, std::string identity, host_roots roots);

    // up while the open port works; otherwise one attempt to reconnect: reconnected
    // when the port answered the handshake, down when it is not there, does not open
    // or does not answer (it is then closed again, for the next attempt).
    link_check check();

private:
    efs_mgr& mgr_;
    std::string identity_;
    host_roots roots_;
};

}  // namespace lumo::mount
