// The HDLC frame check sequence of the start-up frames.
#include <gtest/gtest.h>

#include <vector>

#include "efs/hdlc.h"

namespace lumo {
namespace {

struct fcs_case {
    std::vector<std::uint8_t> payload;
    std::uint8_t low, high;
};

TEST(HdlcFcs, ReproducesTheStartUpFrames) {
    const fcs_case cases[] = {
        {{0x0C}, 0x14, 0x3A},
        {{0x4B, 0x04, 0x0E, 0x00}, 0x0D, 0xD3},
        {{0x4B, 0x08, 0x02, 0x00}, 0x0E, 0xDF},
        {{0x4B, 0x12, 0x18, 0x02, 0x01}, 0x00, 0xD2},
        {{0x4B, 0x12, 0x18, 0x02, 0x01, 0x00}, 0xAA, 0xF0},  // the phone's acceptance
    };
    for (const fcs_case& c : cases) {
        std::uint16_t fcs = hdlc_fcs16(c.payload.data(), c.payload.size());
        EXPECT_EQ(fcs & 0xFF, c.low);
        EXPECT_EQ(fcs >> 8, c.high);
    }
}

}  // namespace
}  // namespace lumo
