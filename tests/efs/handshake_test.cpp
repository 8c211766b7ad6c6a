// The start-up handshake that switches the DM port to non-HDLC framing: its frames, refusals and silences.
#include <gtest/gtest.h>

#include "efs_peer_fixture.h"

namespace lumo {
namespace {

using test::bytes;
using Handshake = test::scripted_phone;

// Each frame is a payload, its 16-bit FCS with the low byte first, and a closing 0x7E: here the
// payload 0x0C has the FCS 0x3A14, sent as 14 3A.
const bytes step1 = {0x0C, 0x14, 0x3A, 0x7E};
const bytes step2 = {0x4B, 0x04, 0x0E, 0x00, 0x0D, 0xD3, 0x7E};
const bytes step3 = {0x4B, 0x08, 0x02, 0x00, 0x0E, 0xDF, 0x7E};
const bytes step4 = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xD2, 0x7E};
const bytes accepted = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xAA, 0xF0, 0x7E};

TEST_F(Handshake, SendsTheFourFramesAndAcceptsTheSwitch) {
    // The numbers are the lengths of the four requests. The first three replies are too short to
    // hold a payload and an FCS, yet the handshake succeeds on the fourth.
    answer({{4, {0x0C, 0x00, 0x7E}}, {7, {0x4B, 0x04, 0x7E}}, {7, {0x4B, 0x08, 0x7E}}, {8, accepted}});
    EXPECT_TRUE(mgr->handshake());
    peer.join();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], step1);
    EXPECT_EQ(requests[1], step2);
    EXPECT_EQ(requests[2], step3);
    EXPECT_EQ(requests[3], step4);
}

TEST_F(Handshake, StatusOneIsARefusal) {
    // Status 1 with its own valid FCS.
    answer({{4, {}}, {7, {}}, {7, {}}, {8, {0x4B, 0x12, 0x18, 0x02, 0x01, 0x01, 0x23, 0xE1, 0x7E}}});
    EXPECT_FALSE(mgr->handshake());
}

TEST_F(Handshake, SilentFirstStepsStillReachTheSwitch) {
    answer({{4, {}}, {7, {}}, {7, {}}, {8, accepted}});
    EXPECT_TRUE(mgr->handshake());
}

TEST_F(Handshake, ATruncatedAcceptanceIsARefusal) {
    // Keeps 8 of the 9 bytes: status 0 and its FCS arrive whole, and only the closing 0x7E is
    // missing.
    answer({{4, {}}, {7, {}}, {7, {}}, {8, bytes(accepted.begin(), accepted.begin() + 8)}});
    EXPECT_FALSE(mgr->handshake());
}

TEST_F(Handshake, SilentPhoneFailsIt) {
    EXPECT_FALSE(mgr->handshake());
}

}  // namespace
}  // namespace lumo
