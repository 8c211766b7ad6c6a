// Cell texts of the entry list and local file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ui/entry_text.h"

namespace lumo {
namespace {

// Checks how raw entry values become cell text and how paths and phone names become file names.
// Each test compares return values with literals; no window or phone takes part.
TEST(EntryText, SizesModesAndTypes) {
    EXPECT_EQ(size_text(0), "0 bytes");
    EXPECT_EQ(size_text(65536), "65536 bytes");
    EXPECT_EQ(size_text(static_cast<std::int32_t>(0x80000000u)), "-2147483648 bytes");
    // The mode is written in decimal, type bits included: octal 0100644 is 32768 + 420, so 33188.
    EXPECT_EQ(mode_text(0100644), "33188");
    EXPECT_EQ(mode_text(0644), "420");
    EXPECT_EQ(mode_text(-1), "-1");
    EXPECT_EQ(type_text(entry_file), "File");
    EXPECT_EQ(type_text(entry_directory), "Directory");
    EXPECT_EQ(type_text(entry_link), "Link");
    EXPECT_EQ(type_text(3), "");
    EXPECT_EQ(type_text(-1), "");
}

TEST(EntryText, TimesAreCtimeTextWithTheLineFeedKept) {
    // The expected texts are UTC, so the zone is set and tzset() applies it before the first
    // conversion.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(time_text(0), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(time_text(1700000000), "Tue Nov 14 22:13:20 2023\n");
    // Read as unsigned: the top half of the 32-bit range lies after 2038, not before 1970.
    EXPECT_EQ(time_text(-1), "Sun Feb  7 06:28:15 2106\n");
    EXPECT_EQ(time_text(-1).size(), 25u);
}

TEST(EntryText, FileNameOfALocalPath) {
    EXPECT_EQ(file_name_of("/home/user/photo.jpg"), "photo.jpg");
    EXPECT_EQ(file_name_of("/photo.jpg"), "photo.jpg");
    EXPECT_EQ(file_name_of("/home/user/"), "");
    EXPECT_EQ(file_name_of("photo.jpg"), "");
    EXPECT_EQ(file_name_of("C:\\x\\photo.jpg"), "");
}

TEST(EntryText, PhoneNamesCannotLeadOutOfTheLocalFolder) {
    // The explicit length 3 keeps the NUL inside the last name; built from the bare literal, the
    // string would end after "a". An empty name becomes "_".
    const std::pair<std::string, std::string> cases[] = {
        {"boot.log", "boot.log"},  {".", "_"},         {"..", "_"},           {"", "_"},
        {"../evil", ".._evil"},    {"a/b", "a_b"},     {"/etc/passwd", "_etc_passwd"},
        {"...", "..."},            {".hidden", ".hidden"}, {std::string("a\0b", 3), "a_b"},
    };
    for (const auto& [name, local] : cases) EXPECT_EQ(local_file_name(name), local) << name;
}

}  // namespace
}  // namespace lumo
