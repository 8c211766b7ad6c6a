// The mount's file system on a simulated phone behind a real pseudo-terminal: what
// each call asks of the phone, and what it answers the kernel. (The mount tests run
// the same through a real mount; these run where no mount is allowed, and count
// requests exactly.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "mount/phone_fs.h"
#include "sim_phone.h"

namespace lumo::mount {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;
using test::pattern;

phone_fs::settings long_caches() {
    phone_fs::settings s;
    s.cache = {60s, 60s};
    s.who = {1000, 1000};
    return s;
}

class PhoneFs : public ::testing::Test {
protected:
    explicit PhoneFs(phone_fs::settings settings = long_caches()) : files(mgr, settings) {}

    std::size_t requests_of(int sub_command) {
        const std::vector<int> subs = phone.subcommands();
        return static_cast<std::size_t>(std::count(subs.begin(), subs.end(), sub_command));
    }
    std::string read_whole(const std::string& path, std::size_t size) {
        phone_fs::handle h = 0;
        EXPECT_EQ(files.open(path, O_RDONLY, h), 0);
        std::string data(size + 100, '\0');
        const long got = files.read(h, data.data(), data.size(), 0);
        EXPECT_EQ(files.release(h), 0);
        data.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return data;
    }
    static std::string text(const bytes& b) { return std::string(b.begin(), b.end()); }

    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    phone_fs files;
};

// ls -l: the listing, then the attributes of every entry, costs one listing.
TEST_F(PhoneFs, AttributesOfListedEntriesCostNoFurtherRequest) {
    for (int i = 0; i < 40; ++i) phone.write_file("/d/f" + std::to_string(i), pattern(i * 10));
    phone.make_dir("/d/sub");
    std::vector<listed_entry> entries;
    ASSERT_EQ(files.list("/d", entries), 0);
    ASSERT_EQ(entries.size(), 41u);

    phone.sim().clear_requests();
    for (const listed_entry& entry : entries) {
        struct stat st;
        ASSERT_EQ(files.getattr("/d/" + entry.name, st), 0) << entry.name;
        if (entry.name == "sub") {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_EQ(st.st_size, std::stoi(entry.name.substr(1)) * 10) << entry.name;
            EXPECT_EQ(st.st_uid, 1000u);
        }
    }
    // A name the fresh listing does not show needs no request either.
    struct stat st;
    EXPECT_EQ(files.getattr("/d/missing", st), -ENOENT);
    // Nor does listing it again.
    ASSERT_EQ(files.list("/d", entries), 0);
    EXPECT_TRUE(phone.subcommands().empty());
}

TEST_F(PhoneFs, TheMountsOwnChangesAreSeenAtOnce) {
    phone.write_file("/d/a", pattern(3));
    struct stat st;
    ASSERT_EQ(files.getattr("/d/a", st), 0);
    std::vector<listed_entry> entries;
    ASSERT_EQ(files.list("/d", entries), 0);

    phone_fs::handle h = 0;
    ASSERT_EQ(files.open("/d/a", O_WRONLY, h), 0);
    const std::string more = "0123456789";
    ASSERT_EQ(files.write(h, more.data(), more.size(), 0), 10);
    ASSERT_EQ(files.release(h), 0);
    ASSERT_EQ(files.getattr("/d/a", st), 0);
    EXPECT_EQ(st.st_size, 10);

    ASSERT_EQ(files.create("/d/b", O_WRONLY | O_CREAT, 0644, h), 0);
    ASSERT_EQ(files.release(h), 0);
    ASSERT_EQ(files.make_directory("/d/c"), 0);
    ASSERT_EQ(files.list("/d", entries), 0);
    EXPECT_EQ(entries.size(), 3u);
    ASSERT_EQ(files.getattr("/d/c", st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    ASSERT_EQ(files.unlink("/d/a"), 0);
    ASSERT_EQ(files.remove_directory("/d/c"), 0);
    EXPECT_EQ(files.getattr("/d/a", st), -ENOENT);
    EXPECT_EQ(files.getattr("/d/c", st), -ENOENT);
    ASSERT_EQ(files.list("/d", entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "b");
}

// Reads ask for 1024 bytes at the file offset; a phone that sends less than it has is
// asked again from where it stopped, so a short reply never reads as the end.
TEST_F(PhoneFs, ReadsFollowTheOffsetThroughShortReplies) {
    const bytes data = pattern(5000);
    phone.write_file("/f", data);
    phone.sim().set_read_limit(300);
    phone_fs::handle h = 0;
    ASSERT_EQ(files.open("/f", O_RDONLY, h), 0);
    std::string buffer(4096, '\0');
    ASSERT_EQ(files.read(h, buffer.data(), buffer.size(), 1000), 4000);
    EXPECT_EQ(buffer.substr(0, 4000), text(bytes(data.begin() + 1000, data.end())));
    ASSERT_EQ(files.read(h, buffer.data(), 100, 4990), 10);
    EXPECT_EQ(files.read(h, buffer.data(), 100, 5000), 0);
    // The phone fd stays open between the reads: one open for all of them.
    EXPECT_EQ(requests_of(efs_open), 1u);
    EXPECT_EQ(requests_of(efs_close), 0u);
    ASSERT_EQ(files.release(h), 0);
    EXPECT_EQ(requests_of(efs_close), 1u);
}

TEST_F(PhoneFs, WritesAreSyncedWhenFlushedAndClosedOnRelease) {
    const bytes data = pattern(2500);
    phone_fs::handle h = 0;
    ASSERT_EQ(files.create("/new", O_WRONLY | O_CREAT | O_EXCL, 0600, h), 0);
    ASSERT_EQ(files.write(h, reinterpret_cast<const char*>(data.data()), 2000, 0), 2000);
    ASSERT_EQ(files.write(h, reinterpret_cast<const char*>(data.data()) + 2000, 500, 2000), 500);
    EXPECT_EQ(requests_of(efs_sync), 0u);
    ASSERT_EQ(files.flush(h), 0);
    EXPECT_GE(requests_of(efs_sync), 1u);
    phone.sim().clear_requests();
    ASSERT_EQ(files.flush(h), 0);  // nothing new to commit
    EXPECT_EQ(requests_of(efs_sync), 0u);
    ASSERT_EQ(files.release(h), 0);
    EXPECT_EQ(phone.subcommands(), std::vector<int>{efs_close});
    EXPECT_EQ(phone.read_file("/new"), data);
    EXPECT_EQ(fs::status(phone.host("/new")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(files.create("/new", O_WRONLY | O_CREAT | O_EXCL, 0600, h), -EEXIST);
}

// A phone that takes part of a chunk is sent the rest at the advanced offset; nothing
// reaches past the 4 GiB a phone offset can say.
TEST_F(PhoneFs, WritesGoOnWhereThePhoneStopped) {
    const bytes data = pattern(2500);
    phone.sim().set_write_limit(300);
    phone_fs::handle h = 0;
    ASSERT_EQ(files.create("/f", O_WRONLY | O_CREAT, 0644, h), 0);
    ASSERT_EQ(files.write(h, reinterpret_cast<const char*>(data.data()), data.size(), 0), 2500);
    EXPECT_EQ(files.write(h, "x", 1, off_t{1} << 32), -EFBIG);
    EXPECT_EQ(files.write(h, "xy", 2, (off_t{1} << 32) - 1), -EFBIG);
    ASSERT_EQ(files.release(h), 0);
    EXPECT_EQ(phone.read_file("/f"), data);

    phone.sim().set_write_limit(0);  // takes nothing: the write fails rather than spins
    ASSERT_EQ(files.open("/f", O_WRONLY, h), 0);
    EXPECT_EQ(files.write(h, "x", 1, 0), -EIO);
    files.release(h);
}

TEST_F(PhoneFs, AnOpenThatTruncatesEmptiesTheFile) {
    phone.write_file("/f", pattern(3000));
    phone_fs::handle h = 0;
    ASSERT_EQ(files.open("/f", O_WRONLY | O_TRUNC, h), 0);
    ASSERT_EQ(files.release(h), 0);
    EXPECT_TRUE(phone.read_file("/f").empty());
    EXPECT_GE(requests_of(efs_sync), 1u);
}

// The phone can empty a file, not cut it elsewhere: other sizes are refused, not
// pretended.
TEST_F(PhoneFs, TruncateEmptiesOrKeepsTheSizeItHas) {
    phone.write_file("/f", pattern(3000));
    EXPECT_EQ(files.truncate("/f", 3000), 0);
    EXPECT_EQ(phone.read_file("/f").size(), 3000u);
    EXPECT_EQ(files.truncate("/f", 100), -ENOTSUP);
    EXPECT_EQ(files.truncate("/f", 5000), -ENOTSUP);
    EXPECT_EQ(phone.read_file("/f").size(), 3000u);
    EXPECT_EQ(files.truncate("/f", 0), 0);
    EXPECT_TRUE(phone.read_file("/f").empty());
    EXPECT_EQ(files.truncate("/missing", 0), -ENOENT);
    EXPECT_EQ(files.open_files(), 0u);
}

TEST_F(PhoneFs, PhoneRefusalsReadAsTheSameErrno) {
    phone.write_file("/d/a", pattern(1));
    phone_fs::handle h = 0;
    struct stat st;
    EXPECT_EQ(files.open("/missing", O_RDONLY, h), -ENOENT);
    EXPECT_EQ(files.getattr("/nothing/here", st), -ENOENT);
    EXPECT_EQ(files.make_directory("/d"), -EEXIST);
    EXPECT_EQ(files.remove_directory("/d"), -ENOTEMPTY);
    EXPECT_EQ(files.remove_directory("/d/a"), -ENOTDIR);
    std::vector<listed_entry> entries;
    EXPECT_EQ(files.list("/d/a", entries), -ENOTDIR);
    phone.sim().set_error(efs_open, efs_enospc);
    EXPECT_EQ(files.create("/d/b", O_WRONLY | O_CREAT, 0644, h), -ENOSPC);
    EXPECT_EQ(files.open_files(), 0u);
}

// A listing the phone breaks off would let a copy or a comparison miss entries.
TEST_F(PhoneFs, AListingThePhoneBreaksOffIsAnError) {
    for (int i = 0; i < 5; ++i) phone.write_file("/d/f" + std::to_string(i), pattern(1));
    phone.sim().set_garbage(efs_readdir, true);
    std::vector<listed_entry> entries;
    EXPECT_EQ(files.list("/d", entries), -EIO);
    phone.sim().set_garbage(efs_readdir, false);
    ASSERT_EQ(files.list("/d", entries), 0);  // nothing of the failed one was kept
    EXPECT_EQ(entries.size(), 5u);
}

TEST_F(PhoneFs, ALostLinkFailsEveryCallWithEio) {
    phone.write_file("/f", pattern(4000));
    phone_fs::handle h = 0;
    ASSERT_EQ(files.open("/f", O_RDONLY, h), 0);
    phone.sim().disconnect();

    std::string buffer(4096, '\0');
    EXPECT_EQ(files.read(h, buffer.data(), buffer.size(), 0), -EIO);
    struct stat st;
    EXPECT_EQ(files.getattr("/f", st), -EIO);
    std::vector<listed_entry> entries;
    EXPECT_EQ(files.list("/", entries), -EIO);
    struct statvfs totals;
    EXPECT_EQ(files.statfs("/", totals), -EIO);
    EXPECT_EQ(files.release(h), -EIO);
    EXPECT_EQ(files.open_files(), 0u);  // released all the same
}

TEST_F(PhoneFs, ChmodSetsTheModeAndChownOnlyWhereNothingChanges) {
    phone.write_file("/f", pattern(1));
    struct stat st;
    ASSERT_EQ(files.getattr("/f", st), 0);
    for (const mode_t mode : {0600, 0755, 0644, 04711}) {
        EXPECT_EQ(files.change_mode("/f", S_IFREG | mode), 0);
        EXPECT_EQ(fs::status(phone.host("/f")).permissions(), static_cast<fs::perms>(mode)) << std::oct << mode;
        ASSERT_EQ(files.getattr("/f", st), 0);  // not the mode remembered before
        EXPECT_EQ(st.st_mode, S_IFREG | mode) << std::oct << mode;
    }
    EXPECT_EQ(files.change_mode("/missing", 0600), -ENOENT);
    EXPECT_EQ(files.change_owner("/f", 1000, 1000), 0);
    EXPECT_EQ(files.change_owner("/f", static_cast<uid_t>(-1), 1000), 0);
    EXPECT_EQ(files.change_owner("/f", 0, static_cast<gid_t>(-1)), -ENOTSUP);
    EXPECT_EQ(files.change_owner("/f", 1000, 5), -ENOTSUP);
}

// Links are their own entries: their details, a size that is the length of their
// text, removal and renaming of the link itself, never of its target.
TEST_F(PhoneFs, ALinkIsItsOwnEntry) {
    phone.write_file("/nv/item", pattern(100));
    phone.make_dir("/efs");
    fs::create_symlink("../nv/item", phone.host("/efs/to_file"));
    fs::create_symlink("/nv", phone.host("/efs/to_folder"));

    struct stat st;
    ASSERT_EQ(files.getattr("/efs/to_file", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("../nv/item").size()));
    ASSERT_EQ(files.getattr("/efs/to_folder", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("../nv").size()));  // what it shows
    std::string shown;
    ASSERT_EQ(files.read_link("/efs/to_folder", shown), 0);
    EXPECT_EQ(shown, "../nv");

    std::vector<listed_entry> entries;
    ASSERT_EQ(files.list("/efs", entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, mode_t{S_IFLNK});
    EXPECT_EQ(entries[1].type, mode_t{S_IFLNK});

    EXPECT_EQ(files.remove_directory("/efs/to_folder"), -ENOTDIR);
    EXPECT_EQ(files.unlink("/efs/to_folder"), 0);
    EXPECT_FALSE(fs::is_symlink(phone.host("/efs/to_folder")));
    EXPECT_EQ(phone.read_file("/nv/item"), pattern(100));
    ASSERT_EQ(files.rename("/efs/to_file", "/efs/moved", 0), 0);
    EXPECT_EQ(fs::read_symlink(phone.host("/efs/moved")), "../nv/item");
    EXPECT_EQ(phone.read_file("/nv/item"), pattern(100));
}

// A rename replaces a link at its destination, never what the link points to.
TEST_F(PhoneFs, RenameOntoALinkToAFolderReplacesTheLink) {
    phone.write_file("/nv/keep", pattern(5));
    phone.write_file("/efs/new", pattern(7));
    fs::create_symlink("/nv", phone.host("/efs/old"));
    for (bool phone_keeps_existing : {true, false}) {
        phone.sim().set_rename_keeps_existing(phone_keeps_existing);
        ASSERT_EQ(files.rename("/efs/new", "/efs/old", 0), 0);
        EXPECT_FALSE(fs::is_symlink(phone.host("/efs/old")));
        EXPECT_EQ(phone.read_file("/efs/old"), pattern(7));
        EXPECT_EQ(phone.read_file("/nv/keep"), pattern(5));
        phone.write_file("/efs/new", pattern(7));
        fs::remove(phone.host("/efs/old"));
        fs::create_symlink("/nv", phone.host("/efs/old"));
    }
}

TEST_F(PhoneFs, LinksAreMadeWithTheTextGiven) {
    phone.make_dir("/efs");
    ASSERT_EQ(files.make_link("/nv/item_files", "/efs/l"), 0);
    EXPECT_EQ(fs::read_symlink(phone.host("/efs/l")), "/nv/item_files");
    struct stat st;
    ASSERT_EQ(files.getattr("/efs/l", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::string shown;
    ASSERT_EQ(files.read_link("/efs/l", shown), 0);
    EXPECT_EQ(shown, "../nv/item_files");
    EXPECT_EQ(st.st_size, static_cast<off_t>(shown.size()));
    EXPECT_EQ(files.make_link("x", "/efs/l"), -EEXIST);
    EXPECT_EQ(files.make_link("x", "/missing/l"), -ENOENT);
}

// ls -l of a folder of links: the listing gives each link's own details and one
// readlink its text, which serves both its size and readlink.
TEST_F(PhoneFs, ALinksTextIsAskedForOnce) {
    phone.make_dir("/d");
    for (int i = 0; i < 5; ++i) fs::create_symlink("target" + std::to_string(i), phone.host("/d/l" + std::to_string(i)));
    std::vector<listed_entry> entries;
    ASSERT_EQ(files.list("/d", entries), 0);
    phone.sim().clear_requests();
    for (const listed_entry& entry : entries) {
        struct stat st;
        std::string shown;
        ASSERT_EQ(files.getattr("/d/" + entry.name, st), 0);
        ASSERT_EQ(files.read_link("/d/" + entry.name, shown), 0);
        EXPECT_EQ(shown, "target" + entry.name.substr(1));
        EXPECT_EQ(st.st_size, 7);
    }
    EXPECT_EQ(phone.subcommands(), std::vector<int>(5, efs_readlink));
}

// A file's attributes come from its lstat, and its size from a stat that cannot
// follow a link, since the lstat said it is none.
TEST_F(PhoneFs, AnEntryNotListedIsLookedAtByLstatThenStat) {
    phone.write_file("/f", pattern(10));
    struct stat st;
    ASSERT_EQ(files.getattr("/f", st), 0);
    EXPECT_EQ(st.st_size, 10);
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_lstat, efs_stat}));
}

struct lacking_phone_case {
    const char* name;
    sim::link_request_support support;
};
void PrintTo(const lacking_phone_case& c, std::ostream* out) { *out << c.name; }

// A phone that knows neither lstat nor readlink, symlink and chmod: the listing's type
// tells a link, which shows with size 0; whatever needs the missing requests fails as
// not supported, and a chmod that changes nothing is no failure.
class PhoneFsWithoutLinkRequests : public PhoneFs, public ::testing::WithParamInterface<lacking_phone_case> {};

TEST_P(PhoneFsWithoutLinkRequests, TellsLinksByTheirListingAndRefusesWhatItCannotDo) {
    phone.write_file("/efs/f", pattern(10));
    fs::permissions(phone.host("/efs/f"), fs::perms(0644));
    fs::create_symlink("f", phone.host("/efs/l"));
    fs::create_symlink("/nv", phone.host("/efs/d"));
    phone.sim().set_link_requests(GetParam().support);

    struct stat st;
    ASSERT_EQ(files.getattr("/efs/l", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(files.getattr("/efs/d", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(files.getattr("/efs/f", st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0644u);
    EXPECT_EQ(st.st_size, 10);

    std::string shown;
    EXPECT_EQ(files.read_link("/efs/l", shown), -ENOTSUP);
    EXPECT_EQ(files.make_link("f", "/efs/new"), -ENOTSUP);
    EXPECT_FALSE(fs::exists(phone.host("/efs/new")));
    EXPECT_EQ(files.change_mode("/efs/f", S_IFREG | 0644), 0);
    EXPECT_EQ(files.change_mode("/efs/f", S_IFREG | 0600), -ENOTSUP);
    EXPECT_EQ(fs::status(phone.host("/efs/f")).permissions(), fs::perms(0644));
    EXPECT_EQ(files.getattr("/efs/missing", st), -ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Phones, PhoneFsWithoutLinkRequests,
                         ::testing::Values(lacking_phone_case{"Unknown", sim::link_request_support::unknown},
                                           lacking_phone_case{"RefusedWithEinval", sim::link_request_support::invalid}),
                         [](const auto& info) { return std::string(info.param.name); });

// rename(2) replaces an existing file, also on a phone that will not rename onto one.
TEST_F(PhoneFs, RenameReplacesAsRenameDoes) {
    for (bool phone_keeps_existing : {false, true}) {
        SCOPED_TRACE(phone_keeps_existing ? "phone keeps existing" : "phone replaces");
        phone.sim().set_rename_keeps_existing(phone_keeps_existing);
        phone.write_file("/d/new", pattern(10, 1));
        phone.write_file("/d/old", pattern(20, 2));
        struct stat st;
        ASSERT_EQ(files.getattr("/d/old", st), 0);
        ASSERT_EQ(files.rename("/d/new", "/d/old", 0), 0);
        EXPECT_EQ(phone.read_file("/d/old"), pattern(10, 1));
        EXPECT_FALSE(fs::exists(phone.host("/d/new")));
        ASSERT_EQ(files.getattr("/d/old", st), 0);  // not the size remembered before
        EXPECT_EQ(st.st_size, 10);
        EXPECT_EQ(files.getattr("/d/new", st), -ENOENT);
    }
    phone.write_file("/d/a", pattern(1));
    EXPECT_EQ(files.rename("/d/a", "/d/old", RENAME_NOREPLACE), -EEXIST);
    EXPECT_EQ(files.rename("/d/a", "/d/b", RENAME_NOREPLACE), 0);
    EXPECT_EQ(files.rename("/d/b", "/d/old", RENAME_EXCHANGE), -EINVAL);
    EXPECT_EQ(files.rename("/d/missing", "/d/c", 0), -ENOENT);
    EXPECT_EQ(phone.read_file("/d/old"), pattern(10, 1));
}

TEST_F(PhoneFs, AFileRenamedWhileOpenIsSyncedUnderItsNewName) {
    phone_fs::handle h = 0;
    ASSERT_EQ(files.create("/tmp1", O_WRONLY | O_CREAT, 0644, h), 0);
    ASSERT_EQ(files.write(h, "abc", 3, 0), 3);
    ASSERT_EQ(files.rename("/tmp1", "/final", 0), 0);
    phone.sim().clear_requests();
    ASSERT_EQ(files.release(h), 0);
    int syncs = 0;
    for (const auto& frame : phone.sim().requests()) {
        if (frame[6] != efs_sync) continue;
        ++syncs;
        EXPECT_EQ(test::sim_phone::path_of(frame, 10), "/final");
    }
    EXPECT_GE(syncs, 1);  // the request and its polls
    EXPECT_EQ(phone.read_file("/final"), (bytes{'a', 'b', 'c'}));
}

TEST_F(PhoneFs, TotalsAreThePhones) {
    struct statvfs totals;
    ASSERT_EQ(files.statfs("/", totals), 0);
    EXPECT_EQ(totals.f_frsize, 512u);
    EXPECT_EQ(totals.f_blocks, 65536u);
}

class ReadOnlyPhoneFs : public PhoneFs {
protected:
    static phone_fs::settings read_only() {
        phone_fs::settings s = long_caches();
        s.read_only = true;
        return s;
    }
    ReadOnlyPhoneFs() : PhoneFs(read_only()) {}
};

TEST_F(ReadOnlyPhoneFs, RefusesEveryChangeWithoutAskingThePhone) {
    phone.write_file("/d/a", pattern(10));
    phone.sim().clear_requests();
    phone_fs::handle h = 0;
    EXPECT_EQ(files.open("/d/a", O_WRONLY, h), -EROFS);
    EXPECT_EQ(files.open("/d/a", O_RDWR, h), -EROFS);
    EXPECT_EQ(files.open("/d/a", O_RDONLY | O_TRUNC, h), -EROFS);
    EXPECT_EQ(files.create("/d/b", O_WRONLY | O_CREAT, 0644, h), -EROFS);
    EXPECT_EQ(files.truncate("/d/a", 0), -EROFS);
    EXPECT_EQ(files.make_directory("/d/c"), -EROFS);
    EXPECT_EQ(files.remove_directory("/d"), -EROFS);
    EXPECT_EQ(files.unlink("/d/a"), -EROFS);
    EXPECT_EQ(files.rename("/d/a", "/d/b", 0), -EROFS);
    EXPECT_EQ(files.change_mode("/d/a", 0600), -EROFS);
    EXPECT_TRUE(phone.subcommands().empty());

    EXPECT_EQ(read_whole("/d/a", 10), text(pattern(10)));
}

// The link as the keeper reports it before each call: down fails every call at once,
// without a request; after a reconnect nothing remembered is trusted, and files opened
// before fail, while new ones work.
TEST(PhoneFsLink, ALostLinkFailsAtOnceAndAReconnectStartsAfresh) {
    test::sim_phone phone;
    phone.write_file("/d/a", pattern(10));
    link_check state = link_check::up;
    phone_fs::settings settings = long_caches();
    settings.check_link = [&state] {
        const link_check now = state;
        if (state == link_check::reconnected) state = link_check::up;
        return now;
    };
    phone_fs files(*efs_mgr::instance(), settings);
    struct stat st {};
    ASSERT_EQ(files.getattr("/d/a", st), 0);
    phone_fs::handle before = 0;
    ASSERT_EQ(files.open("/d/a", O_RDONLY, before), 0);

    state = link_check::down;
    phone.sim().clear_requests();
    char data[16];
    EXPECT_EQ(files.getattr("/d/a", st), -EIO) << "not even from what was remembered";
    EXPECT_EQ(files.read(before, data, sizeof data, 0), -EIO);
    std::vector<listed_entry> entries;
    EXPECT_EQ(files.list("/d", entries), -EIO);
    EXPECT_EQ(files.make_directory("/e"), -EIO);
    EXPECT_TRUE(phone.subcommands().empty());

    // Back, with the phone changed meanwhile: the file is asked for again.
    phone.write_file("/d/a", pattern(20));
    state = link_check::reconnected;
    ASSERT_EQ(files.getattr("/d/a", st), 0);
    EXPECT_EQ(st.st_size, 20);
    EXPECT_EQ(files.read(before, data, sizeof data, 0), -EIO) << "its fd was the old link's";
    EXPECT_EQ(files.release(before), -EIO);
    EXPECT_EQ(files.open_files(), 0u) << "and it is forgotten";
    phone_fs::handle after = 0;
    ASSERT_EQ(files.open("/d/a", O_RDONLY, after), 0);
    EXPECT_EQ(files.read(after, data, sizeof data, 0), 16);
    EXPECT_EQ(files.release(after), 0);
}

}  // namespace
}  // namespace lumo::mount
