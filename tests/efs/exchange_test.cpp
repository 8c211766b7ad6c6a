// One request, one reply: frames matched to their requests, late and stray frames
// passed over, each reply field read from its offset.
#include <gtest/gtest.h>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "efs_peer_fixture.h"

namespace lumo {
namespace {

using test::bytes;
using test::reply_fields;
using Exchange = test::scripted_phone;

constexpr std::size_t close_request_size = 13;

TEST_F(Exchange, FrameEchoingAnotherRequestIsDroppedAndTheReplyAwaited) {
    // First a frame that echoes sub-command 99 with error 0, then close's own reply.
    answer({{close_request_size,
             test::concat({reply_fields(99, 12, {{8, 0}}), reply_fields(efs_close, 12, {{8, efs_ebadf}})})}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, efs_ebadf) << "the error of close's own reply";
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::phone_error);
    peer.join();
    EXPECT_EQ(requests[0], (bytes{0x7E, 0x01, 0x08, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x7E}));
}

TEST_F(Exchange, OnlyFramesOfOtherRequestsByTheDeadlineIsABadReply) {
    mgr->last_error = efs_eexist;
    answer({{close_request_size, reply_fields(99, 12, {{8, 0}})}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, efs_eexist);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
}

TEST_F(Exchange, LateReplyOfAnEarlierRequestIsNotTakenForTheNextOne) {
    // The phone answers an opendir too late: its reply (handle 0x7E7E0002) comes only
    // after the next request, a stat, has gone out, right before the stat's reply.
    const bytes late_opendir = reply_fields(efs_opendir, 16, {{8, 0x7E7E0002}, {12, 0}});
    const bytes stat_reply = reply_fields(efs_stat, 36, {{8, 0}, {12, 0x81A4}, {16, 321}});
    peer.run([&](test::pty_peer& p) {
        requests.push_back(p.read_exact(10 + 2));
        requests.push_back(p.read_exact(10 + 2, 3000));
        p.write(test::concat({late_opendir, stat_reply}));
    });
    std::uint32_t handle = 0;
    EXPECT_FALSE(mgr->open_directory("/d", handle));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::no_reply);
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 321);
    EXPECT_EQ(info.mode, 0x81A4);
}

TEST_F(Exchange, StatReplyGivesEachFieldFromItsOwnOffset) {
    answer({{10 + 2, reply_fields(efs_stat, 36, {{8, 0}, {12, 0x11}, {16, 0x22}, {20, 0x33}, {24, 0x44}, {28, 0x55},
                                            {32, 0x66}})}});
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.mode, 0x11);
    EXPECT_EQ(info.size, 0x22);
    EXPECT_EQ(info.nlink, 0x33);
    EXPECT_EQ(info.atime, 0x44);
    EXPECT_EQ(info.mtime, 0x55);
    EXPECT_EQ(info.ctime, 0x66);
}

TEST_F(Exchange, StatfsReplyGivesItsTenWordsFromTheirOwnOffsets) {
    answer({{10 + 1, reply_fields(efs_statfs, 52,
                                  {{8, 0}, {12, 0x101}, {16, 0x102}, {20, 0x103}, {24, 0x104}, {28, 0x105},
                                   {32, 0x106}, {36, 0x107}, {40, 0x108}, {44, 0x109}, {48, 0x10A}})}});
    efs_statfs_info info;
    ASSERT_TRUE(mgr->statfs_path("/", info));
    const std::uint32_t words[] = {info.fs_id,        info.fs_type[0],     info.fs_type[1], info.block_size,
                                   info.total_blocks, info.avail_blocks,   info.free_blocks, info.max_file_size,
                                   info.nfiles,       info.max_nfiles};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(words[i], 0x101 + i) << "word " << i;
}

// A sync poll's reply: sequence number at 8, status byte at 10, error at 11.
bytes sync_poll_reply(std::uint16_t sequence, std::uint8_t status, std::uint32_t error) {
    bytes fields = {static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8), status};
    test::put_u32(fields, 3, error);
    return test::reply_frame(efs_sync, fields);
}

