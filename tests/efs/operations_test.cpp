// Single operations against the simulator: open, read, write, stat, directories, sync and its polls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "sim_phone.h"

namespace lumo {
namespace {

using test::sim_phone;

// The phone is a member, so each test gets a new one with nothing from the test before. It is
// declared ahead of mgr and so exists before instance() is called. The manager is only referred to
// here, not owned, so tests set its last_error themselves where an old value could mislead.
class Operations : public ::testing::Test {
protected:
    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
};

TEST_F(Operations, OpenReadStatAndCloseAFile) {
    phone.write_file("/efs/a.bin", test::pattern(1500));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/efs/a.bin", 0, 0, fd));
    std::int32_t size = 0;
    ASSERT_TRUE(mgr.fstat_file(fd, size));
    EXPECT_EQ(size, 1500);

    std::uint8_t chunk[1024];
    std::uint16_t count = 0;
    // The file has 1500 bytes, so a read at 1024 gives the remaining 476: a short chunk is a
    // success, and count tells how much of the buffer is valid.
    ASSERT_TRUE(mgr.read_chunk(fd, chunk, 1024, count));
    EXPECT_EQ(count, 476);
    auto expected = test::pattern(1500);
    EXPECT_TRUE(std::equal(chunk, chunk + count, expected.begin() + 1024));
    // Offset 1500 is exactly the size. The end shows as success with count 0, not as an error.
    ASSERT_TRUE(mgr.read_chunk(fd, chunk, 1500, count));
    EXPECT_EQ(count, 0) << "reading at the end gives an empty chunk";
    EXPECT_TRUE(mgr.close_file(fd));

    efs_stat_info info;
    ASSERT_TRUE(mgr.stat_path("/efs/a.bin", info));
    EXPECT_EQ(info.size, 1500);
    // The mask 0170000 keeps the file type bits of a POSIX mode; 0100000 is a regular file. The
    // permission bits are left out of the comparison.
    EXPECT_EQ(info.mode & 0170000, 0100000);
}

// With a size that is an exact multiple of the chunk, the first read comes back full and cannot
// reveal the end. Only the read at 1024, with count 0, does.
TEST_F(Operations, FullChunkNeedsTwoReadsAndAnEmptyOneFollows) {
    phone.write_file("/k", test::pattern(1024));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/k", 0, 0, fd));
    std::uint8_t chunk[1024];
    std::uint16_t count = 0;
    ASSERT_TRUE(mgr.read_chunk(fd, chunk, 0, count));
    EXPECT_EQ(count, 1024);
    ASSERT_TRUE(mgr.read_chunk(fd, chunk, 1024, count));
    EXPECT_EQ(count, 0);
}

TEST_F(Operations, WriteCreatesAndDirectoriesComeAndGo) {
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.make_directory("/new"));
    ASSERT_TRUE(mgr.open_file("/new/f", efs_open_write_create_truncate, efs_new_file_mode, fd));
    // 0x7E ends a frame on the wire, so it has to be escaped inside the data, as does the escape
    // byte 0x7D. The zero shows that the data goes by its length and not as a string.
    const std::uint8_t data[] = {0x7E, 0x7D, 0x00, 0x01};
    std::uint16_t written = 0;
    ASSERT_TRUE(mgr.write_chunk(fd, data, sizeof data, 0, written));
    EXPECT_EQ(written, 4);
    ASSERT_TRUE(mgr.close_file(fd));
    EXPECT_EQ(phone.read_file("/new/f"), (std::vector<std::uint8_t>{0x7E, 0x7D, 0x00, 0x01}));

