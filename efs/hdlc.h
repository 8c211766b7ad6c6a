// HDLC helpers for the start-up exchange, which still speaks HDLC framing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

// Frame check sequence of an HDLC frame: CRC-16 over the reflected polynomial 0x8408,
// initial value 0xFFFF, complemented at the end. Sent low byte first.
std::uint16_t hdlc_fcs16(const std::uint8_t* data, std::size_t length);

}  // namespace lumo
