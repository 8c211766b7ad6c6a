// The manager itself and the start-up handshake.
#include "efs/efs_mgr.h"

#include <algorithm>

#include "efs/efs_exchange.h"
#include "transport/deadline.h"
#include "transport/serial_link.h"

namespace lumo {

efs_mgr* efs_mgr::instance() {
    static efs_mgr* the_instance = nullptr;
    if (!the_instance) the_instance = new efs_mgr;
    return the_instance;
}

namespace {

// The four start-up requests in HDLC framing: DIAG payload, FCS (low byte first), flag.
// The last one switches the port to non-HDLC framing.
const std::uint8_t handshake_step1[] = {0x0C, 0x14, 0x3A, 0x7E};
const std::uint8_t handshake_step2[] = {0x4B, 0x04, 0x0E, 0x00, 0x0D, 0xD3, 0x7E};
const std::uint8_t handshake_step3[] = {0x4B, 0x08, 0x02, 0x00, 0x0E, 0xDF, 0x7E};
const std::uint8_t handshake_step4[] = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xD2, 0x7E};

struct handshake_frame {
    const std::uint8_t* bytes;
    std::uint32_t length;
};

// Reads one HDLC reply: up to its closing flag byte, at most `capacity` bytes, with
// the wait a read of `capacity` bytes would have. Logged once, whole.
bool receive_hdlc_reply(std::uint8_t* reply, std::uint32_t capacity, std::uint32_t& received) {
    const deadline reply_due = deadline::after_ms(capacity + 1);
    received = 0;
    while (received < capacity) {
        const std::uint32_t left = reply_due.ms_left();
        if (left == 0) break;
        std::uint32_t got = 0;
        if (!rx_exact(reply + received, 1, received == 0 ? left : std::min(left, inter_byte_guard_ms), left, &got))
            return false;
        if (got == 0) break;
        if (reply[received++] == 0x7E) break;
    }
    log_reception(reply, received);
    return true;
}

}  // namespace

bool efs_mgr::handshake() {
    const handshake_frame steps[] = {
        {handshake_step1, sizeof handshake_step1},
        {handshake_step2, sizeof handshake_step2},
        {handshake_step3, sizeof handshake_step3},
        {handshake_step4, sizeof handshake_step4},
    };
    // A new session: the phone may be another one, or updated.
    start_session();
    std::uint8_t reply[50] = {};
    std::uint32_t received = 0;
    for (const handshake_frame& step : steps) {
        rx_discard_pending();
        if (!tx_data(step.bytes, step.length) || !receive_hdlc_reply(reply, sizeof reply, received)) {
            last_failure_ = failure::no_reply;
            return false;
        }
    }
    // Only the reply to the last step is examined; the earlier ones are just logged.
    if (!handshake_accepted(reply, received)) {
        last_failure_ = failure::no_reply;
        return false;
    }
    last_failure_ = failure::none;
    return true;
}

}  // namespace lumo
