// The simulator's framing: FCS, HDLC escaping, and the byte-stream parser.
#include "sim/frame_parser.h"

#include <gtest/gtest.h>

#include "sim/sim_test_util.h"

using namespace lumo::sim;
using namespace sim_test;

namespace {

// Drains the parser after each feed and returns the frames in arrival order. The caller keeps the
// parser, so it can check skipped() and pending() afterwards. Feeding single bytes shows that
// frames do not depend on how the input was cut up.
std::vector<frame> parse_all(frame_parser& parser, const bytes& data, bool byte_by_byte = false) {
    std::vector<frame> out;
    auto drain = [&] {
        while (auto f = parser.next()) out.push_back(std::move(*f));
    };
    if (byte_by_byte) {
        for (std::uint8_t b : data) {
            parser.feed(&b, 1);
            drain();
        }
    } else {
        parser.feed(data);
        drain();
    }
    return out;
}

}  // namespace

TEST(FrameParser, FcsOfTheHandshakeFrames) {
    // Payload, FCS low byte, FCS high byte: the start-up frames and the expected step-4 reply.
    const std::vector<std::pair<bytes, std::uint16_t>> cases = {
        {{0x0C}, 0x3A14},
        {{0x4B, 0x04, 0x0E, 0x00}, 0xD30D},
        {{0x4B, 0x08, 0x02, 0x00}, 0xDF0E},
        {{0x4B, 0x12, 0x18, 0x02, 0x01}, 0xD200},
        {{0x4B, 0x12, 0x18, 0x02, 0x01, 0x00}, 0xF0AA},
    };
    // The low byte of the value goes on the wire first: 0x3A14 for payload 0C gives the frame 0C
    // 14 3A 7E.
    for (const auto& [payload, fcs] : cases) EXPECT_EQ(fcs16(payload), fcs);
    EXPECT_EQ(hdlc_encode(bytes{0x4B, 0x12, 0x18, 0x02, 0x01, 0x00}), handshake_ack());
}

TEST(FrameParser, HdlcEscapingRoundTrip) {
    const bytes payload = {0x01, 0x7E, 0x02, 0x7D, 0x5E};
    const bytes wire = hdlc_encode(payload);
    // 7E becomes 7D 5E and 7D becomes 7D 5D, while a plain 5E stays as it is. The comparison stops
    // after seven bytes because the FCS follows them.
    EXPECT_EQ(bytes(wire.begin(), wire.begin() + 7), (bytes{0x01, 0x7D, 0x5E, 0x02, 0x7D, 0x5D, 0x5E}));
    EXPECT_EQ(wire.back(), 0x7E);
    EXPECT_EQ(std::count(wire.begin(), wire.end() - 1, 0x7E), 0);
    // hdlc_decode takes a frame without its closing flag, so the last byte is cut off here and for
    // the damaged copy below.
    auto decoded = hdlc_decode({wire.data(), wire.size() - 1});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, payload);

    bytes bad(wire.begin(), wire.end() - 1);
    bad[0] ^= 1;
    EXPECT_FALSE(hdlc_decode(bad));                        // FCS mismatch
    EXPECT_FALSE(hdlc_decode(bytes{0x0C, 0x14}));          // too short
    // 0C 14 3A alone is a valid frame body, so it must be the final 7D, with nothing after it to
    // unescape, that causes the refusal.
    EXPECT_FALSE(hdlc_decode(bytes{0x0C, 0x14, 0x3A, 0x7D}));  // dangling escape
}

TEST(FrameParser, NonHdlcFrameBuilder) {
    // The length counts the payload alone, low byte first: four payload bytes give 04 00 and a
    // frame of nine bytes.
    EXPECT_EQ(nonhdlc_frame(bytes{0x4B, 0x3E, 0x01, 0x00}), (bytes{0x7E, 0x01, 0x04, 0x00, 0x4B, 0x3E, 0x01, 0x00, 0x7E}));
    EXPECT_EQ(nonhdlc_frame(bytes{}), (bytes{0x7E, 0x01, 0x00, 0x00, 0x7E}));
}

