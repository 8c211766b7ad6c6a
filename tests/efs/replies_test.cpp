// Which frame is the reply to a request, decided from the bytes alone.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "efs/efs_replies.h"
#include "efs/efs_request.h"

namespace lumo {
namespace {

using bytes = std::vector<std::uint8_t>;

// Runs one of the real request builders on a roomy buffer and cuts the frame to the length it
// reports, so the keys are tested against requests as they are really sent. EXPECT is used because
// ASSERT needs a function that returns void.
bytes built(std::function<bool(efs_nonhdlc_request&, std::uint8_t*, std::size_t, std::uint16_t&)> build) {
    efs_nonhdlc_request builder;
    bytes frame(4096);
    std::uint16_t length = 0;
    EXPECT_TRUE(build(builder, frame.data(), frame.size(), length));
    frame.resize(length);
    return frame;
}

// A reply frame: 7E 01 L16, then `payload`, then 7E.
bytes frame_of(const bytes& payload) {
    // The length counts the payload alone, low byte first. The close reply has 4 bytes of echo and
    // 4 of error, so it starts 7E 01 08 00 and is 4 + 8 + 1 = 13 bytes long.
    bytes out = {0x7E, 0x01, static_cast<std::uint8_t>(payload.size()), static_cast<std::uint8_t>(payload.size() >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0x7E);
    return out;
}

// Low byte first: 0x2000 becomes 00 20 00 00.
bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Puts the parts one after another without padding, so the offset of a field is the sum of the
// sizes before it.
bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A request, a frame that arrives after it, and the verdict expected for the pair.
struct match_case {
    const char* name;
    bytes request;
    bytes frame;
    reply_match expected;
};

// Without this, gtest would print the raw bytes of both frames when a case fails.
void PrintTo(const match_case& c, std::ostream* out) { *out << c.name; }

class MatchReply : public ::testing::TestWithParam<match_case> {};

TEST_P(MatchReply, DecidesFromTheEchoAndTheIds) {
    const match_case& c = GetParam();
    const std::optional<reply_key> key = reply_key_of(c.request.data(), c.request.size());
    // Stops here if there is no key, because the next line dereferences it.
    ASSERT_TRUE(key);
    EXPECT_EQ(match_reply(*key, reply_view(c.frame.data(), c.frame.size())), c.expected);
}

const bytes close_3 = built([](auto& b, auto* d, auto n, auto& l) { return b.build_close(3, d, n, l); });
// fd 5, 1024 bytes at offset 0x2000.
const bytes read_5 = built([](auto& b, auto* d, auto n, auto& l) { return b.build_read(5, 1024, 0x2000, d, n, l); });
// fd 5, three bytes at offset 0x400.
const bytes three_bytes = {1, 2, 3};
// The builder reads three_bytes while this constant is being initialised, so three_bytes has to be
// defined above it.
const bytes write_5 = built([](auto& b, auto* d, auto n, auto& l) {
    return b.build_write(5, three_bytes.data(), 3, 0x400, d, n, l);
});
// Handle 9 and sequence number 4, the two ids that a directory read's reply has to repeat.
const bytes readdir_9 = built([](auto& b, auto* d, auto n, auto& l) { return b.build_readdir(9, 4, d, n, l); });

// The error field of a reply that reports success.
const bytes error_0 = le32(0);
// The first four payload bytes of a reply repeat the request: two bytes for command and subsystem,
// then the sub-command as 16 bits, low byte first.
const bytes echo_close = {0x4B, 0x3E, 0x03, 0x00};
const bytes echo_read = {0x4B, 0x3E, 0x04, 0x00};
const bytes echo_write = {0x4B, 0x3E, 0x05, 0x00};
const bytes echo_readdir = {0x4B, 0x3E, 0x0C, 0x00};

// A reply answers when its echo and, for read, write and readdir, both ids agree with the request.
// A refusal puts one code byte, 0x13 or 0x15, before the echo, and counts only if that echo names
// this request: close_3 is refused by 13 4B 3E 03 00 but not by 13 4B 3E 04 00. The read at 0x1C00
// stands for a late reply to the 1024 bytes before 0x2000; taking it would put old data at the
// wrong offset. A reply too short for its ids matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Frames, MatchReply,
    ::testing::Values(
        match_case{"close_echoed", close_3, frame_of(join({echo_close, error_0})), reply_match::answers},
        match_case{"another_sub_command", close_3, frame_of(join({{0x4B, 0x3E, 0x63, 0x00}, error_0})),
                   reply_match::other},
        match_case{"another_subsystem", close_3, frame_of(join({{0x4B, 0x3F, 0x03, 0x00}, error_0})),
                   reply_match::other},
        match_case{"echo_cut_off", close_3, frame_of({0x4B, 0x3E}), reply_match::other},
        match_case{"not_a_frame", close_3, {0x7E, 0x02, 0x08, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0, 0, 0, 0, 0x7E},
                   reply_match::other},
        match_case{"bad_command_naming_it", close_3, frame_of(join({{0x13}, echo_close, le32(3)})),
                   reply_match::refuses},
        match_case{"bad_length_naming_it", close_3, frame_of(join({{0x15}, echo_close})), reply_match::refuses},
        match_case{"bad_command_naming_another", close_3, frame_of(join({{0x13, 0x4B, 0x3E, 0x04, 0x00}})),
                   reply_match::other},
        match_case{"read_same_fd_and_offset", read_5,
                   frame_of(join({echo_read, le32(5), le32(0x2000), le32(0), error_0})), reply_match::answers},
        match_case{"read_other_offset", read_5, frame_of(join({echo_read, le32(5), le32(0x1C00), le32(0), error_0})),
                   reply_match::other},
        match_case{"read_other_fd", read_5, frame_of(join({echo_read, le32(6), le32(0x2000), le32(0), error_0})),
                   reply_match::other},
        match_case{"read_without_ids", read_5, frame_of(join({echo_read, le32(5)})), reply_match::other},
        match_case{"write_same_fd_and_offset", write_5,
                   frame_of(join({echo_write, le32(5), le32(0x400), le32(3), error_0})), reply_match::answers},
        match_case{"write_other_offset", write_5, frame_of(join({echo_write, le32(5), le32(0), le32(3), error_0})),
                   reply_match::other},
        match_case{"readdir_same_handle_and_sequence", readdir_9,
                   frame_of(join({echo_readdir, le32(9), le32(4), error_0})), reply_match::answers},
        match_case{"readdir_earlier_sequence", readdir_9, frame_of(join({echo_readdir, le32(9), le32(3), error_0})),
                   reply_match::other},
        match_case{"readdir_other_handle", readdir_9, frame_of(join({echo_readdir, le32(8), le32(4), error_0})),
                   reply_match::other}),
    [](const ::testing::TestParamInfo<match_case>& info) { return info.param.name; });

// A directory read's reply for `type` whose details carry `mode` and, at 28 to 40,
// size 0x111, atime 0x222, mtime 0x333 and ctime 0x444; name "n".
bytes readdir_reply(std::uint32_t type, std::uint32_t mode) {
    // Counted from the start of the frame, the echo is at 4, handle at 8, sequence at 12, error at
    // 16, type at 20 and mode at 24. The name follows the four detail fields at 44.
    return frame_of(join({echo_readdir, le32(9), le32(4), error_0, le32(type), le32(mode), le32(0x111), le32(0x222),
                          le32(0x333), le32(0x444), {'n', 0}}));
}

// The entry type and the mode are separate fields of one reply; plausible tells whether the two
// agree, so that the details may be used.
struct details_case {
    const char* name;
    std::uint32_t type;
    std::uint32_t mode;
    bool plausible;
};

void PrintTo(const details_case& c, std::ostream* out) { *out << c.name; }

class ReaddirDetails : public ::testing::TestWithParam<details_case> {};

TEST_P(ReaddirDetails, AreTakenOnlyWhenTheModeAgreesWithTheEntryType) {
    const details_case& c = GetParam();
    const bytes reply = readdir_reply(c.type, c.mode);
    efs_walk_entry entry;
    // Starts out filled, so an empty value afterwards proves that the decoder cleared it.
    std::optional<efs_stat_info> details = efs_stat_info{};
    // The entry and its name have to come through even when the details are dropped.
    ASSERT_EQ(decode_readdir(reply_view(reply.data(), reply.size()), entry, details), entry_status::entry);
    EXPECT_EQ(entry.name, "n");
    ASSERT_EQ(details.has_value(), c.plausible);
    // The details are empty in these cases, so the checks below would dereference nothing.
    if (!c.plausible) return;
    // The four fields carry different values, so two that are swapped or read one place off would
    // show.
    EXPECT_EQ(details->mode, static_cast<std::int32_t>(c.mode));
    EXPECT_EQ(details->size, 0x111);
    EXPECT_EQ(details->atime, 0x222);
    EXPECT_EQ(details->mtime, 0x333);
    EXPECT_EQ(details->ctime, 0x444);
    // The reply has no link count, so the field keeps zero.
    EXPECT_EQ(details->nlink, 0);
}

// The file type bits of the mode must fit the entry type: 0100000 for type 0, 040000 for type 1
// and 0120000 for type 2. 0107777 passes as a file because its type bits are still 0100000,
// whereas 0644 has none and fails. Type 3 gets no details even when its mode looks like that of a
// regular file.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReaddirDetails,
    ::testing::Values(details_case{"file_regular", 0, 0100644, true},
                      details_case{"file_regular_all_bits", 0, 0107777, true},
                      details_case{"directory_directory", 1, 040755, true},
                      details_case{"file_zero", 0, 0, false},
                      details_case{"file_permissions_only", 0, 0644, false},
                      details_case{"file_says_directory", 0, 040755, false},
                      details_case{"directory_says_regular", 1, 0100644, false},
                      details_case{"directory_zero", 1, 0, false},
                      details_case{"file_says_link", 0, 0120777, false},
                      details_case{"file_says_socket", 0, 0140777, false},
                      details_case{"link_with_link_bits", 2, 0120777, true},
                      details_case{"link_says_regular", 2, 0100644, false},
                      details_case{"other_type_with_regular_bits", 3, 0100644, false}),
    [](const ::testing::TestParamInfo<details_case>& info) { return info.param.name; });

TEST(ReaddirDetails, EndAndBadRepliesCarryNone) {
    std::optional<efs_stat_info> details = efs_stat_info{};
    efs_walk_entry entry;
    // An empty name marks the end of the directory, although the error is 0 and the mode would fit
    // a regular file. Details must not be taken from such a reply.
    const bytes end = frame_of(join({echo_readdir, le32(9), le32(4), error_0, le32(0), le32(0100644), le32(1), le32(2),
                                     le32(3), le32(4), {0}}));
    EXPECT_EQ(decode_readdir(reply_view(end.data(), end.size()), entry, details), entry_status::end);
    EXPECT_FALSE(details);
    // Filled again, so the second check does not pass merely because the first decode left it
    // empty.
    details = efs_stat_info{};
    // Two bytes are dropped, the closing 7E and the zero after "n", while the header still
    // announces the full 42 bytes of payload.
    bytes cut = readdir_reply(0, 0100644);
    cut.resize(cut.size() - 2);  // the name's terminator is cut off
    EXPECT_EQ(decode_readdir(reply_view(cut.data(), cut.size()), entry, details), entry_status::bad);
    EXPECT_FALSE(details);
}

// The replies of the requests of links and modes, decoded from their bytes alone.
const bytes echo_lstat = {0x4B, 0x3E, 0x10, 0x00};
const bytes echo_readlink = {0x4B, 0x3E, 0x07, 0x00};

// A frame and the status its decoding must give; the values expected on success are the same for
// all cases and stand in the test.
struct lstat_case {
    const char* name;
    bytes frame;
    reply_status expected;
};

void PrintTo(const lstat_case& c, std::ostream* out) { *out << c.name; }

class LstatReplies : public ::testing::TestWithParam<lstat_case> {};

TEST_P(LstatReplies, GiveModeAndTimesWithoutASize) {
    const lstat_case& c = GetParam();
    efs_lstat_info info;
    // A mark that no frame here carries. If it is still there after a failed decode, nothing was
    // written to the caller's structure.
    info.mode = 77;
    phone_error error;
    EXPECT_EQ(decode_lstat(reply_view(c.frame.data(), c.frame.size()), info, error), c.expected);
    if (c.expected == reply_status::ok) {
        EXPECT_EQ(info.mode, 0120777);
        EXPECT_EQ(info.atime, 0x222);
        EXPECT_EQ(info.mtime, 0x333);
        EXPECT_EQ(info.ctime, 0x444);
    } else {
        EXPECT_EQ(info.mode, 77) << "left alone";
    }
}

// A whole reply has 24 bytes of payload: echo, error, mode and three times, four bytes each.
// Without ctime there are 20, and the decode gives up without handing over the mode and times it
// could have read. The refused frame is full length, so there it is the error 2 that decides. The
// last case fails on its second byte, 02 instead of 01.
INSTANTIATE_TEST_SUITE_P(
    Frames, LstatReplies,
    ::testing::Values(
        lstat_case{"whole", frame_of(join({echo_lstat, error_0, le32(0120777), le32(0x222), le32(0x333), le32(0x444)})),
                   reply_status::ok},
        lstat_case{"refused", frame_of(join({echo_lstat, le32(2), le32(0), le32(0), le32(0), le32(0)})),
                   reply_status::refused},
        lstat_case{"ctime_cut_off", frame_of(join({echo_lstat, error_0, le32(0120777), le32(0x222), le32(0x333)})),
                   reply_status::too_short},
        lstat_case{"no_frame", {0x7E, 0x02, 0x00}, reply_status::no_frame}),
    [](const ::testing::TestParamInfo<lstat_case>& info) { return info.param.name; });

// The target is compared only for replies that decode well, so the other cases leave it empty.
struct readlink_case {
    const char* name;
    bytes frame;
    reply_status expected;
    std::string target;
};

void PrintTo(const readlink_case& c, std::ostream* out) { *out << c.name; }

class ReadlinkReplies : public ::testing::TestWithParam<readlink_case> {};

TEST_P(ReadlinkReplies, GiveTheTextOnlyWhenItEndsInsideTheReply) {
    const readlink_case& c = GetParam();
    // A text that no reply holds, so that a partly copied target would be noticed after a failure.
    std::string target = "untouched";
    phone_error error;
    EXPECT_EQ(decode_readlink(reply_view(c.frame.data(), c.frame.size()), target, error), c.expected);
    EXPECT_EQ(target, c.expected == reply_status::ok ? c.target : "untouched");
}

// The text must be ended by a zero inside the payload; "ab" without one is too short, not a target
// of two letters. A lone zero is too short as well, so an empty target is not reported as success.
// The odd bytes include 7E, the same value that closes a frame, so the end of a frame cannot be
// found by searching for it. Error 22 is reported as a refusal before any text is looked at.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReadlinkReplies,
    ::testing::Values(
        readlink_case{"relative", frame_of(join({echo_readlink, error_0, {'.', '.', '/', 'n', 'v', 0}})),
                      reply_status::ok, "../nv"},
        readlink_case{"odd_bytes", frame_of(join({echo_readlink, error_0, {0xFF, 0x7E, 0x0A, 0}})), reply_status::ok,
                      "\xFF\x7E\n"},
        readlink_case{"unterminated", frame_of(join({echo_readlink, error_0, {'a', 'b'}})), reply_status::too_short,
                      ""},
        readlink_case{"empty", frame_of(join({echo_readlink, error_0, {0}})), reply_status::too_short, ""},
        readlink_case{"nothing_after_error", frame_of(join({echo_readlink, error_0})), reply_status::too_short, ""},
        readlink_case{"not_a_link", frame_of(join({echo_readlink, le32(22), {0}})), reply_status::refused, ""}),
    [](const ::testing::TestParamInfo<readlink_case>& info) { return info.param.name; });

