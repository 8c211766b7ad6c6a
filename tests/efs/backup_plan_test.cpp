// What a backup reads and plans without a phone: relative paths that may lie below a
// folder, the manifest's decoder, and the order and content of a restore's plan.
#include <gtest/gtest.h>

#include <algorithm>

#include "efs/backup_manifest.h"
#include "efs/tree_entry.h"
#include "efs/tree_restore.h"

namespace lumo {
namespace {

struct path_case {
    const char* path;
    bool usable;
};

class RelativePaths : public ::testing::TestWithParam<path_case> {};

TEST_P(RelativePaths, OnlyPathsBelowTheFolderAreUsable) {
    EXPECT_EQ(usable_relative_path(GetParam().path), GetParam().usable) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativePaths,
                         ::testing::Values(path_case{"a", true}, path_case{"a/b/c", true},
                                           path_case{"odd\xff name", true}, path_case{"", false},
                                           path_case{"/a", false}, path_case{"a/", false}, path_case{"a//b", false},
                                           path_case{"..", false}, path_case{"a/../b", false},
                                           path_case{"./a", false}, path_case{"a/.", false}));

std::string manifest_with(const std::string& file) {
    return R"({"lumo_backup":1,"created":"x","phone_dir":"/","module":{},"statfs":null,"files":[)" + file + "]}";
}

const std::string digest(64, 'a');

struct manifest_case {
    const char* name;
    std::string text;
    bool taken;
};

class ManifestDecoding : public ::testing::TestWithParam<manifest_case> {};

TEST_P(ManifestDecoding, TakesOnlyWhatItCanUse) {
    backup_manifest m;
    std::string error;
    EXPECT_EQ(decode_manifest(GetParam().text, m, error), GetParam().taken) << error;
    if (!GetParam().taken) {
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestDecoding,
    ::testing::Values(
        manifest_case{"good", manifest_with(R"({"path_hex":"612f62","size":3,"sha256":")" + digest + "\"}"), true},
        manifest_case{"no_files", manifest_with(""), true},
        manifest_case{"not_json", "{\"lumo_backup\":1,", false},
        manifest_case{"other_version", R"({"lumo_backup":2,"files":[]})", false},
        manifest_case{"path_up", manifest_with(R"({"path_hex":"2e2e2f78","size":3,"sha256":")" + digest + "\"}"),
                      false},
        manifest_case{"path_absolute",
                      manifest_with(R"({"path_hex":"2f657463","size":3,"sha256":")" + digest + "\"}"), false},
        manifest_case{"bad_hex", manifest_with(R"({"path_hex":"6g","size":3,"sha256":")" + digest + "\"}"), false},
        manifest_case{"short_digest", manifest_with(R"({"path_hex":"61","size":3,"sha256":"abc"})"), false},
        manifest_case{"negative_size",
                      manifest_with(R"({"path_hex":"61","size":-1,"sha256":")" + digest + "\"}"), false},
        manifest_case{"file_not_object", manifest_with("7"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestEncoding, GivesBackEveryPathByItsBytes) {
    backup_manifest m;
    m.created = utc_time_text(1800000000);
    m.phone_dir = "/efs";
    m.files["odd\xff/name"] = {12, digest};
    m.files["plain"] = {0, std::string(64, '0')};
    backup_manifest back;
    std::string error;
    ASSERT_TRUE(decode_manifest(encode_manifest(m), back, error)) << error;
    EXPECT_EQ(back.created, "2027-01-15T08:00:00Z");
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files["odd\xff/name"].size, 12u);
    EXPECT_EQ(back.files["plain"].sha256, std::string(64, '0'));
}

// ---- plans ----------------------------------------------------------------------------

tree_entry entry(const std::string& path, efs_entry_type type, std::int32_t bits = 0644) {
    tree_entry e;
    e.path = path;
    e.type = type;
    e.permissions = bits;
    e.permissions_known = true;
    return e;
}

tree_difference differing(const std::string& path, tree_difference::kind k, const tree_entry& backup,
                          const tree_entry& phone) {
    tree_difference d;
    d.path = path;
    d.kinds = {k};
    d.backup = backup;
    d.phone = phone;
    return d;
}

std::vector<std::string> lines(const restore_plan& plan) {
    std::vector<std::string> out;
    for (const restore_step& s : plan.steps) out.push_back(describe(s, s.path));
    return out;
}

TEST(RestorePlan, MakesWayThenFoldersParentsFirstThenFilesThenFolderBits) {
    backup_contents backup;
    backup.entries = {entry("new", entry_directory, 0500), entry("new/sub", entry_directory, 0700),
                      entry("new/sub/f", entry_file), entry("new/l", entry_link), entry("x", entry_file)};
    backup.entries[3].link_target = "sub/f";
    compare_result compared;
    compared.differences = {
        differing("new", tree_difference::kind::only_in_backup, backup.entries[0], {}),
        differing("x", tree_difference::kind::type, backup.entries[4], entry("x", entry_directory)),
        differing("gone", tree_difference::kind::only_on_phone, {}, entry("gone", entry_file)),
    };
    compared.same = 4;

    const restore_plan kept = plan_restore(backup, compared, false);
    EXPECT_EQ(lines(kept), (std::vector<std::string>{"make folder new", "make folder new/sub", "write new/sub/f",
                                                     "link new/l -> sub/f", "set mode 0700 of new/sub",
                                                     "set mode 0500 of new"}));
    ASSERT_EQ(kept.kept.size(), 1u) << "a folder in the way of a file is kept without --delete";
    EXPECT_EQ(kept.kept[0].path, "x");
    EXPECT_EQ(kept.unchanged, 4u);

    const restore_plan deleting = plan_restore(backup, compared, true);
    EXPECT_EQ(lines(deleting),
              (std::vector<std::string>{"remove what is in the way: x", "delete gone", "make folder new",
                                        "make folder new/sub", "write new/sub/f", "link new/l -> sub/f", "write x",
                                        "set mode 0700 of new/sub", "set mode 0500 of new"}));
    EXPECT_TRUE(deleting.kept.empty());
    const auto removal = std::find_if(deleting.steps.begin(), deleting.steps.end(),
                                      [](const restore_step& s) { return s.path == "x"; });
    EXPECT_TRUE(removal->recursive);
    EXPECT_FALSE(removal->extra) << "making way is not counted as deleting";
}

TEST(RestorePlan, ChangesOnlyWhatDiffers) {
    backup_contents backup;
    backup.entries = {entry("a", entry_file), entry("b", entry_file, 0600), entry("l", entry_link)};
    backup.entries[2].link_target = "a";
    tree_entry phone_link = entry("l", entry_link);
    phone_link.link_target = "b";
    compare_result compared;
    compared.differences = {
        differing("b", tree_difference::kind::mode, backup.entries[1], entry("b", entry_file, 0644)),
        differing("l", tree_difference::kind::link_target, backup.entries[2], phone_link),
    };
    compared.unreadable.push_back({"a", {}});
    const restore_plan plan = plan_restore(backup, compared, true);
    EXPECT_EQ(lines(plan), (std::vector<std::string>{"set mode 0600 of b", "link l -> a", "write a"}));
    EXPECT_TRUE(plan.steps[1].replaces);
}

}  // namespace
}  // namespace lumo