    // The order matters: the directory still holds f and is refused, then goes once the file is
    // unlinked.
    EXPECT_FALSE(mgr.remove_directory("/new"));
    EXPECT_EQ(mgr.last_error, efs_enotempty) << "not empty";
    ASSERT_TRUE(mgr.unlink_file("/new/f"));
    ASSERT_TRUE(mgr.remove_directory("/new"));
    EXPECT_FALSE(std::filesystem::exists(phone.host("/new")));
}

TEST_F(Operations, MkdirAlwaysAsksForModeZero) {
    phone.sim().clear_requests();
    ASSERT_TRUE(mgr.make_directory("/m"));
    auto frames = phone.sim().requests();
    ASSERT_EQ(frames.size(), 1u);
    // The mode is the two bytes at offset 8 of the request, and both have to be zero.
    EXPECT_EQ(frames[0][8], 0);
    EXPECT_EQ(frames[0][9], 0);
}

struct refusal_case {
    const char* name;
    std::function<bool(efs_mgr&)> call;
    std::int32_t error;
};

TEST_F(Operations, RefusalsKeepThePhonesErrorValue) {
    phone.write_file("/file", {1});
    const refusal_case cases[] = {
        {"open missing", [](efs_mgr& m) { std::int32_t fd; return m.open_file("/missing", 0, 0, fd); }, efs_enoent},
        {"stat missing", [](efs_mgr& m) { efs_stat_info i; return m.stat_path("/missing", i); }, efs_enoent},
        {"mkdir existing", [](efs_mgr& m) { return m.make_directory("/file"); }, efs_eexist},
        {"opendir of a file", [](efs_mgr& m) { std::uint32_t h; return m.open_directory("/file", h); }, efs_enotdir},
        {"close bad fd", [](efs_mgr& m) { return m.close_file(4242); }, efs_ebadf},
        {"unlink missing", [](efs_mgr& m) { return m.unlink_file("/missing"); }, efs_enoent},
    };
    for (const refusal_case& c : cases) {
        // Cases share error values, as the first two both expect efs_enoent. Without this reset a
        // value left by one case could pass for the answer to the next.
        mgr.last_error = 0;
        EXPECT_FALSE(c.call(mgr)) << c.name;
        EXPECT_EQ(mgr.last_error, c.error) << c.name;
        EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::phone_error) << c.name;
    }
}

