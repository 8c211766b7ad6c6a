// The request/reply exchange of every operation: send one request, take in frames
// until the reply to it has come, and record how it went on the manager.
#include "efs/efs_exchange.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "transport/serial_link.h"

namespace lumo {

std::uint8_t tx_buffer[efs_buffer_size];
std::uint8_t rx_buffer[efs_rx_buffer_size];

namespace {

using std::chrono::milliseconds;

// Once a frame has begun, the time all its bytes get to arrive: a second for a loaded
// host to deliver them, plus their transfer time at the slowest line a DM port runs at
// (115200 bit/s, ten bits a byte).
constexpr std::uint32_t frame_grace_ms = 1000;
constexpr std::uint32_t slowest_line_bytes_per_second = 11520;

constexpr std::uint32_t header_size = 4;  // 7E 01 and the 16-bit payload length

// The time by which a frame of `frame_bytes` whose first byte came at `first_byte`
// has arrived whole.
deadline frame_end(deadline::clock::time_point first_byte, std::uint32_t frame_bytes) {
    const std::uint32_t ms =
        frame_grace_ms + (frame_bytes * 1000 + slowest_line_bytes_per_second - 1) / slowest_line_bytes_per_second;
    return deadline(first_byte + milliseconds(ms));
}

}  // namespace

bool efs_mgr::exchange::send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size) {
    const std::optional<reply_key> key = reply_key_of(tx_buffer, frame_length);
    refused_by_diag_ = false;
    rx_discard_pending();
    // A failed write shows up as a missing reply.
    tx_data(tx_buffer, frame_length);

    // The same bound as a read of reply_size bytes: about 1 ms per byte, plus 1.
    const deadline reply_due = deadline::after_ms(reply_size + 1);
    bool other_frames = false;
    for (;;) {
        const arrival got = receive_frame(reply_due);
        switch (got) {
            case arrival::nothing: return other_frames ? bad_reply() : no_reply();
            case arrival::not_a_frame: return no_reply();
            case arrival::incomplete: return bad_reply();
            case arrival::frame:
            case arrival::too_long: break;
        }
        switch (key ? match_reply(*key, reply()) : reply_match::answers) {
            case reply_match::answers:
                if (got != arrival::frame) return bad_reply();
                if (key && !key->has_ids) take_latest_answer(*key);
                return true;
            case reply_match::refuses: refused_by_diag_ = true; return bad_reply();
            case reply_match::other: other_frames = true; break;  // dropped; wait on for ours
        }
    }
}

void efs_mgr::exchange::take_latest_answer(const reply_key& key) {
    std::vector<std::uint8_t> taken;
    // Bounded, for a phone that never stops sending.
    for (int frames = 0; frames < 16 && rx_pending(); ++frames) {
        if (taken.empty()) taken.assign(rx_buffer, rx_buffer + received_);
        const arrival got = receive_frame(deadline::after_ms(0));
        if (got == arrival::nothing) break;
        if (got == arrival::frame && match_reply(key, reply()) == reply_match::answers)
            taken.assign(rx_buffer, rx_buffer + received_);
    }
    if (taken.empty()) return;  // nothing came behind it: rx_buffer holds the answer
    std::copy(taken.begin(), taken.end(), rx_buffer);
    received_ = static_cast<std::uint32_t>(taken.size());
}

efs_mgr::exchange::arrival efs_mgr::exchange::receive_frame(deadline first_byte_due) {
    received_ = 0;
    std::uint32_t got = 0;
    if (!rx_until(rx_buffer, 1, first_byte_due.ms_left(), &got)) return arrival::nothing;  // the link logged why
    if (got == 0) {
        log_reception(rx_buffer, 0);
        return arrival::nothing;
    }
    const auto first_byte = deadline::clock::now();

    std::uint32_t more = 0;
    bool link_ok = true;
    if (rx_buffer[0] == 0x7E)
        link_ok = rx_until(rx_buffer + 1, header_size - 1, frame_end(first_byte, header_size).ms_left(), &more);
    got += more;
    const bool frame_start = rx_buffer[0] == 0x7E && (got < 2 || rx_buffer[1] == 0x01);
    if (!frame_start) {
        // Not a reply frame: take in whatever else comes, so that it is logged with it
        // and not mistaken for the next reply.
        more = 0;
        rx_exact(rx_buffer + got, sizeof rx_buffer - got, inter_byte_guard_ms,
                 std::max(first_byte_due.ms_left(), inter_byte_guard_ms), &more);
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
    const deadline whole_frame_due = frame_end(first_byte, frame_size);
    if (frame_size > sizeof rx_buffer) return receive_too_long(frame_size, whole_frame_due);
    more = 0;
    link_ok = rx_until(rx_buffer + header_size, frame_size - header_size, whole_frame_due.ms_left(), &more);
    received_ = got + more;
    log_reception(rx_buffer, received_);
    if (!link_ok) return arrival::nothing;
    return received_ < frame_size ? arrival::incomplete : arrival::frame;
}

efs_mgr::exchange::arrival efs_mgr::exchange::receive_too_long(std::uint32_t frame_size, deadline whole_frame_due) {
    // No reply may be this long, so it gets no grace for pauses: what pauses longer than
    // the guard is left for the next exchange to drop. Its first bytes stay in rx_buffer
    // (they tell whose reply it is); the rest is counted for the log and dropped.
    std::uint32_t kept = 0;
    bool link_ok = rx_exact(rx_buffer + header_size, sizeof rx_buffer - header_size, inter_byte_guard_ms,
                            whole_frame_due.ms_left(), &kept);
    kept += header_size;
    reception_record record;
    record.add(rx_buffer, kept);
    std::uint8_t scratch[1024];
    while (link_ok && kept == sizeof rx_buffer && record.size() < frame_size) {
        std::uint32_t more = 0;
        link_ok = rx_exact(scratch, std::min<std::uint32_t>(sizeof scratch, frame_size - record.size()),
                           inter_byte_guard_ms, whole_frame_due.ms_left(), &more);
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
    mgr_.last_detail_.clear();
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

}  // namespace lumo
