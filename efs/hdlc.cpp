/*
 * Works bit by bit without a table; a zero length never reads `data` and gives 0x0000.
 */
#include "efs/hdlc.h"

namespace lumo {

std::uint16_t hdlc_fcs16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t fcs = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        fcs ^= data[i];
        for (int bit = 0; bit < 8; ++bit) fcs = (fcs & 1) ? (fcs >> 1) ^ 0x8408 : fcs >> 1;
    }
    return static_cast<std::uint16_t>(~fcs);
}

}  // namespace lumo
