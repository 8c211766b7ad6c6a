// Replies are read as frames: by their length field, whatever pieces they come in.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "efs_peer_fixture.h"

namespace lumo {
namespace {

using test::bytes;
using test::reply_fields;

constexpr std::size_t stat_request_size = 12;  // stat of "/f"

class FrameRead : public test::scripted_phone {
protected:
    void SetUp() override {
        log_path_ = std::string("frames-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(log_path_.c_str());
        trace_log_close();
        trace_log_set_path(log_path_);
        scripted_phone::SetUp();
    }
    void TearDown() override {
        scripted_phone::TearDown();
        trace_log_close();
        trace_log_set_path("log.txt");
    }
    std::size_t reception_records() {
        trace_log_close();
        std::string text = test::read_file(log_path_);
        std::regex record(R"(INFO: function: rx_data:\d+ Received (\d+) bytes)");
        return std::distance(std::sregex_iterator(text.begin(), text.end(), record), std::sregex_iterator());
    }
    // The phone reads one stat request and sends `reply` in pieces of `piece` bytes.
    void answer_in_pieces(const bytes& reply, std::size_t piece, int gap_ms) {
        peer.run([=](test::pty_peer& p) {
            p.read_exact(stat_request_size);
            for (std::size_t at = 0; at < reply.size(); at += piece) {
                p.write(bytes(reply.begin() + at, reply.begin() + std::min(reply.size(), at + piece)));
                std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
            }
        });
    }
    std::string log_path_;
    const bytes stat_reply = reply_fields(15, 36, {{8, 0}, {12, 0x81A4}, {16, 4242}, {20, 1}});
};

TEST_F(FrameRead, ReplyInOnePiece) {
    answer_in_pieces(stat_reply, stat_reply.size(), 0);
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 4242);
    EXPECT_EQ(reception_records(), 1u);
}

TEST_F(FrameRead, ReplyInSmallPiecesIsLoggedOnceWhole) {
    answer_in_pieces(stat_reply, 3, 4);
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 4242);
    EXPECT_EQ(reception_records(), 1u);
    trace_log_close();
    EXPECT_NE(test::read_file(log_path_).find("Received 37 bytes"), std::string::npos);
}

TEST_F(FrameRead, ReplyThatStopsMidFrameIsBad) {
    answer_in_pieces(bytes(stat_reply.begin(), stat_reply.begin() + 20), 20, 0);
    efs_stat_info info;
    EXPECT_FALSE(mgr->stat_path("/f", info));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
}

TEST_F(FrameRead, LengthBeyondTheBufferIsBadAndItsBytesAreDropped) {
    bytes huge = stat_reply;
    huge[2] = 0x00;
    huge[3] = 0x20;  // announces 8192 payload bytes
    huge.resize(8192 + 5, 0x33);
    answer_in_pieces(huge, 1000, 1);
    efs_stat_info info;
    EXPECT_FALSE(mgr->stat_path("/f", info));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
    peer.join();

    answer({{stat_request_size, stat_reply}});
    ASSERT_TRUE(mgr->stat_path("/f", info)) << "the next request gets its own reply";
    EXPECT_EQ(info.size, 4242);
}

TEST_F(FrameRead, StaleBytesBeforeTheRequestAreDiscarded) {
    // A reply that came too late for some earlier request waits on the line.
    peer.write(reply_fields(15, 36, {{8, 0}, {16, 1111}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    answer({{stat_request_size, stat_reply}});
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 4242);
}

}  // namespace
}  // namespace lumo
