// Request frames as the phone receives them: byte layouts of every operation, frames that do not fit refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efs/efs_request.h"

namespace lumo {
namespace {

using bytes = std::vector<std::uint8_t>;

// Runs one build into a roomy destination and returns exactly the frame.
template <typename Build>
bytes frame(Build build) {
    efs_nonhdlc_request builder;
    // The 0xCC fill makes any byte that the builder counts in the length but doesn't write show up
    // in the comparison.
    bytes out(efs_frame_buffer_size + 16, 0xCC);
    std::uint16_t length = 0;
    // An ASSERT can't be used here because the function returns a value. If a build is refused,
    // length stays 0, so the caller compares an empty frame and fails as well.
    EXPECT_TRUE(build(builder, out.data(), out.size(), length));
    // Cutting to the reported length means that comparing whole vectors checks the length along
    // with the bytes.
    out.resize(length);
    return out;
}


// The expected bytes show the common frame: 0x7E 0x01, a 16-bit length, 0x4B 0x3E, a 16-bit
// sub-command, the arguments and a closing 0x7E, with numbers low byte first. The length counts
// from 0x4B up to the closing byte, which it leaves out. Close has 4 + 4 = 8, so its frame takes 5
// + 8 = 13 bytes.
TEST(RequestFrames, MatchTheReferenceBytes) {
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_close(3, d, c, n); }),
              (bytes{0x7E, 0x01, 0x08, 0x00, 0x4B, 0x3E, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x7E}));
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_unlink("/a", d, c, n); }),
              (bytes{0x7E, 0x01, 0x07, 0x00, 0x4B, 0x3E, 0x08, 0x00, 0x2F, 0x61, 0x00, 0x7E}));
    // Flags and mode are 32-bit words ahead of the path: 4 + 4 + 4 + 3 gives the length 0x0F.
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_open("/x", 0x241, 0x1B6, d, c, n); }),
              (bytes{0x7E, 0x01, 0x0F, 0x00, 0x4B, 0x3E, 0x02, 0x00, 0x41, 0x02, 0x00, 0x00, 0xB6, 0x01, 0x00,
                     0x00, 0x2F, 0x78, 0x00, 0x7E}));
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_readdir(1, 2, d, c, n); }),
              (bytes{0x7E, 0x01, 0x0C, 0x00, 0x4B, 0x3E, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                     0x00, 0x7E}));
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_hello(d, c, n); }),
              (bytes{0x7E, 0x01, 0x05, 0x00, 0x4B, 0x3E, 0x00, 0x00, 0xFF, 0x7E}));
    // With no arguments at all, the length is 4 and the frame 9 bytes, the shortest in this test.
    EXPECT_EQ(frame([](auto& b, auto* d, auto c, auto& n) { return b.build_query(d, c, n); }),
              (bytes{0x7E, 0x01, 0x04, 0x00, 0x4B, 0x3E, 0x01, 0x00, 0x7E}));
}

// The frame is built while the table is being filled, so a refused build is reported from frame(),
// before the loop that prints the case's name.
struct layout_case {
    const char* name;
    bytes frame;
    bytes expected;
};

