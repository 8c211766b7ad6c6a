// Tiny helpers for the simulator's tests: request frames built by hand, reply fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim_test {

using bytes = std::vector<std::uint8_t>;

inline bytes u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline bytes u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
inline bytes str0(const std::string& s) {
    bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Request payload 4B 3E SUB16 args.
inline bytes payload(std::uint16_t sub, std::initializer_list<bytes> args = {}) {
    bytes out = cat({{0x4B, 0x3E}, u16(sub)});
    for (const auto& a : args) out.insert(out.end(), a.begin(), a.end());
    return out;
}

// Non-HDLC request frame 7E 01 L16 payload 7E.
inline bytes wire_frame(const bytes& p) { return cat({{0x7E, 0x01}, u16(static_cast<std::uint16_t>(p.size())), p, {0x7E}}); }
inline bytes request(std::uint16_t sub, std::initializer_list<bytes> args = {}) { return wire_frame(payload(sub, args)); }

// 32-bit little-endian field of a reply frame; 0xDEADBEEF when the reply is too short.
inline std::uint32_t at32(const bytes& r, std::size_t off) {
    if (r.size() < off + 4) return 0xDEADBEEF;
    return r[off] | (r[off + 1] << 8) | (r[off + 2] << 16) | (std::uint32_t{r[off + 3]} << 24);
}
inline std::int32_t err_at(const bytes& r, std::size_t off) { return static_cast<std::int32_t>(at32(r, off)); }
inline std::uint16_t at16(const bytes& r, std::size_t off) {
    if (r.size() < off + 2) return 0xDEAD;
    return static_cast<std::uint16_t>(r[off] | (r[off + 1] << 8));
}
// Zero-terminated text from `off`.
inline std::string text_at(const bytes& r, std::size_t off) {
    std::string s;
    for (std::size_t i = off; i < r.size() && r[i] != 0; ++i) s.push_back(static_cast<char>(r[i]));
    return s;
}

// The four handshake frames and the expected reply to the fourth.
inline const std::vector<bytes>& handshake_frames() {
    static const std::vector<bytes> frames = {
        {0x0C, 0x14, 0x3A, 0x7E},
        {0x4B, 0x04, 0x0E, 0x00, 0x0D, 0xD3, 0x7E},
        {0x4B, 0x08, 0x02, 0x00, 0x0E, 0xDF, 0x7E},
        {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xD2, 0x7E},
    };
    return frames;
}
inline const bytes& handshake_ack() {
    static const bytes ack = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xAA, 0xF0, 0x7E};
    return ack;
}

}  // namespace sim_test