constexpr std::size_t sync_request_size = 12 + 2;  // sync of "/s"

// A poll's reply to the poll it answers: its sequence number echoed.
test::reply_maker poll_answer(std::uint8_t status, std::uint32_t error) {
    return [=](const bytes& request) {
        return sync_poll_reply(static_cast<std::uint16_t>(request[8] | request[9] << 8), status, error);
    };
}

test::reply_maker fixed(bytes reply) {
    return [reply](const bytes&) { return reply; };
}

TEST_F(Exchange, SyncPollErrorIsTakenFromOffsetEleven) {
    answer_with({{sync_request_size, fixed(reply_fields(efs_sync, 18, {{8, 0}}))},
                 {sync_request_size, poll_answer(0, efs_eio)}});
    EXPECT_FALSE(mgr->sync_file("/s"));
    EXPECT_EQ(mgr->last_error, efs_eio);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::phone_error);
    peer.join();
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], requests[1]) << "a poll repeats the request";
    EXPECT_TRUE(peer.read_until_quiet(30, 100).empty()) << "no poll after the error";
}

TEST_F(Exchange, SyncWhoseFirstReplyFailsTheFrameCheckStillPolls) {
    answer_with({{sync_request_size, fixed(bytes{0x00, 0x11, 0x22})}, {sync_request_size, poll_answer(1, 0)}});
    EXPECT_TRUE(mgr->sync_file("/s"));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::none);
    peer.join();
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(Exchange, ALateCopyOfTheSyncAcknowledgementIsNoPollsAnswer) {
    // The acknowledgement comes twice: the copy arrives where the first poll's reply
    // belongs. Read as a poll's reply its fields would give a nonsense error value; it
    // does not echo the poll's number, so the next poll is asked and its answer counts.
    const bytes acknowledgement = reply_fields(efs_sync, 18, {{8, 0}, {12, 0x00010007}});
    answer_with({{sync_request_size, fixed(acknowledgement)},
                 {sync_request_size, fixed(acknowledgement)},
                 {sync_request_size, poll_answer(1, 0)}});
    EXPECT_TRUE(mgr->sync_file("/s"));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::none);
    EXPECT_TRUE(mgr->last_sync_confirmed());
    peer.join();
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(Exchange, PhoneErrorFailsAndIsKept) {
    answer({{close_request_size, reply_fields(efs_close, 12, {{8, efs_ebadf}})}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, efs_ebadf);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::phone_error);
}

TEST_F(Exchange, ReplyWithoutTheFrameStartFailsAndKeepsLastError) {
    mgr->last_error = efs_eexist;
    bytes reply = reply_fields(efs_close, 12, {{8, 0}});
    reply[1] = 0x02;  // error field 0, but not a reply frame
    answer({{close_request_size, reply}});
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, efs_eexist);
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::no_reply);
}

TEST_F(Exchange, RefusedOpenLeavesTheDescriptorAndTakesTheErrorAtTwelve) {
    answer({{18 + 4, reply_fields(efs_open, 16, {{8, 0xFFFFFFFF}, {12, efs_enoent}})}});
    std::int32_t fd = 1234;
    EXPECT_FALSE(mgr->open_file("/nof", 0, 0, fd));
    EXPECT_EQ(fd, 1234);
    EXPECT_EQ(mgr->last_error, efs_enoent);
}

TEST_F(Exchange, ShortReplyNeverReadsAnOlderReplyLeftInTheBuffer) {
    // First a long stat reply fills the buffer, then a reply that stops after the
    // header: its error field would lie in the old bytes, which hold 0 there.
    bytes stat_reply = reply_fields(efs_stat, 36, {{8, 0}, {12, 0x81A4}, {16, 100}});
    bytes truncated = {0x7E, 0x01, 0x04, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0x7E};
    answer({{10 + 2, stat_reply}, {close_request_size, truncated}});
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 100);
    mgr->last_error = efs_eio;
    EXPECT_FALSE(mgr->close_file(3));
    EXPECT_EQ(mgr->last_error, efs_eio);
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