TEST(FrameParser, Streams) {
    const bytes close3 = request(3, {u32(3)});
    // The payload contains 7E 01, which looks like the start of another frame, and ends in 7E just
    // before the closing flag. The parser has to go by the length field; stopping at the next 7E
    // would cut this frame short.
    const bytes with_flags = request(5, {u32(0x7E), u32(0x7D7E), bytes{0x7E, 0x7D, 0x7E, 0x01, 0x7E}});
    bytes handshake;
    for (const auto& f : handshake_frames()) handshake.insert(handshake.end(), f.begin(), f.end());

    struct stream_case {
        const char* name;
        bytes input;
        std::vector<bytes> frames;  // raw bytes of the frames expected
        std::vector<bool> hdlc;
        // A lone flag or HDLC end flag is not counted: 7E 02 99 gives 2 and 0C 14 3B 7E gives 3. A
        // non-HDLC frame with a wrong end marker counts in full, so 7E 01 01 00 AA BB gives 6.
        std::size_t skipped;
    };
    const std::vector<stream_case> cases = {
        {"one non-HDLC frame", close3, {close3}, {false}, 0},
        {"payload with 7E and 7D unescaped", with_flags, {with_flags}, {false}, 0},
        {"the four handshake frames", handshake, handshake_frames(), {true, true, true, true}, 0},
        {"handshake then requests", cat({handshake, close3, with_flags}),
         {handshake_frames()[0], handshake_frames()[1], handshake_frames()[2], handshake_frames()[3], close3, with_flags},
         {true, true, true, true, false, false}, 0},
        {"leading HDLC flag", cat({{0x7E}, handshake_frames()[0]}), {handshake_frames()[0]}, {true}, 0},
        {"garbage before a frame", cat({{0x11, 0x22, 0x33}, close3}), {close3}, {false}, 3},
        {"garbage with a lone flag", cat({{0x7E, 0x02, 0x99}, close3}), {close3}, {false}, 2},
        {"bad end marker resyncs", cat({{0x7E, 0x01, 0x01, 0x00, 0xAA, 0xBB}, close3}), {close3}, {false}, 6},
        {"empty payload", bytes{0x7E, 0x01, 0x00, 0x00, 0x7E}, {bytes{0x7E, 0x01, 0x00, 0x00, 0x7E}}, {false}, 0},
        {"HDLC with a bad FCS is garbage", cat({{0x0C, 0x14, 0x3B, 0x7E}, close3}), {close3}, {false}, 3},
    };
    for (const auto& c : cases) {
        for (bool byte_by_byte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byte_by_byte ? " (byte by byte)" : ""));
            // A new parser for each run, so the skipped count starts at zero and no bytes carry
            // over from the previous case.
            frame_parser parser;
            const auto frames = parse_all(parser, c.input, byte_by_byte);
            // Must be fatal, since the loop below uses the same index for the expected lists.
            ASSERT_EQ(frames.size(), c.frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i].raw, c.frames[i]);
                EXPECT_EQ(frames[i].hdlc, c.hdlc[i]);
            }
            EXPECT_EQ(parser.skipped(), c.skipped);
            EXPECT_EQ(parser.pending(), 0u);
        }
    }
}

TEST(FrameParser, PayloadsAreDecoded) {
    frame_parser parser;
    const auto frames = parse_all(parser, cat({handshake_frames()[3], request(8, {str0("/a")})}));
    ASSERT_EQ(frames.size(), 2u);
    // The FCS bytes 00 D2 and the closing flag are no longer there.
    EXPECT_EQ(frames[0].payload, (bytes{0x4B, 0x12, 0x18, 0x02, 0x01}));
    EXPECT_EQ(frames[1].payload, payload(8, {str0("/a")}));
}

TEST(FrameParser, IncompleteFramesWaitThenGoStale) {
    frame_parser parser;
    const bytes close3 = request(3, {u32(3)});
    // A frame whose length promises more than ever comes, then a real frame.
    parser.feed(bytes{0x7E, 0x01, 0xFF, 0x00, 0x01, 0x02});
    // The header promises 0x00FF = 255 payload bytes, so the frame would need 260 in total. The 6
    // bytes here and the 13 of close3 make only 19.
    EXPECT_FALSE(parser.next());
    parser.feed(close3);
    EXPECT_FALSE(parser.next());  // still inside the first frame's promised length
    // Gives up the stuck frame but must keep the bytes behind it, or close3 would be lost too.
    parser.discard_stale();
    auto f = parser.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->raw, close3);

    // A half HDLC frame left pending is dropped whole.
    parser.feed(bytes{0x4B, 0x04, 0x0E});
    EXPECT_FALSE(parser.next());
    parser.discard_stale();
    EXPECT_EQ(parser.pending(), 0u);
}

TEST(FrameParser, LongRunWithoutFlagIsDropped) {
    frame_parser parser;
    // One byte over the limit with no flag in sight: the whole run is dropped and counted, not
    // just the excess.
    parser.feed(bytes(frame_parser::max_hdlc_frame + 1, 0x55));
    EXPECT_FALSE(parser.next());
    EXPECT_EQ(parser.pending(), 0u);
    EXPECT_EQ(parser.skipped(), frame_parser::max_hdlc_frame + 1);
}
