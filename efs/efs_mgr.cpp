#include "efs/efs_mgr.h"

#include <algorithm>
#include <chrono>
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

namespace {

// The longest a reply may pause between two bytes before it counts as ended.
constexpr std::uint32_t inter_byte_guard_ms = 10;

// Reads and drops input until the line is quiet or the time is up.
std::uint32_t drain(std::uint32_t total_ms) {
    std::uint8_t scratch[1024];
    std::uint32_t dropped = 0, got = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);
    do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !rx_exact(scratch, sizeof scratch, inter_byte_guard_ms,
                                           static_cast<std::uint32_t>(left.count()), &got))
            break;
        dropped += got;
    } while (got > 0);
    return dropped;
}

}  // namespace

bool efs_mgr::exchange::send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size) {
    rx_discard_pending();
    // A failed write shows up as a missing reply.
    tx_data(tx_buffer, frame_length);
    receive_frame(reply_size);
    if (overrun_) return bad_reply();
    return frame_check();
}

void efs_mgr::exchange::receive_frame(std::uint32_t reply_size) {
    // The same bound as a read of reply_size bytes: about 1 ms per byte, plus 1.
    const std::uint32_t bound_ms = reply_size + 1;
    const auto start = std::chrono::steady_clock::now();
    auto left_ms = [&]() -> std::uint32_t {
        auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return used.count() >= bound_ms ? 0u : bound_ms - static_cast<std::uint32_t>(used.count());
    };

    overrun_ = false;
    received_ = 0;
    constexpr std::uint32_t header = 4;
    std::uint32_t got = 0;
    if (!rx_exact(rx_buffer, header, bound_ms, bound_ms, &got)) return;  // the link logged why
    std::uint32_t total = got;
    std::uint32_t more = 0;
    const std::size_t frame_size = got == header ? reply_frame_size(rx_buffer) : 0;
    if (frame_size) {
        const std::uint32_t rest = static_cast<std::uint32_t>(frame_size - header);  // payload and end marker
        if (frame_size > sizeof rx_buffer) {
            // Never write past the buffer: drop the whole reply and call it bad.
            overrun_ = true;
            drain(left_ms());
            log_reception(rx_buffer, header);
            return;
        }
        if (rx_exact(rx_buffer + header, rest, inter_byte_guard_ms, left_ms(), &more)) total += more;
    } else if (got > 0) {
        // Not a reply frame: take in whatever else comes, so that it is logged with it
        // and not mistaken for the next reply.
        if (rx_exact(rx_buffer + got, sizeof rx_buffer - got, inter_byte_guard_ms, left_ms(), &more)) total += more;
    }
    received_ = total;
    log_reception(rx_buffer, total);
}

bool efs_mgr::exchange::frame_check() { return reply().is_frame() || no_reply(); }

bool efs_mgr::exchange::accept(reply_status status, const phone_error& error) {
    if (error) mgr_.last_error = *error;
    switch (status) {
        case reply_status::ok: return succeed();
        case reply_status::refused: mgr_.last_failure_ = failure::phone_error; return false;
        case reply_status::too_short: return bad_reply();
        case reply_status::no_frame: return no_reply();
    }
    return false;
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

struct handshake_frame {
    const std::uint8_t* bytes;
    std::uint32_t length;
};

// Reads one HDLC reply: up to its closing flag byte, at most `capacity` bytes, with
// the wait a read of `capacity` bytes would have. Logged once, whole.
bool receive_hdlc_reply(std::uint8_t* reply, std::uint32_t capacity, std::uint32_t& received) {
    const std::uint32_t bound_ms = capacity + 1;
    const auto start = std::chrono::steady_clock::now();
    received = 0;
    while (received < capacity) {
        auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (used.count() >= bound_ms) break;
        std::uint32_t left = bound_ms - static_cast<std::uint32_t>(used.count());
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