TEST_F(Operations, RenameMovesAndReplacesAsThePhoneDoes) {
    phone.write_file("/efs/old", {1, 2});
    phone.write_file("/efs/taken", {9});
    phone.sim().clear_requests();
    ASSERT_TRUE(mgr.rename_path("/efs/old", "/efs/new"));
    EXPECT_EQ(phone.read_file("/efs/new"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(std::filesystem::exists(phone.host("/efs/old")));
    const auto frames = phone.sim().requests();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(test::sim_phone::path_of(frames[0], 8), "/efs/old");
    // The two paths lie back to back, each with its terminating zero: "/efs/old" takes 8 + 1
    // bytes, so the second starts at 8 + 9 = 17.
    EXPECT_EQ(test::sim_phone::path_of(frames[0], 8 + 9), "/efs/new");

    ASSERT_TRUE(mgr.rename_path("/efs/new", "/efs/taken")) << "POSIX rename replaces the target";
    EXPECT_EQ(phone.read_file("/efs/taken"), (std::vector<std::uint8_t>{1, 2}));

    // A phone that will not rename onto an existing file says so with its error value.
    phone.write_file("/efs/other", {3});
    phone.sim().set_rename_keeps_existing(true);
    EXPECT_FALSE(mgr.rename_path("/efs/other", "/efs/taken"));
    EXPECT_EQ(mgr.last_error, efs_eexist);
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::phone_error);
    EXPECT_EQ(phone.read_file("/efs/taken"), (std::vector<std::uint8_t>{1, 2}));
    // Nothing exists at /efs/x, so this refusal comes from the missing source and not from the
    // setting above.
    EXPECT_FALSE(mgr.rename_path("/efs/absent", "/efs/x"));
    EXPECT_EQ(mgr.last_error, efs_enoent);
}

TEST_F(Operations, InjectedErrorReachesLastError) {
    // The file does not exist, which would otherwise give efs_enoent; efs_eacces can therefore
    // only be the injected value.
    phone.sim().set_error(efs_unlink, efs_eacces);
    EXPECT_FALSE(mgr.unlink_file("/anything"));
    EXPECT_EQ(mgr.last_error, efs_eacces);
}

TEST_F(Operations, StatfsDecodesTheTenWords) {
    phone.write_file("/big", test::pattern(200 * 512));  // 200 blocks used
    efs_statfs_info info;
    ASSERT_TRUE(mgr.statfs_path("/", info));
    EXPECT_EQ(info.fs_id, 0x45465332u);
    // These are the four bytes of fs_id in reverse order, so a decoder that swaps byte order or
    // mixes up the two words fails here.
    EXPECT_EQ(info.fs_type[0], 0x32534645u);
    EXPECT_EQ(info.fs_type[1], 0u);
    EXPECT_EQ(info.block_size, 512u);
    EXPECT_EQ(info.total_blocks, 65536u);
    EXPECT_EQ(info.avail_blocks, 65536u - 200);
    EXPECT_EQ(info.free_blocks, 65536u - 200 + 16) << "the reserved blocks are free, not available";
    EXPECT_EQ(info.max_file_size, 0xFFFFFFFFu);
    EXPECT_EQ(info.nfiles, 0u);
    EXPECT_EQ(info.max_nfiles, 4096u);
}

TEST_F(Operations, SyncNumbersItsRequestsAndPollsWithTheSameNumber) {
    phone.write_file("/s", {1});
    phone.sim().clear_requests();
    ASSERT_TRUE(mgr.sync_file("/s"));
    ASSERT_TRUE(mgr.sync_file("/s"));
    std::vector<int> sequences;
    for (const auto& frame : phone.sim().requests()) {
        ASSERT_EQ(frame[6], efs_sync);
        // The sequence number is 16 bits at offset 8, low byte first; the path follows directly at
        // 10.
        sequences.push_back(frame[8] | frame[9] << 8);
        EXPECT_EQ(test::sim_phone::path_of(frame, 10), "/s");
    }
    // One request and one poll per call against this phone.
    EXPECT_EQ(sequences, (std::vector<int>{1, 1, 2, 2}));
}

TEST_F(Operations, SyncPollsUntilTheCommitIsDoneAndKeepsAnUnconfirmedOne) {
    phone.write_file("/s", {1});
    // A confirmed sync takes not_done + 2 requests: the sync itself, the polls answered "not done"
    // and the one that says done. With 11 pending polls that makes 13.
    struct poll_case {
        std::uint32_t not_done;  // polls the phone answers with "not done"
        bool confirmed;
        std::size_t requests;  // 0: more than a handful, as many as fit the patience
    };
    // A slow flash commit is waited for well past seven polls; a phone that never says
    // done leaves the data written but the commit unconfirmed.
    const poll_case cases[] = {{0, true, 2}, {3, true, 5}, {7, true, 9}, {11, true, 13}, {1000, false, 0}};
    for (const poll_case& c : cases) {
        SCOPED_TRACE(c.not_done);
        phone.sim().set_sync_polls_pending(c.not_done);
        phone.sim().clear_requests();
        // Running out of patience still returns true with no failure set, so a caller learns
        // whether the commit was confirmed only from last_sync_confirmed().
        EXPECT_TRUE(mgr.sync_file("/s"));
        EXPECT_EQ(mgr.last_sync_confirmed(), c.confirmed);
        EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::none);
        if (c.requests)
            EXPECT_EQ(phone.sim().requests().size(), c.requests);
        else
            EXPECT_GT(phone.sim().requests().size(), 13u);
    }
}

TEST_F(Operations, SyncRefusedAtOnceSendsOneRequest) {
    phone.sim().set_error(efs_sync, efs_eio);
    phone.sim().clear_requests();
    EXPECT_FALSE(mgr.sync_file("/s"));
    EXPECT_EQ(mgr.last_error, efs_eio);
    // A refused sync has nothing to wait for, so no poll may follow the one request.
    EXPECT_EQ(phone.sim().requests().size(), 1u);
}

TEST_F(Operations, SilentPhoneIsNoReplyAndLeavesLastError) {
    // This value and the size 99 below are markers: without a reply neither may change. After such
    // a failure last_error still holds an older error, and last_failure() has to be consulted to
    // tell no_reply from phone_error.
    mgr.last_error = efs_eisdir;
    phone.sim().set_silent(true);
    efs_stat_info info;
    info.size = 99;
    EXPECT_FALSE(mgr.stat_path("/x", info));
    EXPECT_EQ(info.size, 99);
    EXPECT_EQ(mgr.last_error, efs_eisdir);
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::no_reply);
}

}  // namespace
}  // namespace lumo