// Being a function and not a constant, the table is built inside the running test, where the
// expectation in frame() can count as that test's failure.
std::vector<layout_case> layouts() {
    auto f = [](auto build) { return frame(build); };
    return {
        {"read", f([](auto& b, auto* d, auto c, auto& n) { return b.build_read(7, 1024, 0x10000, d, c, n); }),
         {0x7E, 0x01, 0x10, 0x00, 0x4B, 0x3E, 0x04, 0x00, 7, 0, 0, 0, 0x00, 0x04, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x7E}},
        {"write", f([](auto& b, auto* d, auto c, auto& n) {
             // The data holds 0x7E and 0x7D, the flag and escape bytes of HDLC. They must go out
             // unescaped, so a 0x7E inside the frame doesn't mark its end; only the length does.
             const std::uint8_t data[] = {0x7E, 0x7D, 0x01};
             // The byte count has no field of its own. It follows from the length: 15 less 4 bytes
             // of header, 4 of descriptor and 4 of offset leaves 3.
             return b.build_write(0x7E, data, 3, 2048, d, c, n);
         }),
         {0x7E, 0x01, 0x0F, 0x00, 0x4B, 0x3E, 0x05, 0x00, 0x7E, 0, 0, 0, 0x00, 0x08, 0, 0, 0x7E, 0x7D, 0x01, 0x7E}},
        {"empty write", f([](auto& b, auto* d, auto c, auto& n) { return b.build_write(1, nullptr, 0, 0, d, c, n); }),
         {0x7E, 0x01, 0x0C, 0x00, 0x4B, 0x3E, 0x05, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0x7E}},
        {"mkdir", f([](auto& b, auto* d, auto c, auto& n) { return b.build_mkdir("/d", d, c, n); }),
         {0x7E, 0x01, 0x09, 0x00, 0x4B, 0x3E, 0x09, 0x00, 0x00, 0x00, 0x2F, 0x64, 0x00, 0x7E}},
        {"sync", f([](auto& b, auto* d, auto c, auto& n) { return b.build_sync(0x0102, "/f", d, c, n); }),
         {0x7E, 0x01, 0x09, 0x00, 0x4B, 0x3E, 0x30, 0x00, 0x02, 0x01, 0x2F, 0x66, 0x00, 0x7E}},
        {"stat of empty path", f([](auto& b, auto* d, auto c, auto& n) { return b.build_stat("", d, c, n); }),
         {0x7E, 0x01, 0x05, 0x00, 0x4B, 0x3E, 0x0F, 0x00, 0x00, 0x7E}},
        {"rmdir", f([](auto& b, auto* d, auto c, auto& n) { return b.build_rmdir("/", d, c, n); }),
         {0x7E, 0x01, 0x06, 0x00, 0x4B, 0x3E, 0x0A, 0x00, 0x2F, 0x00, 0x7E}},
        {"opendir", f([](auto& b, auto* d, auto c, auto& n) { return b.build_opendir("/", d, c, n); }),
         {0x7E, 0x01, 0x06, 0x00, 0x4B, 0x3E, 0x0B, 0x00, 0x2F, 0x00, 0x7E}},
        {"closedir", f([](auto& b, auto* d, auto c, auto& n) { return b.build_closedir(0x01020304, d, c, n); }),
         {0x7E, 0x01, 0x08, 0x00, 0x4B, 0x3E, 0x0D, 0x00, 4, 3, 2, 1, 0x7E}},
        {"lstat", f([](auto& b, auto* d, auto c, auto& n) { return b.build_lstat("/", d, c, n); }),
         {0x7E, 0x01, 0x06, 0x00, 0x4B, 0x3E, 0x10, 0x00, 0x2F, 0x00, 0x7E}},
        {"fstat", f([](auto& b, auto* d, auto c, auto& n) { return b.build_fstat(-1, d, c, n); }),
         {0x7E, 0x01, 0x08, 0x00, 0x4B, 0x3E, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E}},
        {"statfs", f([](auto& b, auto* d, auto c, auto& n) { return b.build_statfs("/", d, c, n); }),
         {0x7E, 0x01, 0x06, 0x00, 0x4B, 0x3E, 0x13, 0x00, 0x2F, 0x00, 0x7E}},
        // 5 + 4 + n_old + 1 + n_new + 1 bytes: each path with its zero byte.
        {"rename", f([](auto& b, auto* d, auto c, auto& n) { return b.build_rename("/a", "/bc", d, c, n); }),
         {0x7E, 0x01, 0x0B, 0x00, 0x4B, 0x3E, 0x0E, 0x00, 0x2F, 0x61, 0x00, 0x2F, 0x62, 0x63, 0x00, 0x7E}},
        {"rename of empty paths", f([](auto& b, auto* d, auto c, auto& n) { return b.build_rename("", "", d, c, n); }),
         {0x7E, 0x01, 0x06, 0x00, 0x4B, 0x3E, 0x0E, 0x00, 0x00, 0x00, 0x7E}},
        {"readlink", f([](auto& b, auto* d, auto c, auto& n) { return b.build_readlink("/l", d, c, n); }),
         {0x7E, 0x01, 0x07, 0x00, 0x4B, 0x3E, 0x07, 0x00, 0x2F, 0x6C, 0x00, 0x7E}},
        // The target first, then the link's path, each with its zero byte.
        {"symlink", f([](auto& b, auto* d, auto c, auto& n) { return b.build_symlink("../t", "/l", d, c, n); }),
         {0x7E, 0x01, 0x0C, 0x00, 0x4B, 0x3E, 0x06, 0x00, 0x2E, 0x2E, 0x2F, 0x74, 0x00, 0x2F, 0x6C, 0x00, 0x7E}},
        // A 16-bit mode before the path.
        {"chmod", f([](auto& b, auto* d, auto c, auto& n) { return b.build_chmod(0644, "/f", d, c, n); }),
         {0x7E, 0x01, 0x09, 0x00, 0x4B, 0x3E, 0x12, 0x00, 0xA4, 0x01, 0x2F, 0x66, 0x00, 0x7E}},
    };
}

