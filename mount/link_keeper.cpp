/*
 * Tells whether the phone's port still works and, when it does not, makes one attempt to find,
 * open and greet it again.
 */
#include "mount/link_keeper.h"

#include <utility>

#include "efs/phone_connect.h"
#include "ports/port_names.h"
#include "transport/serial_link.h"

namespace lumo::mount {

link_keeper::link_keeper(efs_mgr& mgr, std::string identity, host_roots roots)
    : mgr_(mgr), identity_(std::move(identity)), roots_(std::move(roots)) {}

link_check link_keeper::check() {
    if (port_is_open() && !port_lost()) return link_check::up;
    const port_resolution found = resolve_port_name(identity_, roots_);
    if (!found) return link_check::down;
    if (!port_connect(found.port.open_name.c_str())) return link_check::down;
    if (!connect_phone(mgr_)) {
        // Left open, the port would make the next check() answer up although no handshake had
        // succeeded.
        port_disconnect();
        return link_check::down;
    }
    return link_check::reconnected;
}

}  // namespace lumo::mount
