// A phone that sends what it should not: names that lead out of a directory, counts
// larger than the data, replies that never end. None of it may crash, overrun a
// buffer or make the walk leave the directory it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "pty_peer.h"
#include "folder_names.h"
#include "recording_window.h"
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

// An opendir reply: handle 1, no error.
bytes opendir_reply() {
    bytes fields(16 - 8, 0);
    test::put_u32(fields, 0, 1);
    return test::reply_frame(efs_opendir, fields);
}

// A reply that carries nothing but error 0 at offset 8.
bytes status_reply(std::uint16_t subcommand) { return test::reply_frame(subcommand, bytes(4, 0)); }

// An lstat reply: no error, a directory by itself.
bytes lstat_directory_reply() {
    bytes fields(28 - 8, 0);
    test::put_u32(fields, 12 - 8, 040755);
    return test::reply_frame(efs_lstat, fields);
}

// A reply to the read request `r` (its fd and offset echoed) that claims `count` bytes
// and carries `data_bytes` bytes of 0xCD.
bytes read_reply(const request_info& r, std::uint32_t count, std::size_t data_bytes) {
    bytes fields(24 - 8, 0);
    test::put_u32(fields, 8 - 8, test::get_u32(frame_of(r), 8));
    test::put_u32(fields, 12 - 8, test::get_u32(frame_of(r), 16));
    test::put_u32(fields, 16 - 8, count);
    fields.resize(fields.size() + data_bytes, 0xCD);
    return test::reply_frame(efs_read, fields);
}

class MisbehavingPhone : public ::testing::Test {
protected:
    // Downloads the phone file `path` into `local` with the size `size`; counts the
    // read requests it takes.
    bool download(const std::string& path, const fs::path& local, std::optional<std::int32_t> size,
                  std::size_t* reads = nullptr) {
        std::int32_t fd = -1;
        EXPECT_TRUE(mgr.open_file(path.c_str(), 0, 0, fd));
        const std::uint64_t before = read_requests;
        bool copied = mgr.copy_to_pc(fd, local.c_str(), nullptr, size);
        const efs_mgr::failure why = mgr.last_failure();
        mgr.close_file(fd);
        if (reads) *reads = read_requests - before;
        mgr_failure = why;
        return copied;
    }
    bool upload(const fs::path& local, const std::string& path) {
        std::int32_t fd = -1;
        EXPECT_TRUE(mgr.open_file(path.c_str(), efs_open_write_create_truncate, efs_new_file_mode, fd));
        bool copied = mgr.copy_to_phone(local.c_str(), fd, nullptr);
        mgr_failure = mgr.last_failure();
        mgr.close_file(fd);
        return copied;
    }
    // Counts the requests of one sub-command while the phone answers them as usual.
    void count_requests(int subcommand) {
        phone.sim().set_reply_hook([this, subcommand](const request_info& r) -> std::optional<bytes> {
            if (r.sub_command == subcommand) ++read_requests;
            return std::nullopt;
        });
    }

    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    test::scratch_dir local;
    std::atomic<std::uint64_t> read_requests{0};
    efs_mgr::failure mgr_failure = efs_mgr::failure::none;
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
            if (r.sub_command != efs_read) return std::nullopt;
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
        if (r.sub_command != efs_read) return std::nullopt;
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
        if (r.sub_command != efs_read) return std::nullopt;
        bytes reply = read_reply(r, 1024, 1024);
        bytes stray = test::reply_frame(efs_statfs, bytes(40, 0xEE));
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

// A stat's reply carries nothing of its path: on a phone that sends each reply again
// ahead of the next, two stats in a row would read alike. Each gets its own entry's
// answer, in any order of files, folders and missing names.
TEST_F(MisbehavingPhone, RepeatedRepliesDoNotAnswerTheNextRequestOfTheSameKind) {
    phone.make_dir("/d");
    phone.write_file("/f", test::pattern(10, 1));
    phone.write_file("/d/g", test::pattern(300, 2));
    phone.sim().set_repeated_replies(true);
    struct asked {
        const char* path;
        efs_entry_type type;  // entry_link: not there
        std::int32_t size;
    };
    const asked order[] = {{"/f", entry_file, 10},     {"/d", entry_directory, 0}, {"/missing", entry_link, 0},
                           {"/f", entry_file, 10},     {"/", entry_directory, 0},  {"/d/g", entry_file, 300},
                           {"/missing", entry_link, 0}, {"/d", entry_directory, 0}};
    for (int round = 0; round < 2; ++round) {
        for (const asked& a : order) {
            SCOPED_TRACE(std::string(a.path) + (round ? " as an entry" : " by stat"));
            if (round == 0) {
                efs_stat_info info;
                const bool found = mgr.stat_path(a.path, info);
                ASSERT_EQ(found, a.type != entry_link);
                if (!found) {
                    EXPECT_EQ(mgr.last_error, efs_enoent);
                    continue;
                }
                EXPECT_EQ(efs_entry_type_of_mode(info.mode), a.type);
                if (a.type == entry_file) {
                    EXPECT_EQ(info.size, a.size);
                }
            } else {
                efs_dir_entry entry;
                const bool found = mgr.entry_at(a.path, entry);
                ASSERT_EQ(found, a.type != entry_link);
                if (!found) continue;
                EXPECT_EQ(entry.type, a.type);
                if (a.type == entry_file) {
                    EXPECT_EQ(entry.size, a.size);
                }
            }
        }
    }
}

TEST_F(MisbehavingPhone, UnterminatedNameIsABadReply) {
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command != efs_readdir) return std::nullopt;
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
        if (r.sub_command != efs_readdir) return std::nullopt;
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
    EXPECT_EQ(mgr.last_listing().dropped, 4u);

