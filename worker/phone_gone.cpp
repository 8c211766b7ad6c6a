#include "worker/phone_gone.h"

#include "transport/serial_link.h"
#include "worker/panes.h"

namespace lumo {

bool phone_gone_told() {
    if (!port_is_open()) return true;
    if (!port_lost()) return false;
    if (auto* host = current_user_host()) host->phone_unreachable(phone_unreachable_reason::link_lost);
    return true;
}

}  // namespace lumo
