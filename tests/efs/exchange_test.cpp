#include <gtest/gtest.h>

#include "efs_peer_fixture.h"

namespace lumo {
namespace {

using test::bytes;
using test::reply_fields;
using Exchange = test::scripted_phone;

constexpr std::size_t close_request_size = 13;

TEST_F(Exchange, ReplyWithTheFrameStartIsDecodedWhateverItEchoes) {
    // The echo names sub-command 99, not close: only 7E 01 is checked.
    answer({{close_request_size, reply_fields(99, 12, {{8, 0}})}});
    EXPECT_TRUE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::none);
    peer.join();
    EXPECT_EQ(requests[0], (bytes{0x7E, 0x01, 0x08, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x7E}));
}

TEST_F(Exchange, PhoneErrorFailsAndIsKept) {
    answer({{close_request_size, reply_fields(3, 12, {{8, 9}})}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, 9);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::phone_error);
}

TEST_F(Exchange, ReplyWithoutTheFrameStartFailsAndKeepsLastError) {
    mgr->last_error = 17;
    bytes reply = reply_fields(3, 12, {{8, 0}});
    reply[1] = 0x02;  // error field 0, but not a reply frame
    answer({{close_request_size, reply}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, 17);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::no_reply);
}

TEST_F(Exchange, RefusedOpenLeavesTheDescriptorAndTakesTheErrorAtTwelve) {
    answer({{18 + 4, reply_fields(2, 16, {{8, 0xFFFFFFFF}, {12, 2}})}});
    std::int32_t fd = 1234;
    EXPECT_FALSE(mgr->open_file("/nof", 0, 0, fd));
    EXPECT_EQ(fd, 1234);
    EXPECT_EQ(mgr->last_error, 2);
}

TEST_F(Exchange, ShortReplyNeverReadsAnOlderReplyLeftInTheBuffer) {
    // First a long stat reply fills the buffer, then a reply that stops after the
    // header: its error field would lie in the old bytes, which hold 0 there.
    bytes stat_reply = reply_fields(15, 36, {{8, 0}, {12, 0x81A4}, {16, 100}});
    bytes truncated = {0x7E, 0x01, 0x04, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0x7E};
    answer({{10 + 2, stat_reply}, {close_request_size, truncated}});
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 100);
    mgr->last_error = 5;
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, 5);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
}

TEST_F(Exchange, RequestTooLongForTheTransmitBufferIsNotSent) {
    std::string path(5000, 'x');
    EXPECT_FALSE(mgr->unlink_file(path.c_str()));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::invalid_request);
    EXPECT_TRUE(peer.read_until_quiet(30, 200).empty());
}

}  // namespace
}  // namespace lumo
