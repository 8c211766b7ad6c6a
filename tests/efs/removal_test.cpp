// Removal by what an entry is by itself: trees with links, the root, missing paths and
// paths longer than 255 bytes, on phones with and without lstat.
#include <gtest/gtest.h>

#include <filesystem>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "efs/removal.h"
#include "link_trees.h"
#include "sim_phone.h"
#include "unchanged_outside.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::link_tree;
using sim::link_request_support;

// One way the simulated phone can treat link requests, with the name that ends up in the generated
// test's name.
struct phone_with_links {
    const char* name;
    link_request_support support;
};

// A new simulated phone is made for each test, while the manager is the one shared instance. The
// phone is declared first, so it is set up before the manager is fetched.
class Removal : public ::testing::Test {
protected:
    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
};

class RemovalOfLinkTrees
    : public Removal,
      public ::testing::WithParamInterface<std::tuple<link_tree, phone_with_links>> {};

TEST_P(RemovalOfLinkTrees, RemovesTheTargetAndNothingBesideOrBehindIt) {
    const auto& [tree, kind] = GetParam();
    test::build_link_tree(phone.root(), tree);
    phone.sim().set_link_requests(kind.support);
    // Taken after the tree is built and before the removal, so any difference found later comes
    // from the removal itself.
    const test::tree before = test::tree_snapshot(phone.root());

    // The two flags allow recursion and the emptying of the root, in that order.
    const removal_result result = remove_phone_entry(mgr, tree.target, {true, false});

    EXPECT_TRUE(result) << static_cast<int>(result.failed) << " " << result.path;
    const test::tree after = test::tree_snapshot(phone.root());
    // This check covers what lies beside the target or behind its links. The next one covers the
    // target and all below it, so a removal that does too much or too little fails one of the two.
    test::expect_unchanged_outside(before, after, tree.target, "phone");
    EXPECT_TRUE(test::subtree(after, tree.target).empty()) << tree.target << " is gone with all below it";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RemovalOfLinkTrees,
    ::testing::Combine(::testing::ValuesIn(test::link_trees()),
                       ::testing::Values(phone_with_links{"with_lstat", link_request_support::served},
                                         phone_with_links{"without_link_requests", link_request_support::unknown},
                                         phone_with_links{"refusing_with_einval", link_request_support::invalid})),
    [](const auto& info) {
        // Both names are joined because each tree runs once per kind of phone and test names must
        // differ within the suite.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST_F(Removal, TheRootIsRefusedHoweverItIsWrittenAndNothingIsAsked) {
    phone.write_file("/efs/a", {1});
    // Each spelling comes down to the root: "/efs/../efs/../" goes into /efs and out again twice.
    // A comparison with "/" alone would let four of the five through.
    for (const std::string path : {"/", "//", "/efs/..", "/./", "/efs/../efs/../"}) {
        // Cleared for each path, so the empty list below shows that this spelling was refused
        // before any request went out.
        phone.sim().clear_requests();
        const removal_result result = remove_phone_entry(mgr, path, {true, false});
        EXPECT_EQ(result.failed, removal_step::root) << path;
        EXPECT_TRUE(phone.subcommands().empty()) << path;
    }
    EXPECT_TRUE(fs::exists(phone.host("/efs/a")));
}

TEST_F(Removal, TheRootMayBeEmptiedWhenAllowed) {
    phone.write_file("/efs/a", {1});
    phone.write_file("/nv/b", {2});
    const removal_result result = remove_phone_entry(mgr, "/", {true, true});
    EXPECT_TRUE(result) << static_cast<int>(result.failed);
    // The root folder itself has to remain, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(phone.root()));
}

TEST_F(Removal, FilesAndLinksGoWithOrWithoutRecursionAndFoldersOnlyWithIt) {
    phone.write_file("/efs/file", {1});
    phone.make_dir("/efs/folder");
    // The target is relative, so the link leads to /efs/folder beside it.
    fs::create_symlink("folder", phone.host("/efs/link"));
    for (const bool recursive : {false, true}) {
        // Written again in each round, because the round before has removed it.
        phone.write_file("/efs/file", {1});
        EXPECT_TRUE(remove_phone_entry(mgr, "/efs/file", {recursive, false}));
        EXPECT_FALSE(fs::exists(phone.host("/efs/file")));
    }
    const removal_result folder = remove_phone_entry(mgr, "/efs/folder", {false, false});
    EXPECT_EQ(folder.failed, removal_step::is_directory);
    EXPECT_TRUE(fs::is_directory(phone.host("/efs/folder")));
    const removal_result link = remove_phone_entry(mgr, "/efs/link", {false, false});
    EXPECT_TRUE(link);
    // The link is judged by its own type, so it goes without recursion although it leads to a
    // folder. The folder behind it must still be there afterwards.
    EXPECT_EQ(link.type, entry_link);
    EXPECT_FALSE(fs::is_symlink(phone.host("/efs/link")));
    EXPECT_TRUE(fs::is_directory(phone.host("/efs/folder")));
}

TEST_F(Removal, AMissingPathIsToldAsMissing) {
    const removal_result result = remove_phone_entry(mgr, "/nothing/here", {true, false});
    EXPECT_TRUE(result.missing());
    EXPECT_EQ(result.outcome.error, efs_enoent);
}

TEST_F(Removal, ATreeWithPathsLongerThan255BytesGoesWhole) {
    std::string deep = "/efs/deep";
    // Adds eight names of 40 letters, each with a slash: 9 + 8 * 41 = 337 bytes, while each single
    // name stays short.
    for (int i = 0; i < 8; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_GT(deep.size(), 255u);
    phone.write_file(deep + "/file", test::pattern(100));
    phone.write_file("/efs/keep", {1});
    const removal_result result = remove_phone_entry(mgr, "/efs/deep", {true, false});
    EXPECT_TRUE(result) << static_cast<int>(result.failed) << " " << result.path;
    EXPECT_FALSE(fs::exists(phone.host("/efs/deep")));
    EXPECT_TRUE(fs::exists(phone.host("/efs/keep")));
}

TEST_F(Removal, WhatRefusesToGoKeepsItsFolderAndIsSaid) {
    phone.write_file("/efs/dir/a", {1});
    phone.write_file("/efs/dir/b", {2});
    // Each unlink is refused, so both files stay and their folder cannot go either. The result
    // names that step instead of reporting success.
    phone.sim().set_error(efs_unlink, efs_eacces);
    const removal_result result = remove_phone_entry(mgr, "/efs/dir", {true, false});
    EXPECT_EQ(result.failed, removal_step::not_all_removed);
    EXPECT_TRUE(fs::exists(phone.host("/efs/dir/a")));
}

}  // namespace
}  // namespace lumo
