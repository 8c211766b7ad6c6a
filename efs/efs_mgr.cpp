#include "efs/efs_mgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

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

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest bytes that are no frame (and the handshake's replies) may pause between
// two bytes before they count as ended.
constexpr std::uint32_t inter_byte_guard_ms = 10;

// Once a frame has begun, the time all its bytes get to arrive: a second for a loaded
// host to deliver them, plus their transfer time at the slowest line a DM port runs at
// (115200 bit/s, ten bits a byte).
constexpr std::uint32_t frame_grace_ms = 1000;
constexpr std::uint32_t slowest_line_bytes_per_second = 11520;

constexpr std::uint32_t header_size = 4;  // 7E 01 and the 16-bit payload length

std::uint32_t frame_time_ms(std::uint32_t frame_bytes) {
    return frame_grace_ms +
           (frame_bytes * 1000 + slowest_line_bytes_per_second - 1) / slowest_line_bytes_per_second;
}

std::uint32_t ms_until(clock_type::time_point t) {
    auto left = std::chrono::ceil<milliseconds>(t - clock_type::now()).count();
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace

bool efs_mgr::exchange::send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size) {
    const std::optional<reply_key> key = reply_key_of(tx_buffer, frame_length);
    rx_discard_pending();
    // A failed write shows up as a missing reply.
    tx_data(tx_buffer, frame_length);

    // The same bound as a read of reply_size bytes: about 1 ms per byte, plus 1.
    const auto deadline = clock_type::now() + milliseconds(reply_size + 1);
    bool other_frames = false;
    for (;;) {
        const arrival got = receive_frame(deadline);
        switch (got) {
            case arrival::nothing: return other_frames ? bad_reply() : no_reply();
            case arrival::not_a_frame: return no_reply();
            case arrival::incomplete: return bad_reply();
            case arrival::frame:
            case arrival::too_long: break;
        }
        switch (key ? match_reply(*key, reply()) : reply_match::answers) {
            case reply_match::answers: return got == arrival::frame || bad_reply();
            case reply_match::refuses: return bad_reply();
            case reply_match::other: other_frames = true; break;  // dropped; wait on for ours
        }
    }
}

efs_mgr::exchange::arrival efs_mgr::exchange::receive_frame(clock_type::time_point deadline) {
    received_ = 0;
    std::uint32_t got = 0;
    if (!rx_until(rx_buffer, 1, ms_until(deadline), &got)) return arrival::nothing;  // the link logged why
    if (got == 0) {
        log_reception(rx_buffer, 0);
        return arrival::nothing;
    }
    const auto first_byte = clock_type::now();

    std::uint32_t more = 0;
    bool link_ok = true;
    if (rx_buffer[0] == 0x7E) link_ok = rx_until(rx_buffer + 1, header_size - 1, frame_time_ms(header_size), &more);
    got += more;
    const bool frame_start = rx_buffer[0] == 0x7E && (got < 2 || rx_buffer[1] == 0x01);
    if (!frame_start) {
        // Not a reply frame: take in whatever else comes, so that it is logged with it
        // and not mistaken for the next reply.
        more = 0;
        rx_exact(rx_buffer + got, sizeof rx_buffer - got, inter_byte_guard_ms,
                 std::max(ms_until(deadline), inter_byte_guard_ms), &more);
        received_ = got + more;
        log_reception(rx_buffer, received_);
        return arrival::not_a_frame;
    }
    if (got < header_size) {
        received_ = got;
        log_reception(rx_buffer, got);
        return link_ok ? arrival::incomplete : arrival::nothing;
    }

    const auto frame_size = static_cast<std::uint32_t>(reply_frame_size(rx_buffer));
    if (frame_size > sizeof rx_buffer) return receive_too_long(frame_size, first_byte);
    more = 0;
    link_ok = rx_until(rx_buffer + header_size, frame_size - header_size,
                       ms_until(first_byte + milliseconds(frame_time_ms(frame_size))), &more);
    received_ = got + more;
    log_reception(rx_buffer, received_);
    if (!link_ok) return arrival::nothing;
    return received_ < frame_size ? arrival::incomplete : arrival::frame;
}

efs_mgr::exchange::arrival efs_mgr::exchange::receive_too_long(std::uint32_t frame_size,
                                                              clock_type::time_point first_byte) {
    // No reply may be this long, so it gets no grace for pauses: what pauses longer than
    // the guard is left for the next exchange to drop. Its first bytes stay in rx_buffer
    // (they tell whose reply it is); the rest is counted for the log and dropped.
    const std::uint32_t bound_ms = ms_until(first_byte + milliseconds(frame_time_ms(frame_size)));
    std::uint32_t kept = 0;
    bool link_ok = rx_exact(rx_buffer + header_size, sizeof rx_buffer - header_size, inter_byte_guard_ms, bound_ms,
                            &kept);
    kept += header_size;
    reception_record record;
    record.add(rx_buffer, kept);
    std::uint8_t scratch[1024];
    while (link_ok && kept == sizeof rx_buffer && record.size() < frame_size) {
        std::uint32_t more = 0;
        link_ok = rx_exact(scratch, std::min<std::uint32_t>(sizeof scratch, frame_size - record.size()),
                           inter_byte_guard_ms, ms_until(first_byte + milliseconds(frame_time_ms(frame_size))),
                           &more);
        if (more == 0) break;
        record.add(scratch, more);
    }
    record.log();
    received_ = kept;
    if (!link_ok) return arrival::nothing;
    return record.size() < frame_size ? arrival::incomplete : arrival::too_long;
}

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
