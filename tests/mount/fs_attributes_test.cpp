// How the phone's values read in the mounted folder.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "efs/efs_errors.h"
#include "mount/fs_attributes.h"

namespace lumo::mount {
namespace {

struct type_case {
    std::int32_t mode;
    std::optional<efs_entry_type> kind;
    mode_t shown;
};

class FileType : public ::testing::TestWithParam<type_case> {};

// The mode's own bits decide; a listing's kind stands in where they say nothing the
// folder can show, and a stat that says nothing shows a regular file.
TEST_P(FileType, ComesFromTheModeThenTheListedKind) {
    EXPECT_EQ(file_type_of(GetParam().mode, GetParam().kind), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileType,
    ::testing::Values(type_case{S_IFDIR | 0755, std::nullopt, S_IFDIR}, type_case{S_IFREG | 0644, entry_directory, S_IFREG},
                      type_case{S_IFLNK | 0777, entry_link, S_IFLNK}, type_case{0, entry_directory, S_IFDIR},
                      type_case{0, entry_file, S_IFREG}, type_case{0, entry_link, 0},
                      type_case{0644, std::nullopt, S_IFREG},
                      // A device or pipe of the phone is read like a file, never as a node
                      // the PC's kernel would open for itself.
                      type_case{S_IFCHR | 0666, entry_file, S_IFREG}, type_case{S_IFIFO | 0666, std::nullopt, S_IFREG}));

TEST(Attributes, OfAStatReplyKeepPermissionsAndTimesAndOwnTheMounter) {
    efs_stat_info info{S_IFREG | 0640, 1234, 3, 1000, 2000, 3000};
    const struct stat st = attributes_of(info, {1001, 1002});
    EXPECT_EQ(st.st_mode, S_IFREG | 0640u);
    EXPECT_EQ(st.st_size, 1234);
    EXPECT_EQ(st.st_blocks, 3);  // 512-byte blocks, rounded up
    EXPECT_EQ(st.st_nlink, 3u);
    EXPECT_EQ(st.st_uid, 1001u);
    EXPECT_EQ(st.st_gid, 1002u);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(st.st_ctim.tv_sec, 3000);
}

TEST(Attributes, ImpossibleValuesFromThePhoneReadAsHarmlessOnes) {
    efs_stat_info info{S_IFREG | 0644, -5, -1, 0, 0, 0};
    const struct stat st = attributes_of(info, {});
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_blocks, 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST(Attributes, ListedEntriesHaveDetailsOnlyWhenTheListingKnewThem) {
    efs_dir_entry file{entry_file, "a", 10, 5, S_IFREG | 0600, 4, 6};
    EXPECT_TRUE(has_details(file));
    const struct stat st = attributes_of(file, {});
    EXPECT_EQ(st.st_mode, S_IFREG | 0600u);
    EXPECT_EQ(st.st_size, 10);
    EXPECT_EQ(st.st_mtim.tv_sec, 5);

    efs_dir_entry unstatted{entry_file, "b", 0, 0, 0, 0, 0};
    EXPECT_FALSE(has_details(unstatted));
    efs_dir_entry link{entry_link, "c", 0, 0, 0, 0, 0};
    EXPECT_FALSE(has_details(link));
}

TEST(Totals, ReadAsDfWantsThem) {
    efs_statfs_info info;
    info.block_size = 512;
    info.total_blocks = 1000;
    info.avail_blocks = 300;
    info.free_blocks = 320;
    info.nfiles = 10;
    info.max_nfiles = 4096;
    const struct statvfs sv = totals_of(info);
    EXPECT_EQ(sv.f_frsize, 512u);
    EXPECT_EQ(sv.f_blocks, 1000u);
    EXPECT_EQ(sv.f_bavail, 300u);
    EXPECT_EQ(sv.f_bfree, 320u);
    EXPECT_EQ(sv.f_files, 4096u);
    EXPECT_EQ(sv.f_ffree, 4086u);

    info.nfiles = 5000;  // more files than the phone's limit: none free, not a wrap-around
    EXPECT_EQ(totals_of(info).f_ffree, 0u);
}

struct flags_case {
    int flags;
    std::int32_t phone;
};

class OpenFlags : public ::testing::TestWithParam<flags_case> {};

TEST_P(OpenFlags, ReachThePhoneAsItsOwnValues) { EXPECT_EQ(phone_open_flags(GetParam().flags), GetParam().phone); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFlags,
    ::testing::Values(flags_case{O_RDONLY, 0}, flags_case{O_WRONLY | O_CREAT | O_TRUNC, 0x241},
                      flags_case{O_RDWR | O_CREAT | O_EXCL, 02 | 0100 | 0200}, flags_case{O_WRONLY | O_APPEND, 01 | 02000},
                      // Flags that only concern this system's side stay here.
                      flags_case{O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_LARGEFILE, 0}));

struct errno_case {
    efs_mgr::outcome how;
    int expected;
};

class Errors : public ::testing::TestWithParam<errno_case> {};

TEST_P(Errors, ReadAsTheSameErrno) { EXPECT_EQ(errno_of(GetParam().how), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(errno_case{{efs_mgr::failure::phone_error, efs_enoent, 0}, ENOENT},
                      errno_case{{efs_mgr::failure::phone_error, efs_enospc, 0}, ENOSPC},
                      errno_case{{efs_mgr::failure::phone_error, efs_enotempty, 0}, ENOTEMPTY},
                      errno_case{{efs_mgr::failure::phone_error, efs_eacces, 0}, EACCES},
                      // A value the phone's errors do not name: what it meant is not known.
                      errno_case{{efs_mgr::failure::phone_error, 999, 0}, EIO},
                      errno_case{{efs_mgr::failure::phone_error, -3, 0}, EIO},
                      errno_case{{efs_mgr::failure::no_reply, 0, 0}, EIO},
                      errno_case{{efs_mgr::failure::bad_reply, 0, 0}, EIO},
                      errno_case{{efs_mgr::failure::invalid_request, 0, 0}, ENAMETOOLONG}));

}  // namespace
}  // namespace lumo::mount