    // The listing itself leaves them out too, and counts them.
    std::vector<efs_dir_entry> entries;
    EXPECT_TRUE(mgr.list_directory("/D", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "real");
    EXPECT_EQ(entries[0].size, 1);
    EXPECT_EQ(mgr.last_listing().dropped, 4u);
    EXPECT_TRUE(mgr.last_listing().complete);

    EXPECT_TRUE(mgr.remove_tree("/D"));
    EXPECT_TRUE(fs::exists(phone.host("/victim/keep")));
    EXPECT_FALSE(fs::exists(phone.host("/D")));
}

TEST_F(MisbehavingPhone, PathsLongerThanARequestCarriesAreNamedAndNothingIsRemoved) {
    // A folder whose own path is close to the limit holds an entry whose path passes it.
    const std::string folder = "/D" + std::string(efs_mgr::max_path_length - 100, 'p');
    const std::string long_name(300, 'n');
    phone.sim().set_reply_hook([&](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command == efs_opendir) return opendir_reply();
        if (r.sub_command == efs_readdir)
            return sequence_of(r) == 1 ? readdir_reply(r, 0, long_name) : readdir_reply(r, 0, "");
        if (r.sub_command == efs_closedir) return status_reply(efs_closedir);
        return std::nullopt;
    });
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree(folder.c_str(), records));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(mgr.last_listing().too_long, folder + "/" + long_name);
    EXPECT_FALSE(mgr.last_listing().complete);

    phone.sim().clear_requests();
    EXPECT_FALSE(mgr.remove_tree(folder.c_str()));
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::invalid_request);
    for (int sub : phone.subcommands()) EXPECT_TRUE(sub != efs_unlink && sub != efs_rmdir) << "nothing removed";

    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    EXPECT_TRUE(mgr.list_directory(folder.c_str(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, long_name);
    EXPECT_EQ(entries[0].size, 0);
    EXPECT_EQ(mgr.last_listing().unstatted, 1u);
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_readdir, efs_closedir}))
        << "no stat of an over-long path";
}

TEST_F(MisbehavingPhone, EndlesslyNestedDirectoriesStopAtTheDepthLimit) {
    // Every directory claims to hold a directory "d": without a bound the walk would
    // go on until the path buffer runs out.
    phone.sim().set_reply_hook([](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command == efs_opendir) {  // opendir: always handle 1, no error
            bytes fields(16 - 8, 0);
            test::put_u32(fields, 0, 1);
            return test::reply_frame(efs_opendir, fields);
        }
        if (r.sub_command == efs_readdir)
            return sequence_of(r) == 1 ? readdir_reply(r, 1, "d") : readdir_reply(r, 0, "");
        if (r.sub_command == efs_lstat) return lstat_directory_reply();
        if (r.sub_command == efs_closedir) return test::reply_frame(efs_closedir, bytes(4, 0));  // closedir: no error
        return std::nullopt;
    });
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/", records));
    EXPECT_EQ(records.size(), static_cast<std::size_t>(efs_mgr::walk_depth_limit));
    EXPECT_FALSE(mgr.last_listing().too_deep.empty());
    EXPECT_FALSE(mgr.remove_tree("/")) << "a tree deeper than a walk goes is not removed at all";
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::invalid_request);
}

struct phone_case {
    const char* name;
    std::function<void(lumo::sim::phone_simulator&)> apply;
};

void PrintTo(const phone_case& c, std::ostream* out) { *out << c.name; }

