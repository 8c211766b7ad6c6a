// The phone simulator's framing: a byte stream from the DM port cut into frames, and
// the two framings of replies.
//
// Two framings share the wire:
// - HDLC, used by the start-up handshake: the payload with 0x7E and 0x7D escaped as
//   0x7D, byte ^ 0x20, then its FCS-16 (low byte first, escaped too), then 0x7E. A
//   leading 0x7E flag is allowed and ignored.
// - non-HDLC: 0x7E, 0x01, 16-bit payload length L, L payload bytes sent as they are
//   (0x7E and 0x7D included), 0x7E. Such a frame is delimited by its length, never by
//   scanning for 0x7E.
//
// Anything else is garbage, skipped up to the next frame start. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumo::sim {

using bytes = std::vector<std::uint8_t>;

struct frame {
    bool hdlc = false;  // HDLC start-up framing (else non-HDLC)
    bytes raw;          // the frame's bytes as on the wire (a leading lone 0x7E excluded)
    bytes payload;      // HDLC: unescaped, without FCS; non-HDLC: the L payload bytes
};

class frame_parser {
public:
    // Longest HDLC frame accepted, in wire bytes; longer runs without 0x7E are garbage.
    static constexpr std::size_t max_hdlc_frame = 8192;

    void feed(std::span<const std::uint8_t> data);
    void feed(const std::uint8_t* data, std::size_t size) { feed({data, size}); }

    // The next complete frame, or nothing while more bytes are needed.
    std::optional<frame> next();

    // Called when the line stayed idle with bytes pending: the pending start is taken
    // to be garbage and skipped up to the next possible frame start (a 7E 01 pair).
    void discard_stale();

    std::size_t pending() const { return buffer_.size() - start_; }
    std::size_t skipped() const { return skipped_; }  // garbage bytes dropped so far
    void reset();

private:
    void drop(std::size_t count, bool garbage);
    void compact();

    bytes buffer_;
    std::size_t start_ = 0;  // first unparsed byte
    std::size_t skipped_ = 0;
};

// HDLC FCS-16 (RFC 1662): reflected polynomial 0x8408, initial 0xFFFF, complemented.
std::uint16_t fcs16(std::span<const std::uint8_t> data);

// Payload + FCS (low byte first), escaped, then 0x7E.
bytes hdlc_encode(std::span<const std::uint8_t> payload);

// Unescapes an HDLC frame (its 0x7E terminator excluded) and checks its FCS. Returns
// the payload without FCS, or nothing when too short, badly escaped or the FCS is wrong.
std::optional<bytes> hdlc_decode(std::span<const std::uint8_t> escaped);

// 7E 01 L16 payload 7E. Payloads above 65535 bytes are cut to 65535.
bytes nonhdlc_frame(std::span<const std::uint8_t> payload);

}  // namespace lumo::sim
