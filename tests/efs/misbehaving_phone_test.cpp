// A phone that sends what it should not: names that lead out of a directory, counts
// larger than the data, replies that never end. None of it may crash, overrun a
// buffer or make the walk leave the directory it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "efs/efs_mgr.h"
#include "pty_peer.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::bytes;
using test::sim_phone;
using lumo::sim::request_info;

bytes frame_of(const request_info& r) { return bytes(r.frame.begin(), r.frame.end()); }

bytes readdir_reply(const request_info& r, std::uint32_t type, const std::string& name, bool terminated = true) {
    return test::readdir_reply(frame_of(r), type, name, terminated);
}

std::uint32_t sequence_of(const request_info& r) { return test::get_u32(frame_of(r), 12); }

// A reply to the read request `r` (its fd and offset echoed) that claims `count` bytes
// and carries `data_bytes` bytes of 0xCD.
bytes read_reply(const request_info& r, std::uint32_t count, std::size_t data_bytes) {
    bytes fields(24 - 8, 0);
    test::put_u32(fields, 8 - 8, test::get_u32(frame_of(r), 8));
    test::put_u32(fields, 12 - 8, test::get_u32(frame_of(r), 16));
    test::put_u32(fields, 16 - 8, count);
    fields.resize(fields.size() + data_bytes, 0xCD);
    return test::reply_frame(4, fields);
}

class MisbehavingPhone : public ::testing::Test {
protected:
    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
};

TEST_F(MisbehavingPhone, ReadCountBeyondTheDataIsABadReply) {
    struct read_case {
        const char* name;
        std::uint32_t count;
        std::size_t data_bytes;
    };
    const read_case cases[] = {
        {"count above a chunk", 2000, 1024},
        {"count above what arrived", 100, 10},
    };
    for (const read_case& c : cases) {
        phone.sim().set_reply_hook([&](const request_info& r) -> std::optional<bytes> {
            if (r.sub_command != 4) return std::nullopt;
            return read_reply(r, c.count, c.data_bytes);
        });
        std::uint8_t buffer[1024 + 64];
        std::fill(std::begin(buffer), std::end(buffer), 0x11);
        std::uint16_t count = 7;
        EXPECT_FALSE(mgr.read_chunk(1, buffer, 0, count)) << c.name;
        EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::bad_reply) << c.name;
        EXPECT_EQ(count, 7) << c.name;
        EXPECT_EQ(buffer[1024], 0x11) << c.name;
    }
}

TEST_F(MisbehavingPhone, ReplyLongerThanTheReceiveBufferIsABadReply) {
    // The length field announces 9020 bytes: more than any reply may hold.
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != 4) return std::nullopt;
        return read_reply(r, 1024, 9000);
    });
    std::uint8_t buffer[1024] = {};
    std::uint16_t count = 7;
    EXPECT_FALSE(mgr.read_chunk(1, buffer, 0, count));
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::bad_reply);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(buffer[0], 0);

    // What the phone sent is gone: the next request gets its own reply.
    phone.sim().set_reply_hook(nullptr);
    efs_statfs_info totals;
    EXPECT_TRUE(mgr.statfs_path("/", totals));
}

TEST_F(MisbehavingPhone, BytesTrailingAReplyAreNotTakenForTheNextOne) {
    // A valid chunk reply followed by 9000 stray bytes that look like a reply frame.
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != 4) return std::nullopt;
        bytes reply = read_reply(r, 1024, 1024);
        bytes stray = test::reply_frame(19, bytes(40, 0xEE));
        for (int i = 0; i < 150; ++i) reply.insert(reply.end(), stray.begin(), stray.end());
        return reply;
    });
    std::uint8_t buffer[1024];
    std::uint16_t count = 0;
    EXPECT_TRUE(mgr.read_chunk(1, buffer, 0, count));
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(buffer[1023], 0xCD);

    phone.sim().set_reply_hook(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stray bytes have all arrived
    efs_statfs_info totals;
    ASSERT_TRUE(mgr.statfs_path("/", totals));
    EXPECT_EQ(totals.block_size, 512u) << "not the 0xEEEEEEEE of a stray frame";
}

TEST_F(MisbehavingPhone, UnterminatedNameIsABadReply) {
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != 12) return std::nullopt;
        return readdir_reply(r, 0, "no-end", false);
    });
    efs_walk_entry entry;
    entry.name = "before";
    // The end marker 7E follows the name: it is not a terminator.
    EXPECT_EQ(mgr.read_directory(1, 1, entry), -2);
    EXPECT_EQ(entry.name, "before");
}

TEST_F(MisbehavingPhone, WalkNeverFollowsNamesThatLeaveTheDirectory) {
    phone.write_file("/victim/keep", {1});
    phone.make_dir("/D");
    // The phone reports /D as holding ".", "..", "../victim" and "x/y" besides a real file.
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != 12) return std::nullopt;
        static const std::pair<std::uint32_t, const char*> listing[] = {
            {1, "."}, {1, ".."}, {1, "../victim"}, {0, "x/y"}, {0, "real"}};
        std::uint32_t seq = sequence_of(r);
        if (seq >= 1 && seq <= 5) return readdir_reply(r, listing[seq - 1].first, listing[seq - 1].second);
        return readdir_reply(r, 0, "");
    });
    phone.write_file("/D/real", {2});
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/D", records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "/D/real");

    EXPECT_TRUE(mgr.remove_tree("/D"));
    EXPECT_TRUE(fs::exists(phone.host("/victim/keep")));
    EXPECT_FALSE(fs::exists(phone.host("/D")));
}

TEST_F(MisbehavingPhone, PathsTooLongToJoinAreLeftOutOrNotStatted) {
    std::string long_name(300, 'n');
    phone.make_dir("/D");
    phone.sim().set_reply_hook([&](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != 12) return std::nullopt;
        return sequence_of(r) == 1 ? readdir_reply(r, 0, long_name) : readdir_reply(r, 0, "");
    });
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/D", records));
    EXPECT_TRUE(records.empty());

    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    EXPECT_TRUE(mgr.list_directory("/D", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, long_name);
    EXPECT_EQ(entries[0].size, 0);
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{11, 12, 12, 13})) << "no stat of an over-long path";
}

TEST_F(MisbehavingPhone, EndlesslyNestedDirectoriesStopAtTheDepthLimit) {
    // Every directory claims to hold a directory "d": without a bound the walk would
    // go on until the path buffer runs out.
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command == 11) {  // opendir: always handle 1, no error
            bytes fields(16 - 8, 0);
            test::put_u32(fields, 0, 1);
            return test::reply_frame(11, fields);
        }
        if (r.sub_command == 12) return sequence_of(r) == 1 ? readdir_reply(r, 1, "d") : readdir_reply(r, 0, "");
        if (r.sub_command == 13) return test::reply_frame(13, bytes(4, 0));  // closedir: no error
        return std::nullopt;
    });
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/", records));
    EXPECT_FALSE(records.empty());
    EXPECT_LE(records.size(), 64u);
}

}  // namespace
}  // namespace lumo
