// Phone paths: parents, joins, names a listing may pass on, protected names and temporary names.
#include <gtest/gtest.h>

#include <algorithm>

#include "efs/phone_path.h"

namespace lumo {
namespace {

TEST(PhonePath, ParentDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"/efs/sys", "/efs/"}, {"/efs/", "/efs/"}, {"/efs", "/"}, {"/", "/"}, {"name", ""}, {"", ""},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(parent_dir_of(path), parent) << path;
}

TEST(PhonePath, ProtectedNamesAreCaseSensitiveSubstrings) {
    for (const char* name : {"efs_private", "safe_dir", "unsafe", "privateX"}) EXPECT_TRUE(is_protected_dir(name));
    for (const char* name : {"Private", "SAFE", "efs", ""}) EXPECT_FALSE(is_protected_dir(name));
}

TEST(PhonePath, ListingsPassOnOnlyNamesThatStayInTheirDirectory) {
    for (const char* name : {"a", ".hidden", "..x", "a b", "private"}) EXPECT_TRUE(usable_entry_name(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "/", "../x"}) EXPECT_FALSE(usable_entry_name(name)) << name;
}

TEST(PhonePath, JoinAddsOneSeparatorExceptAtTheRoot) {
    EXPECT_EQ(join_phone_path("/", "efs"), "/efs");
    EXPECT_EQ(join_phone_path("/efs", "sys"), "/efs/sys");
    EXPECT_EQ(join_phone_path("", "f"), "/f");
}

TEST(PhonePath, LastComponentIgnoresTrailingSlashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/efs/a.bin", "a.bin"}, {"/efs/", "efs"}, {"/", ""}, {"", ""}, {"name", "name"}, {"//x//", "x"},
    };
    for (const auto& [path, last] : cases) EXPECT_EQ(last_component(path), last) << path;
}

TEST(PhonePath, TemporaryNameIsHiddenBesideItsFileAndAsLongAsItsName) {
    struct name_case {
        const char* path;
        unsigned salt;
        const char* temporary;
    };
    const name_case cases[] = {
        // As long as the name: whatever fits the phone where the file is fits there too.
        {"/efs/calibration.dat", 0x1a2b, "/efs/.calib~lumo1a2b"},
        {"/efs/0123456789", 0xffff, "/efs/.~lumoffff"},
        // Shorter names get the shortest temporary name: ten characters.
        {"/efs/a", 7, "/efs/.~lumo0007"},
        {"/a.bin", 0x12345, "/.~lumo2345"},
        // Never half a UTF-8 character: of "x\xc3\xa9123456789" two bytes would stay,
        // "x\xc3": only "x" does.
        {"/d/x\xc3\xa9" "123456789", 1, "/d/.x~lumo0001"},
        {"/d/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, "/d/.\xc3\xa9~lumo0002"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(phone_temporary_name(c.path, c.salt), c.temporary) << c.path;
        EXPECT_EQ(parent_dir_of(phone_temporary_name(c.path, c.salt)), parent_dir_of(c.path)) << c.path;
        EXPECT_LE(last_component(phone_temporary_name(c.path, c.salt)).size(),
                  std::max<std::size_t>(last_component(c.path).size(), 10))
            << c.path;
    }
    EXPECT_NE(phone_temporary_name("/efs/x.bin", 1), phone_temporary_name("/efs/x.bin", 2));
}

}  // namespace
}  // namespace lumo
