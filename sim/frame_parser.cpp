/*
 * Cuts a byte stream into frames and builds frames for sending. feed() appends input, and next()
 * takes one frame at a time from the front, choosing the non-HDLC or HDLC form by the first bytes.
 * Consumed bytes are only passed over by moving start_; the next feed() removes them from the
 * buffer. When a frame stays incomplete, discard_stale() gives up its start so that next() can try
 * again further on.
 */
#include "sim/frame_parser.h"

#include <algorithm>

namespace lumo::sim {

namespace {
constexpr std::uint8_t flag = 0x7E;
constexpr std::uint8_t escape = 0x7D;
constexpr std::uint8_t version = 0x01;
}  // namespace

void frame_parser::feed(std::span<const std::uint8_t> data) {
    compact();
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

void frame_parser::reset() {
    buffer_.clear();
    start_ = 0;
}

void frame_parser::drop(std::size_t count, bool garbage) {
    // Clamped so that start_ cannot pass the end of the buffer. Only garbage adds to skipped_;
    // frames and lone flags do not.
    count = std::min(count, pending());
    start_ += count;
    if (garbage) skipped_ += count;
}

void frame_parser::compact() {
    if (start_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
}

// An empty result means more input is needed, and the undecided bytes stay buffered. One feed()
// can complete several frames, so call this until it returns nothing.
std::optional<frame> frame_parser::next() {
    for (;;) {
        const std::size_t avail = pending();
        if (avail == 0) return std::nullopt;
        const std::uint8_t* p = buffer_.data() + start_;

        if (p[0] == flag) {
            if (avail < 2) return std::nullopt;
            if (p[1] != version) {  // a lone flag (HDLC frames may start with one)
                drop(1, false);
                continue;
            }
            if (avail < 4) return std::nullopt;
            // The length is little-endian and counts the payload only: 08 00 means 8, and the
            // flag, version, two length bytes and closing flag make 13 in total.
            const std::size_t length = p[2] | (std::size_t{p[3]} << 8);
            const std::size_t total = length + 5;
            if (avail < total) return std::nullopt;
            if (p[4 + length] != flag) {  // not a frame after all: skip this start
                // Only one byte goes, because a real frame may start inside the span that the
                // false length claimed.
                drop(1, true);
                continue;
            }
            frame f;
            f.hdlc = false;
            f.raw.assign(p, p + total);
            f.payload.assign(p + 4, p + 4 + length);
            drop(total, false);
            return f;
        }

        // An HDLC frame runs up to the next flag; without one yet, wait (within bounds).
        const std::uint8_t* end = std::find(p, p + avail, flag);
        if (end == p + avail) {
            if (avail > max_hdlc_frame) drop(avail, true);
            return std::nullopt;
        }
        const std::size_t body = static_cast<std::size_t>(end - p);
        if (auto payload = hdlc_decode({p, body})) {
            frame f;
            f.hdlc = true;
            f.raw.assign(p, end + 1);
            f.payload = std::move(*payload);
            drop(body + 1, false);
            return f;
        }
        // The flag itself stays, unlike after a good frame, where it is consumed as the
        // terminator.
        drop(body, true);  // garbage up to the flag, which may start a frame
    }
}

void frame_parser::discard_stale() {
    const std::size_t avail = pending();
    if (avail == 0) return;
    const std::uint8_t* p = buffer_.data() + start_;
    // Starting at 1 guarantees progress even if the front looks like a valid start. A flag in the
    // last position is kept because its version byte may still arrive; with no candidate at all,
    // everything pending is dropped.
    std::size_t i = 1;
    for (; i < avail; ++i) {
        if (p[i] == flag && (i + 1 == avail || p[i + 1] == version)) break;
    }
    drop(i, true);
}

// The CRC-16 used by HDLC, bits taken lowest first, hence the reflected polynomial 0x8408 and the
// right shift. The final inversion makes empty input give 0.
std::uint16_t fcs16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

bytes hdlc_encode(std::span<const std::uint8_t> payload) {
    const std::uint16_t crc = fcs16(payload);
    bytes out;
    out.reserve(payload.size() + 8);
    // A flag inside the data would end the frame early, so 7E is sent as 7D 5E and 7D as 7D 5D.
    // The checksum covers the unescaped payload, but its own two bytes are escaped too; only the
    // closing flag goes out raw.
    auto put = [&out](std::uint8_t b) {
        if (b == flag || b == escape) {
            out.push_back(escape);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    };
    for (std::uint8_t b : payload) put(b);
    put(static_cast<std::uint8_t>(crc & 0xFF));
    put(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(flag);
    return out;
}

// Takes the bytes before the closing flag, without it. A flag inside, an escape with nothing after
// it, too few bytes or a wrong checksum gives nothing.
std::optional<bytes> hdlc_decode(std::span<const std::uint8_t> escaped) {
    bytes plain;
    plain.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        std::uint8_t b = escaped[i];
        if (b == flag) return std::nullopt;
        if (b == escape) {
            if (++i == escaped.size()) return std::nullopt;
            b = static_cast<std::uint8_t>(escaped[i] ^ 0x20);
        }
        plain.push_back(b);
    }
    if (plain.size() < 3) return std::nullopt;  // at least one payload byte and the FCS
    const std::size_t n = plain.size() - 2;
    const std::uint16_t got = static_cast<std::uint16_t>(plain[n] | (plain[n + 1] << 8));
    if (fcs16({plain.data(), n}) != got) return std::nullopt;
    plain.resize(n);
    return plain;
}

bytes nonhdlc_frame(std::span<const std::uint8_t> payload) {
    // The length field has 16 bits, so a longer payload is cut to 65535 bytes and field and data
    // agree. Nothing is escaped, since the receiver finds the end by length.
    const std::size_t length = std::min<std::size_t>(payload.size(), 0xFFFF);
    bytes out;
    out.reserve(length + 5);
    out.push_back(flag);
    out.push_back(version);
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back(flag);
    return out;
}

}  // namespace lumo::sim
