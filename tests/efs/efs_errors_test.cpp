// The phone's error values: one table of names and texts, and the texts messages use.
#include <gtest/gtest.h>

#include <cstring>

#include "efs/efs_errors.h"

namespace lumo {
namespace {

TEST(EfsErrors, TableIsInOrderAndEachValueIsFound) {
    const auto table = efs_error_table();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        if (i > 0) {
            EXPECT_LT(table[i - 1].value, table[i].value);
        }
        EXPECT_EQ(find_efs_error(table[i].value), &table[i]);
    }
    for (std::int32_t unnamed : {0, 3, 41, 94, 96, 999, -1}) EXPECT_EQ(find_efs_error(unnamed), nullptr) << unnamed;
}

TEST(EfsErrors, NamesAreTheValuesThePhoneSends) {
    EXPECT_EQ(efs_enoent, 2);
    EXPECT_EQ(efs_eacces, 13);
    EXPECT_EQ(efs_eexist, 17);
    EXPECT_EQ(efs_enospc, 28);
    EXPECT_EQ(efs_enotempty, 39);
    EXPECT_STREQ(find_efs_error(efs_eisdir)->name, "eisdir");
}

// The texts are this system's own words for the same errno values, so messages read
// as they always have.
TEST(EfsErrors, TextsMatchTheSystemsWordsForTheSameValue) {
    for (const efs_error_info& e : efs_error_table()) EXPECT_STREQ(e.text, std::strerror(e.value)) << e.name;
}

// The phone's values are those of a POSIX system; here each reads as the errno of this
// one with the same meaning, and a value without a name as an input/output error.
TEST(EfsErrors, EachNamedValueHasThisSystemsErrno) {
    for (const efs_error_info& e : efs_error_table()) EXPECT_EQ(host_errno_of(e.value), e.host_errno) << e.name;
    EXPECT_EQ(host_errno_of(efs_enoent), ENOENT);
    EXPECT_EQ(host_errno_of(efs_enotempty), ENOTEMPTY);
    EXPECT_EQ(host_errno_of(efs_eopnotsupp), EOPNOTSUPP);
    for (std::int32_t unnamed : {3, 94, 999, -1}) EXPECT_EQ(host_errno_of(unnamed), EIO) << unnamed;
}

TEST(EfsErrors, MessageTextNamesTheCauseAndTheValue) {
    EXPECT_EQ(phone_error_text(efs_enoent), "No such file or directory (error 2)");
    EXPECT_EQ(phone_error_text(efs_enospc), "No space left on device (error 28)");
    EXPECT_EQ(phone_error_text(999), "Unknown error 999 (error 999)");
    EXPECT_EQ(phone_error_text(-5), "Unknown error -5 (error -5)");
}

}  // namespace
}  // namespace lumo