TEST(ReplyKey, OnlyEfsRequestsHaveOne) {
    // Starts with 4B directly, without the 7E 01 header that the frames above have.
    const bytes hdlc = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xD2, 0x7E};
    EXPECT_FALSE(reply_key_of(hdlc.data(), hdlc.size()));
    // Framed like an EFS request and with the sub-command of a close, but for subsystem 3F, so the
    // subsystem byte has to be checked too.
    const bytes other_subsystem = frame_of({0x4B, 0x3F, 0x03, 0x00, 3, 0, 0, 0});
    EXPECT_FALSE(reply_key_of(other_subsystem.data(), other_subsystem.size()));
    // A read request too short to carry its offset has no key either.
    const bytes short_read = frame_of(join({echo_read, le32(5)}));
    EXPECT_FALSE(reply_key_of(short_read.data(), short_read.size()));
    const auto key = reply_key_of(read_5.data(), read_5.size());
    ASSERT_TRUE(key);
    // The ids are named after their place in the reply, where the fd stands at 8 and the offset at
    // 12. The key holds the values to look for there.
    EXPECT_EQ(key->subcommand, efs_read);
    EXPECT_TRUE(key->has_ids);
    EXPECT_EQ(key->id_at_8, 5u);
    EXPECT_EQ(key->id_at_12, 0x2000u);
}

}  // namespace
}  // namespace lumo
