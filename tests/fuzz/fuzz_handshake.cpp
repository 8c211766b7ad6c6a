// The start-up reply check and the FCS on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "efs/efs_replies.h"
#include "efs/hdlc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* reply = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(reply, data, size);
    bool accepted = lumo::handshake_accepted(reply, size);
    // Only a reply that begins with the acceptance (status 0 and its FCS) passes.
    if (accepted && (size < 9 || reply[5] != 0 || reply[8] != 0x7E)) std::abort();
    if (accepted && lumo::hdlc_fcs16(reply, 6) != (reply[6] | reply[7] << 8)) std::abort();
    lumo::hdlc_fcs16(reply, size);
    std::free(reply);
    return 0;
}
