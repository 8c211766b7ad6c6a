#include <gtest/gtest.h>

#include <filesystem>

#include "efs/efs_mgr.h"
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
            if (f[6] == 8) out.push_back("unlink " + sim_phone::path_of(f, 8));
            if (f[6] == 10) out.push_back("rmdir " + sim_phone::path_of(f, 8));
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
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{11, 12, 13}));
}

TEST_F(Listing, FilesAreStattedAndLinksAreNot) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(2000));
    fs::create_symlink("a", phone.host("/d/c"));
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{11, 12, 15, 12, 15, 12, 12, 13}));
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
        if (f[6] == 15) stat_paths.push_back(sim_phone::path_of(f, 8));
    EXPECT_EQ(stat_paths, std::vector<std::string>{"//efs"});
}

TEST_F(Listing, MissingDirectoryLeavesTheEntriesAlone) {
    std::vector<efs_dir_entry> entries(1);
    entries[0].name = "kept";
    EXPECT_FALSE(mgr.list_directory("/nowhere", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(mgr.last_error, 2);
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

TEST_F(Listing, RemoveTreeReportsSuccessEvenWhenNothingIsThere) {
    EXPECT_TRUE(mgr.remove_tree("/nothing"));
}

}  // namespace
}  // namespace lumo