TEST(RequestFrames, EachOperationLaysOutItsArguments) {
    for (const layout_case& c : layouts()) EXPECT_EQ(c.frame, c.expected) << c.name;
}

TEST(RequestFrames, RefusesFramesThatDoNotFitAndWritesNothing) {
    efs_nonhdlc_request builder;
    // No successful build below yields 77, so finding it again shows that a refused build left the
    // caller's length alone.
    std::uint16_t length = 77;

    // Fits the 10240-byte frame buffer but not a 4096-byte destination.
    std::string long_path(4087, 'p');  // L = 4 + 4088 -> 4097-byte frame
    bytes destination(4096, 0xCC);
    EXPECT_FALSE(builder.build_stat(long_path.c_str(), destination.data(), destination.size(), length));
    EXPECT_EQ(length, 77);
    EXPECT_EQ(destination, bytes(4096, 0xCC));
    // One byte shorter fits exactly.
    long_path.pop_back();
    // The path is now 4086 bytes: 4 + 4087 = 4091, and with the 5 framing bytes 4096, the whole
    // destination. A limit check that is off by one would refuse it.
    EXPECT_TRUE(builder.build_stat(long_path.c_str(), destination.data(), destination.size(), length));
    EXPECT_EQ(length, 4096);
    EXPECT_EQ(destination[4095], 0x7E);

    // A rename carries both paths: together they must fit.
    const std::string half(2042, 'r');  // L = 4 + 2 * 2043 = 4090 -> 4095-byte frame
    EXPECT_TRUE(builder.build_rename(half.c_str(), half.c_str(), destination.data(), destination.size(), length));
    EXPECT_EQ(length, 4095);
    const std::string longer(2043, 'r');
    // The successful rename stored 4095, so the marker has to be set again before the next
    // refusal. The second path becomes 2045 bytes, which makes 4 + 2043 + 2046 + 5 = 4098, two
    // more than fit.
    length = 77;
    EXPECT_FALSE(builder.build_rename(half.c_str(), (longer + "rr").c_str(), destination.data(), destination.size(),
                                      length));
    EXPECT_EQ(length, 77);

    // Larger than the frame buffer itself, however roomy the destination.
    std::string huge(efs_frame_buffer_size, 'q');
    // This destination could hold the frame, so the refusal has to come from the builder's own
    // buffer: the path alone already fills that, before header, zero byte and closing byte.
    bytes roomy(2 * efs_frame_buffer_size, 0xCC);
    EXPECT_FALSE(builder.build_unlink(huge.c_str(), roomy.data(), roomy.size(), length));
    EXPECT_EQ(roomy, bytes(2 * efs_frame_buffer_size, 0xCC));
}

// The first frame takes 27 bytes and the second 12, so anything the builder kept from the first
// would show in the second's path or length.
TEST(RequestFrames, ABuilderReusedForAShorterFrameLeavesNoOldBytes) {
    efs_nonhdlc_request builder;
    bytes destination(64);
    std::uint16_t length = 0;
    ASSERT_TRUE(builder.build_stat("/a/very/long/path", destination.data(), destination.size(), length));
    ASSERT_TRUE(builder.build_stat("/b", destination.data(), destination.size(), length));
    // Only the first `length` bytes are compared, since the destination may still hold the tail of
    // the longer frame behind them.
    EXPECT_EQ(bytes(destination.begin(), destination.begin() + length),
              (bytes{0x7E, 0x01, 0x07, 0x00, 0x4B, 0x3E, 0x0F, 0x00, 0x2F, 0x62, 0x00, 0x7E}));
}

}  // namespace
}  // namespace lumo