class PhoneThatMisbehaves : public MisbehavingPhone, public ::testing::WithParamInterface<phone_case> {};

// Phones whose every answer can still be told apart and put together: what the
// operations give is what a well-behaved phone gives.
TEST_P(PhoneThatMisbehaves, CopiesListingsAndDetailsComeOutRight) {
    const bytes down = test::pattern(5000, 21), up = test::pattern(3000, 22);
    phone.write_file("/d/down.bin", down);
    phone.write_file("/d/other", test::pattern(10, 23));
    test::write_local(local / "up.bin", up);
    GetParam().apply(phone.sim());

    ASSERT_TRUE(download("/d/down.bin", local / "down.bin", 5000));
    EXPECT_EQ(test::read_local(local / "down.bin"), down);
    ASSERT_TRUE(upload(local / "up.bin", "/d/up.bin"));
    EXPECT_EQ(phone.read_file("/d/up.bin"), up);

    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_TRUE(mgr.last_listing().complete);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "down.bin");
    EXPECT_EQ(entries[0].size, 5000);
    EXPECT_EQ(entries[1].name, "other");
    EXPECT_EQ(entries[1].size, 10);
    EXPECT_EQ(entries[2].name, "up.bin");
    EXPECT_EQ(entries[2].size, 3000);
    efs_stat_info info;
    ASSERT_TRUE(mgr.stat_path("/d/other", info));
    EXPECT_EQ(info.size, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Phones, PhoneThatMisbehaves,
    ::testing::Values(
        phone_case{"stray_frame_before_each_reply", [](lumo::sim::phone_simulator& s) { s.set_stray_frames(true); }},
        phone_case{"earlier_reply_repeated_late", [](lumo::sim::phone_simulator& s) { s.set_repeated_replies(true); }},
        phone_case{"reads_of_512_bytes", [](lumo::sim::phone_simulator& s) { s.set_read_limit(512); }},
        phone_case{"reads_of_1_byte", [](lumo::sim::phone_simulator& s) { s.set_read_limit(1); }},
        phone_case{"writes_of_512_bytes", [](lumo::sim::phone_simulator& s) { s.set_write_limit(512); }},
        phone_case{"writes_of_1_byte", [](lumo::sim::phone_simulator& s) { s.set_write_limit(1); }},
        phone_case{"replies_pausing_mid_frame",
                   [](lumo::sim::phone_simulator& s) { s.set_split_replies(true, std::chrono::milliseconds(40)); }}),
    [](const ::testing::TestParamInfo<phone_case>& info) { return info.param.name; });

TEST_F(MisbehavingPhone, ShortReadsAreFollowedAtTheAdvancedOffset) {
    phone.write_file("/f", test::pattern(2500, 3));
    phone.sim().set_read_limit(1000);
    phone.sim().clear_requests();
    test::recording_window progress;
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/f", 0, 0, fd));
    ASSERT_TRUE(mgr.copy_to_pc(fd, (local / "f").c_str(), &progress, 2500));
    EXPECT_EQ(test::read_local(local / "f"), test::pattern(2500, 3));
    std::vector<std::uint32_t> offsets;
    for (const auto& f : phone.sim().requests())
        if (f[6] == efs_read) offsets.push_back(test::get_u32(f, 16));
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1000, 2000}));
    EXPECT_EQ(progress.params_of(WM_EFS_PROGRESS_STEP), (std::vector<wparam_t>{1000, 2000}));
}

TEST_F(MisbehavingPhone, DownloadWithoutTheSizeEndsAtTheFirstShortChunk) {
    // Without the phone's word on the size, a short chunk is the last one, as ever.
    phone.write_file("/f", test::pattern(5000, 4));
    phone.sim().set_read_limit(512);
    ASSERT_TRUE(download("/f", local / "f", std::nullopt));
    EXPECT_EQ(test::read_local(local / "f").size(), 512u);
}

TEST_F(MisbehavingPhone, DataThatEndsBeforeOrRunsPastTheSizeFailsAndKeepsTheOldFile) {
    const bytes old_contents = test::pattern(700, 5);
    phone.write_file("/f", test::pattern(5000, 6));
    count_requests(4);
    struct size_case {
        const char* name;
        std::int32_t size;
        bool endless;
        std::size_t most_reads;
    };
    const size_case cases[] = {
        // Reads at 0, 1024, ... 4096 and 5000, which gives nothing.
        {"the phone gave a size beyond its data", 6000, false, 6},
        // At most the size and the growth margin, in 1024-byte chunks, and the one
        // that goes past them.
        {"the phone never stops giving data", 5000, true, (5000 + efs_mgr::download_growth_margin) / 1024 + 2},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_local(local / "dst", old_contents);
        phone.sim().set_endless_reads(c.endless);
        std::size_t reads = 0;
        EXPECT_FALSE(download("/f", local / "dst", c.size, &reads));
        EXPECT_EQ(mgr_failure, efs_mgr::failure::bad_reply);
        EXPECT_LE(reads, c.most_reads);
        EXPECT_EQ(test::read_local(local / "dst"), old_contents);
        EXPECT_EQ(test::names_in(local.path()), std::vector<std::string>{"dst"}) << "no temporary file is left";
    }
}

