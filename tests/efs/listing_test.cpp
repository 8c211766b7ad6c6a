#include <gtest/gtest.h>

#include <filesystem>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "pty_peer.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::sim_phone;

class Listing : public ::testing::Test {
protected:
    // "op path" for each request: op is the sub-command name, path its path argument.
    std::vector<std::string> removal_requests() {
        std::vector<std::string> out;
        for (const auto& f : phone.sim().requests()) {
            if (f[6] == efs_unlink) out.push_back("unlink " + sim_phone::path_of(f, 8));
            if (f[6] == efs_rmdir) out.push_back("rmdir " + sim_phone::path_of(f, 8));
        }
        return out;
    }

    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
};

TEST_F(Listing, EmptyDirectoryTakesThreeExchanges) {
    phone.make_dir("/empty");
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries(2);
    ASSERT_TRUE(mgr.list_directory("/empty", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_closedir}));
}

TEST_F(Listing, FilesAreStattedAndLinksAreNot) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(2000));
    fs::create_symlink("a", phone.host("/d/c"));
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_stat, efs_readdir, efs_stat,
                                                     efs_readdir, efs_readdir, efs_closedir}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].type, entry_file);
    EXPECT_EQ(entries[0].size, 10);
    EXPECT_EQ(entries[1].size, 2000);
    EXPECT_NE(entries[1].mtime, 0);
    EXPECT_EQ(entries[2].name, "c");
    EXPECT_EQ(entries[2].type, entry_link);
    EXPECT_EQ(entries[2].size, 0);
    EXPECT_EQ(entries[2].mode, 0);
}

TEST_F(Listing, ListingTheRootStatsDoubleSlashPaths) {
    phone.make_dir("/efs");
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, entry_directory);
    EXPECT_NE(entries[0].mode, 0) << "the stat of //efs succeeded";
    std::vector<std::string> stat_paths;
    for (const auto& f : phone.sim().requests())
        if (f[6] == efs_stat) stat_paths.push_back(sim_phone::path_of(f, 8));
    EXPECT_EQ(stat_paths, std::vector<std::string>{"//efs"});
}

TEST_F(Listing, MissingDirectoryLeavesTheEntriesAlone) {
    std::vector<efs_dir_entry> entries(1);
    entries[0].name = "kept";
    EXPECT_FALSE(mgr.list_directory("/nowhere", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(mgr.last_error, efs_enoent);
}

TEST_F(Listing, WalkGivesChildrenBeforeTheirDirectoryAndRemovalFollowsIt) {
    // "S" sorts before "f", so the phone reports the subdirectory first.
    phone.write_file("/D/S/g", {1});
    phone.write_file("/D/f", {2});
    std::vector<efs_walk_entry> records;
    ASSERT_TRUE(mgr.walk_tree("/D", records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "/D/S/g");
    EXPECT_EQ(records[0].type, entry_file);
    EXPECT_EQ(records[1].name, "/D/S");
    EXPECT_EQ(records[1].type, entry_directory);
    EXPECT_EQ(records[2].name, "/D/f");

    phone.sim().clear_requests();
    EXPECT_TRUE(mgr.remove_tree("/D"));
    EXPECT_EQ(removal_requests(),
              (std::vector<std::string>{"unlink /D/S/g", "rmdir /D/S", "unlink /D/f", "rmdir /D"}));
    EXPECT_FALSE(fs::exists(phone.host("/D")));
}

TEST_F(Listing, RemovingAPathWithATrailingSlashJoinsWithADoubleSlash) {
    phone.write_file("/efs_public/fs_scrub/1/x", {1});
    phone.sim().clear_requests();
    EXPECT_TRUE(mgr.remove_tree("/efs_public/fs_scrub/1/"));
    EXPECT_EQ(removal_requests(), (std::vector<std::string>{"unlink /efs_public/fs_scrub/1//x",
                                                            "rmdir /efs_public/fs_scrub/1/"}));
    EXPECT_FALSE(fs::exists(phone.host("/efs_public/fs_scrub/1")));
    EXPECT_TRUE(fs::exists(phone.host("/efs_public/fs_scrub")));
}

TEST_F(Listing, RemovingWhatIsNotThereOnlyTriesItsOwnDirectory) {
    phone.write_file("/nothingness/keep", {1});
    phone.sim().clear_requests();
    EXPECT_FALSE(mgr.remove_tree("/nothing"));
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::phone_error);
    EXPECT_EQ(mgr.last_error, efs_enoent);
    // The walk's open is refused, so only the directory itself is asked to go.
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_rmdir}));
    EXPECT_EQ(removal_requests(), std::vector<std::string>{"rmdir /nothing"});
    EXPECT_TRUE(fs::exists(phone.host("/nothingness/keep")));
}

TEST_F(Listing, RefusedStatsListTheEntriesWithZeros) {
    phone.write_file("/d/a", test::pattern(10));
    phone.make_dir("/d/s");
    phone.sim().set_error(efs_stat, efs_eacces);
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const efs_dir_entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.size, 0);
        EXPECT_EQ(e.mode, 0);
        EXPECT_EQ(e.mtime, 0);
        EXPECT_EQ(e.atime, 0);
        EXPECT_EQ(e.ctime, 0);
    }
    EXPECT_EQ(entries[0].type, entry_file);
    EXPECT_EQ(entries[1].type, entry_directory);
    EXPECT_EQ(mgr.last_listing().unstatted, 2u);
    EXPECT_TRUE(mgr.last_listing().complete);
}

TEST_F(Listing, RefusedCloseFailsTheListingButKeepsWhatWasRead) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(20));
    phone.sim().set_error(efs_closedir, efs_eio);
    std::vector<efs_dir_entry> entries;
    EXPECT_FALSE(mgr.list_directory("/d", entries));
    EXPECT_EQ(mgr.last_error, efs_eio);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[1].size, 20);
}

TEST_F(Listing, BadReplyMidListingEndsItEarlyAndStillCloses) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(20));
    phone.write_file("/d/c", test::pattern(30));
    // The second directory read is answered with bytes that are no reply frame.
    phone.sim().set_reply_hook([](const lumo::sim::request_info& r) -> std::optional<test::bytes> {
        if (r.sub_command == efs_readdir && test::get_u32(test::bytes(r.frame.begin(), r.frame.end()), 12) == 2)
            return test::bytes{0x11, 0x22, 0x33};
        return std::nullopt;
    });
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    EXPECT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_FALSE(mgr.last_listing().complete);
    EXPECT_FALSE(mgr.last_listing().cut_short);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].size, 10);
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_stat, efs_readdir, efs_closedir}));
}

}  // namespace
}  // namespace lumo
