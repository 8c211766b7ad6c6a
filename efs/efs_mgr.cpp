#include "efs/efs_mgr.h"

#include <algorithm>
#include <cstring>

#include "efs/efs_exchange.h"
#include "transport/serial_link.h"

namespace lumo {

std::uint8_t tx_buffer[efs_buffer_size];
std::uint8_t rx_buffer[efs_buffer_size];

efs_mgr* efs_mgr::instance() {
    static efs_mgr* the_instance = nullptr;
    if (!the_instance) the_instance = new efs_mgr;
    return the_instance;
}

// ---- exchange ---------------------------------------------------------------------

bool efs_mgr::exchange::send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size) {
    // A failed write shows up as a missing reply; a failed read as an empty one.
    tx_data(tx_buffer, frame_length);
    std::uint32_t got = 0;
    if (!rx_data(rx_buffer, reply_size, &got)) got = 0;
    received_ = got;
    return frame_check();
}

bool efs_mgr::exchange::run_pieces(std::uint16_t frame_length, std::uint32_t piece) {
    tx_data(tx_buffer, frame_length);
    std::uint32_t total = 0;
    // Keep reading while pieces come back full, but never past the end of the buffer,
    // whatever the phone keeps sending.
    while (total < sizeof rx_buffer) {
        std::uint32_t ask = std::min<std::uint32_t>(piece, sizeof rx_buffer - total);
        std::uint32_t got = 0;
        if (!rx_data(rx_buffer + total, ask, &got)) break;
        total += got;
        if (got != piece) break;
    }
    received_ = total;
    return frame_check();
}

bool efs_mgr::exchange::frame_check() {
    if (received_ >= 2 && rx_buffer[0] == 0x7E && rx_buffer[1] == 0x01) return true;
    return no_reply();
}

bool efs_mgr::exchange::error_field(std::size_t offset) {
    std::int32_t value = 0;
    if (!i32(offset, value)) return false;
    mgr_.last_error = value;
    if (value != 0) {
        mgr_.last_failure_ = failure::phone_error;
        return false;
    }
    return true;
}

bool efs_mgr::exchange::u32(std::size_t offset, std::uint32_t& value) {
    if (!has(offset, 4)) return bad_reply();
    value = std::uint32_t(rx_buffer[offset]) | std::uint32_t(rx_buffer[offset + 1]) << 8 |
            std::uint32_t(rx_buffer[offset + 2]) << 16 | std::uint32_t(rx_buffer[offset + 3]) << 24;
    return true;
}

bool efs_mgr::exchange::i32(std::size_t offset, std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!u32(offset, raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool efs_mgr::exchange::u16(std::size_t offset, std::uint16_t& value) {
    if (!has(offset, 2)) return bad_reply();
    value = static_cast<std::uint16_t>(rx_buffer[offset] | rx_buffer[offset + 1] << 8);
    return true;
}

bool efs_mgr::exchange::u8(std::size_t offset, std::uint8_t& value) {
    if (!has(offset, 1)) return bad_reply();
    value = rx_buffer[offset];
    return true;
}

bool efs_mgr::exchange::succeed() {
    mgr_.last_failure_ = failure::none;
    return true;
}

bool efs_mgr::exchange::bad_reply() {
    mgr_.last_failure_ = failure::bad_reply;
    return false;
}

bool efs_mgr::exchange::no_reply() {
    mgr_.last_failure_ = failure::no_reply;
    return false;
}

bool efs_mgr::exchange::refuse_request() {
    received_ = 0;
    mgr_.last_failure_ = failure::invalid_request;
    return false;
}

// ---- handshake --------------------------------------------------------------------

namespace {

// The four start-up requests in HDLC framing: DIAG payload, FCS (low byte first), flag.
// The last one switches the port to non-HDLC framing.
const std::uint8_t handshake_step1[] = {0x0C, 0x14, 0x3A, 0x7E};
const std::uint8_t handshake_step2[] = {0x4B, 0x04, 0x0E, 0x00, 0x0D, 0xD3, 0x7E};
const std::uint8_t handshake_step3[] = {0x4B, 0x08, 0x02, 0x00, 0x0E, 0xDF, 0x7E};
const std::uint8_t handshake_step4[] = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xD2, 0x7E};

// Echo of the switch request, status 0, FCS and flag.
const std::uint8_t handshake_accepted[] = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xAA, 0xF0, 0x7E};

struct handshake_frame {
    const std::uint8_t* bytes;
    std::uint32_t length;
};

}  // namespace

bool efs_mgr::handshake() {
    const handshake_frame steps[] = {
        {handshake_step1, sizeof handshake_step1},
        {handshake_step2, sizeof handshake_step2},
        {handshake_step3, sizeof handshake_step3},
        {handshake_step4, sizeof handshake_step4},
    };
    std::uint8_t reply[50] = {};
    std::uint32_t received = 0;
    for (const handshake_frame& step : steps) {
        received = 0;
        if (!tx_data(step.bytes, step.length) || !rx_data(reply, sizeof reply, &received)) {
            last_failure_ = failure::no_reply;
            return false;
        }
    }
    // Only the reply to the last step is examined; the earlier ones are just logged.
    if (received < sizeof handshake_accepted ||
        std::memcmp(reply, handshake_accepted, sizeof handshake_accepted) != 0) {
        last_failure_ = failure::no_reply;
        return false;
    }
    last_failure_ = failure::none;
    return true;
}

}  // namespace lumo