TEST_F(MisbehavingPhone, EndlessReadsWithoutASizeStopAtTheLimit) {
    phone.write_file("/f", test::pattern(10, 7));
    phone.sim().set_endless_reads(true);
    count_requests(4);
    std::size_t reads = 0;
    EXPECT_FALSE(download("/f", local / "dst", std::nullopt, &reads));
    EXPECT_EQ(mgr_failure, efs_mgr::failure::bad_reply);
    EXPECT_EQ(reads, efs_mgr::unknown_size_limit / 1024 + 1);
    EXPECT_TRUE(test::names_in(local.path()).empty()) << "no temporary file is left";
}

TEST_F(MisbehavingPhone, WriteThatTakesNothingFailsTheUpload) {
    test::write_local(local / "src", test::pattern(3000, 8));
    phone.sim().set_write_limit(0);
    count_requests(5);
    EXPECT_FALSE(upload(local / "src", "/dst"));
    EXPECT_EQ(mgr_failure, efs_mgr::failure::bad_reply);
    EXPECT_EQ(read_requests.load(), 1u);
}

TEST_F(MisbehavingPhone, EndlessDirectoryIsCutShortAndStillClosed) {
    phone.write_file("/d/a", {1});
    phone.write_file("/d/b", {2});
    phone.sim().set_endless_directories(true);
    count_requests(12);
    std::vector<efs_dir_entry> entries;
    EXPECT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_TRUE(mgr.last_listing().cut_short);
    EXPECT_FALSE(mgr.last_listing().complete);
    ASSERT_EQ(entries.size(), efs_mgr::max_directory_entries);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries.back().name, "endless-65536");
    EXPECT_EQ(read_requests.load(), efs_mgr::max_directory_entries + 1);
    EXPECT_EQ(phone.subcommands().back(), efs_closedir) << "closed";
    // Open, the reads, a stat for each entry kept whose read gave no details (all but
    // the two real files), close.
    EXPECT_EQ(phone.sim().request_count(), 1 + read_requests.load() + efs_mgr::max_directory_entries - 2 + 1);

    // A walk stops there too, and says so.
    read_requests = 0;
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/d", records));
    EXPECT_TRUE(mgr.last_listing().cut_short);
    EXPECT_EQ(records.size(), efs_mgr::max_directory_entries);
    EXPECT_EQ(read_requests.load(), efs_mgr::max_directory_entries + 1);
}

TEST_F(MisbehavingPhone, WalkOfEndlesslyBranchingDirectoriesStopsAtItsTotal) {
    // Every directory holds 255 directories: far more than a walk may read, and each
    // directory on its own well within the limit.
    std::atomic<std::uint64_t> opened{0};
    phone.sim().set_reply_hook([&](const request_info& r) -> std::optional<bytes> {
        if (r.sub_command == efs_opendir) {  // opendir: always handle 1, no error
            ++opened;
            bytes fields(16 - 8, 0);
            test::put_u32(fields, 0, 1);
            return test::reply_frame(efs_opendir, fields);
        }
        if (r.sub_command == efs_readdir) {
            ++read_requests;
            const std::uint32_t seq = sequence_of(r);
            return seq <= 255 ? readdir_reply(r, 1, "d" + std::to_string(seq)) : readdir_reply(r, 0, "");
        }
        if (r.sub_command == efs_lstat) return lstat_directory_reply();
        if (r.sub_command == efs_closedir) return test::reply_frame(efs_closedir, bytes(4, 0));  // closedir: no error
        return std::nullopt;
    });
    std::vector<efs_walk_entry> records;
    EXPECT_TRUE(mgr.walk_tree("/", records));
    EXPECT_TRUE(mgr.last_listing().cut_short);
    EXPECT_LE(records.size(), efs_mgr::max_walk_entries);
    // Each entry read once, plus at most one read per directory that ended.
    EXPECT_LE(read_requests.load(), efs_mgr::max_walk_entries + 1 + opened.load());
    EXPECT_GE(read_requests.load(), efs_mgr::max_walk_entries);
}

}  // namespace
}  // namespace lumo
