// Replies are read as frames: by their length field, whatever pieces they come in.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "efs/efs_request.h"
#include "efs_peer_fixture.h"
#include "test_trace_log.h"

namespace lumo {
namespace {

using test::bytes;
using test::reply_fields;

constexpr std::size_t stat_request_size = 12;  // stat of "/f"

class FrameRead : public test::scripted_phone {
protected:
    std::size_t reception_records() { return received_counts().size(); }
    // The byte counts of the reception records, in order.
    std::vector<int> received_counts() {
        std::string text = log_text();
        std::regex record(R"(INFO: function: rx_data:\d+ Received (\d+) bytes)");
        std::vector<int> counts;
        for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it)
            counts.push_back(std::stoi((*it)[1]));
        return counts;
    }
    std::string log_text() { return trace.text(); }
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
    test::test_trace_log trace{"frames-"};
    const std::string& log_path_ = trace.path();
    const bytes stat_reply = reply_fields(efs_stat, 36, {{8, 0}, {12, 0x81A4}, {16, 4242}, {20, 1}});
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

TEST_F(FrameRead, PausesInsideAFrameAreWaitedFor) {
    // Pauses far longer than the 10 ms a read allows between bytes: in the header
    // (pieces of 2 bytes) and after it (pieces of 9).
    for (std::size_t piece : {std::size_t{2}, std::size_t{9}}) {
        SCOPED_TRACE(piece);
        answer_in_pieces(stat_reply, piece, 30);
        efs_stat_info info;
        ASSERT_TRUE(mgr->stat_path("/f", info));
        EXPECT_EQ(info.size, 4242);
        peer.join();
    }
    EXPECT_EQ(received_counts(), (std::vector<int>{37, 37}));
}

TEST_F(FrameRead, ReplyThatStopsMidFrameIsBadWithinItsBound) {
    answer_in_pieces(bytes(stat_reply.begin(), stat_reply.begin() + 20), 20, 0);
    efs_stat_info info;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mgr->stat_path("/f", info));
    // The rest of a 37-byte frame gets a second and its transfer time: it fails then,
    // not after a pause of 10 ms, and not much later either.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
    EXPECT_EQ(received_counts(), std::vector<int>{20});
}

TEST_F(FrameRead, FramesDroppedAsNotTheReplyAreLoggedEachWhole) {
    const bytes stray = reply_fields(99, 12, {{8, 0}});  // 13 bytes
    answer_in_pieces(test::concat({stray, stray, stat_reply}), 1000, 0);
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 4242);
    EXPECT_EQ(received_counts(), (std::vector<int>{13, 13, 37}));
}

TEST_F(FrameRead, LengthBeyondTheBufferIsBadAndItsBytesAreDropped) {
    bytes huge = stat_reply;
    huge[2] = 0x00;
    huge[3] = 0x30;  // announces 12288 payload bytes, more than the largest read reply
    static_assert(12288 + 5 > efs_rx_buffer_size);
    huge.resize(12288 + 5, 0x33);
    answer_in_pieces(huge, 1000, 1);
    efs_stat_info info;
    EXPECT_FALSE(mgr->stat_path("/f", info));
    EXPECT_EQ(mgr->last_failure(), efs_mgr::failure::bad_reply);
    peer.join();
    // Logged with its true length and its true last bytes.
    EXPECT_EQ(received_counts(), std::vector<int>{12293});
    EXPECT_NE(log_text().find("Last few bytes: 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 \n"), std::string::npos);

    answer({{stat_request_size, stat_reply}});
    ASSERT_TRUE(mgr->stat_path("/f", info)) << "the next request gets its own reply";
    EXPECT_EQ(info.size, 4242);
}

TEST_F(FrameRead, StaleBytesBeforeTheRequestAreDiscardedAndLogged) {
    // A reply that came too late for some earlier request waits on the line, with
    // three more bytes after it.
    peer.write(test::concat({reply_fields(efs_stat, 36, {{8, 0}, {16, 1111}}), bytes{0xA1, 0xA2, 0xA3}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    answer({{stat_request_size, stat_reply}});
    efs_stat_info info;
    ASSERT_TRUE(mgr->stat_path("/f", info));
    EXPECT_EQ(info.size, 4242);
    EXPECT_EQ(received_counts(), (std::vector<int>{40, 37}));
    const std::string text = log_text();
    const std::size_t dropped = text.find("Received 40 bytes");
    ASSERT_NE(dropped, std::string::npos);
    EXPECT_NE(text.find("First few bytes: 7E 01 20 00 4B 3E 0F 00 00 00 00 00 00 00 00 00 \n", dropped),
              std::string::npos);
    EXPECT_NE(text.find("Last few bytes: 00 00 00 00 00 00 00 00 00 00 00 00 7E A1 A2 A3 \n", dropped),
              std::string::npos);
}

}  // namespace
}  // namespace lumo
