// How the phone's values read in the mounted folder.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "efs/efs_errors.h"
#include "mount/fs_attributes.h"

namespace lumo::mount {
namespace {

struct type_case {
    std::int32_t mode;
    efs_entry_type kind;
    mode_t shown;
};

class FileType : public ::testing::TestWithParam<type_case> {};

// What an entry is by itself (its listed or lstat'ed kind) decides: a link stays a
// link whatever mode came with it, so that no walk of the kernel's goes through it.
TEST_P(FileType, IsTheEntrysOwnKind) { EXPECT_EQ(file_type_of(GetParam().mode, GetParam().kind), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FileType,
    ::testing::Values(type_case{S_IFDIR | 0755, entry_directory, S_IFDIR}, type_case{S_IFREG | 0644, entry_file, S_IFREG},
                      type_case{S_IFLNK | 0777, entry_link, S_IFLNK},
                      // A phone without lstat: the listing's kind alone (2 is a link).
                      type_case{0, entry_directory, S_IFDIR}, type_case{0, entry_file, S_IFREG},
                      type_case{0, entry_link, S_IFLNK},
                      // A link whose details are its target's (a stat that followed it).
                      type_case{S_IFDIR | 0755, entry_link, S_IFLNK},
                      // A device or pipe of the phone is read like a file, never as a node
                      // the PC's kernel would open for itself, nor as a link.
                      type_case{S_IFCHR | 0666, entry_file, S_IFREG}, type_case{S_IFIFO | 0666, entry_link, S_IFREG},
                      type_case{S_IFSOCK | 0666, entry_link, S_IFREG}));

TEST(Attributes, KeepThePhonesPermissionsAndTimesAndOwnTheMounter) {
    const efs_dir_entry file{entry_file, "a", 1234, 2000, S_IFREG | 0640, 1000, 3000};
    const struct stat st = attributes_of(file, {1001, 1002});
    EXPECT_EQ(st.st_mode, S_IFREG | 0640u);
    EXPECT_EQ(st.st_size, 1234);
    EXPECT_EQ(st.st_blocks, 3);  // 512-byte blocks, rounded up
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, 1001u);
    EXPECT_EQ(st.st_gid, 1002u);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(st.st_ctim.tv_sec, 3000);

    const efs_dir_entry folder{entry_directory, "d", 4096, 5, S_IFDIR | 04750, 4, 6};
    EXPECT_EQ(attributes_of(folder, {}).st_mode, S_IFDIR | 04750u);
}

TEST(Attributes, ImpossibleValuesFromThePhoneReadAsHarmlessOnes) {
    const efs_dir_entry file{entry_file, "a", -5, 0, S_IFREG | 0644, 0, 0};
    const struct stat st = attributes_of(file, {});
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_blocks, 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A link's size is the length of the text it shows, which only a readlink tells.
TEST(Attributes, OfALinkAreItsOwnWithTheLengthOfItsTextAsSize) {
    const efs_dir_entry link{entry_link, "l", 0, 7, S_IFLNK | 0700, 8, 9};
    const struct stat st = attributes_of(link, {1001, 1002});
    EXPECT_EQ(st.st_mode, S_IFLNK | 0777u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 7);
    const struct stat sized = with_link_size(st, 15);
    EXPECT_EQ(sized.st_size, 15);
    EXPECT_EQ(sized.st_mode, st.st_mode);
    EXPECT_EQ(sized.st_uid, 1001u);

    // A phone without lstat tells nothing of a link but that it is one.
    const efs_dir_entry told_by_listing{entry_link, "m", 0, 0, 0, 0, 0};
    EXPECT_EQ(attributes_of(told_by_listing, {}).st_mode, S_IFLNK | 0777u);
}

TEST(Attributes, ListedEntriesHaveDetailsOnlyWhenTheListingKnewThem) {
    EXPECT_TRUE(has_details({entry_file, "a", 10, 5, S_IFREG | 0600, 4, 6}));
    EXPECT_TRUE(has_details({entry_link, "l", 0, 5, S_IFLNK | 0777, 4, 6}));
    EXPECT_FALSE(has_details({entry_file, "b", 0, 0, 0, 0, 0}));
    EXPECT_FALSE(has_details({entry_link, "c", 0, 0, 0, 0, 0}));
}

struct link_text_case {
    const char* link;
    const char* target;
    const char* shown;
};

class LinkText : public ::testing::TestWithParam<link_text_case> {};

// The kernel follows what a link shows from the PC's side: a text that would lead out
// of the mounted folder shows as the way inside it to where the phone would go.
TEST_P(LinkText, LeadsWhereThePhoneGoesAndNeverOutOfTheFolder) {
    EXPECT_EQ(shown_link_text(GetParam().link, GetParam().target), GetParam().shown)
        << GetParam().link << " -> " << GetParam().target;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkText,
    ::testing::Values(
        // Relative texts that stay below the phone's "/" are shown as they are.
        link_text_case{"/efs/cfg", "../nv/item_files/rfnv", "../nv/item_files/rfnv"},
        link_text_case{"/efs/dir/up", "..", ".."}, link_text_case{"/efs/dir/rel", "../../nv", "../../nv"},
        link_text_case{"/a/b/c", "d", "d"}, link_text_case{"/efs/x", "dir/", "dir/"},
        // Absolute texts are phone paths: the way there from the link's directory.
        link_text_case{"/efs/dir/sub/nv", "/nv/item_files", "../../../nv/item_files"},
        link_text_case{"/efs/dir/dead", "/nowhere/at/all", "../../nowhere/at/all"},
        link_text_case{"/efs/a", "/efs/b", "b"}, link_text_case{"/efs/dir/l", "/", "../.."},
        link_text_case{"/l", "/etc/passwd", "etc/passwd"},
        // ".." never leads above the phone's "/".
        link_text_case{"/up", "..", "."}, link_text_case{"/efs/x", "../../../etc/passwd", "../etc/passwd"},
        // ".." after a name could pass through a link to anywhere: the path as it reads.
        link_text_case{"/efs/x", "a/../../..", ".."}, link_text_case{"/efs/x", "a/../../b", "../b"},
        link_text_case{"/efs/x", "./cfg", "cfg"}, link_text_case{"/efs/x", "a//b", "a/b"},
        link_text_case{"/efs/x", "", ""}));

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
