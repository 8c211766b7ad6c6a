#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumo
