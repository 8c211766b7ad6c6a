// Directory listings: the exchanges they take, entries statted or taken from the
// replies, links by their own details.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "pty_peer.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::sim_phone;
using sim::readdir_details;
using source = efs_mgr::listing_source;

class Listing : public ::testing::Test {
protected:
    // The manager is one instance shared by the tests, so a source set in one of them would
    // otherwise carry over into the next.
    void TearDown() override { mgr.set_listing_source(source::reply_details); }

    // The paths of the stat requests received since the last clear.
    std::vector<std::string> stat_paths() {
        std::vector<std::string> out;
        // Byte 6 is the low byte of the sub-command, and the path starts at byte 8, after the
        // 4-byte frame header and 4 bytes of command. A stat of "/f" is thus 4 + 4 + 3 + 1 = 12
        // bytes, with the path's NUL and the closing 0x7E.
        for (const auto& f : phone.sim().requests())
            if (f[6] == efs_stat) out.push_back(sim_phone::path_of(f, 8));
        return out;
    }

    // "op path" for each request: op is the sub-command name, path its path argument.
    std::vector<std::string> removal_requests() {
        std::vector<std::string> out;
        // Both kinds go into one list in the order the phone received them, so a comparison also
        // checks that children go before their directory.
        for (const auto& f : phone.sim().requests()) {
            if (f[6] == efs_unlink) out.push_back("unlink " + sim_phone::path_of(f, 8));
            if (f[6] == efs_rmdir) out.push_back("rmdir " + sim_phone::path_of(f, 8));
        }
        return out;
    }

    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
};

TEST_F(Listing, EmptyDirectoryTakesThreeExchanges) {
    phone.make_dir("/empty");
    phone.sim().clear_requests();
    // Starts with two blank entries, so that an empty result shows the listing replaced the
    // vector's contents rather than adding to them.
    std::vector<efs_dir_entry> entries(2);
    ASSERT_TRUE(mgr.list_directory("/empty", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_closedir}));
}

TEST_F(Listing, FilesAreStattedAndLinksGetTheirOwnDetailsFromLstat) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(2000));
    fs::create_symlink("a", phone.host("/d/c"));
    // With no details in the directory replies, every entry needs a request of its own, which
    // makes the fallback visible in the exchanges below.
    phone.sim().set_readdir_details(readdir_details::zero);
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    // Three entries take four directory reads, as the last one only finds the end. Each entry's
    // stat or lstat goes out before the next read.
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_stat, efs_readdir, efs_stat,
                                                     efs_readdir, efs_lstat, efs_readdir, efs_closedir}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].type, entry_file);
    EXPECT_EQ(entries[0].size, 10);
    EXPECT_EQ(entries[1].size, 2000);
    EXPECT_NE(entries[1].mtime, 0);
    EXPECT_EQ(entries[2].name, "c");
    EXPECT_EQ(entries[2].type, entry_link);
    // The link points to the regular file "a", so a stat that followed it would give a file's mode
    // here.
    EXPECT_TRUE(efs_is_link(entries[2].mode)) << "the link's own mode, not its target's";
    EXPECT_NE(entries[2].mtime, 0);
    EXPECT_EQ(entries[2].size, 0) << "an lstat tells no size";
}

TEST_F(Listing, APhoneWithoutLstatListsLinksWithZerosAndSaysNothingMore) {
    phone.write_file("/d/a", test::pattern(10));
    fs::create_symlink("a", phone.host("/d/c"));
    phone.sim().set_readdir_details(readdir_details::zero);
    phone.sim().set_link_requests(sim::link_request_support::unknown);
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].type, entry_link);
    EXPECT_EQ(entries[1].mode, 0);
    // The link keeps mode 0 but isn't counted as unstatted. That count is for files and
    // directories whose stat failed.
    EXPECT_EQ(mgr.last_listing().unstatted, 0u) << "a link's details are not missing where they cannot be had";
    EXPECT_TRUE(mgr.phone_lacks(efs_lstat));

    // Once known, the phone is not asked again in this session.
    phone.sim().clear_requests();
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    // The second read brings the link and is followed directly by the third: the lstat is left
    // out, while the file "a" is still statted.
    EXPECT_EQ(phone.subcommands(),
              (std::vector<int>{efs_opendir, efs_readdir, efs_stat, efs_readdir, efs_readdir, efs_closedir}));
    // The handshake begins a new session and forgets which sub-commands the phone lacked.
    ASSERT_TRUE(mgr.handshake());
    EXPECT_FALSE(mgr.phone_lacks(efs_lstat)) << "a new session asks again";
}

TEST_F(Listing, ListingTheRootStatsDoubleSlashPaths) {
    phone.make_dir("/efs");
    phone.sim().set_readdir_details(readdir_details::zero);
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, entry_directory);
    EXPECT_NE(entries[0].mode, 0) << "the stat of //efs succeeded";
    // The entry's path is the directory, a slash and the name, with no special case for the root:
    // "/" + "/" + "efs".
    EXPECT_EQ(stat_paths(), std::vector<std::string>{"//efs"});
}

// A directory of every kind of entry, with distinct values in every field: files of
// several sizes and permission bits, directories, a link and a name that needs no
// stat to be listed, each with its own access and modification times.
void fill_mixed_directory(const sim_phone& phone) {
    // Makes a to h: c and f (i = 2 and 5) are directories, the other six are files of i * 700 + 1
    // bytes, from 1 for a to 4901 for h. No file is empty, so a size of 0 can't pass for a real
    // one.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "/d/" + std::string(1, static_cast<char>('a' + i));
        if (i % 3 == 2)
            phone.make_dir(name);
        else
            phone.write_file(name, test::pattern(static_cast<std::size_t>(i) * 700 + 1));
        fs::permissions(phone.host(name), i % 2 ? fs::perms::owner_all
                                                : fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // Access time first, then modification time; for h they are 1000007 and 2000049. They are
        // set after the contents are written, since writing would replace the modification time.
        const timespec times[2] = {{1000000 + i, 0}, {2000000 + i * 7, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, phone.host(name).c_str(), times, 0), 0);
    }
    // The link is made last and keeps the times of its creation. Its name sorts after a to h, so
    // it is the ninth entry.
    fs::create_symlink("a", phone.host("/d/link"));
}

struct phone_kind {
    const char* name;
    readdir_details details;
    // Whether the entry read at this sequence number carries plausible details.
    bool (*plausible)(std::uint32_t sequence);
};

// GoogleTest finds this by its name and prints the kind's name in messages instead of the bytes of
// the struct.
void PrintTo(const phone_kind& k, std::ostream* out) { *out << k.name; }

class ListingFromEachPhone : public Listing, public ::testing::WithParamInterface<phone_kind> {};

// Lists the same directory three times: with a stat per entry as the reference, from the replies
// with stats as needed, and with the switch set back to a stat per entry. All three must agree,
// whatever details the phone fills in.
TEST_P(ListingFromEachPhone, IsTheListingOfAStatPerEntryStattingOnlyWhereTheReplyFallsShort) {
    fill_mixed_directory(phone);
    // The reference: what a stat of every entry gives, on a phone that fills nothing.
    phone.sim().set_readdir_details(readdir_details::zero);
    mgr.set_listing_source(source::stat_every_entry);
    std::vector<efs_dir_entry> reference;
    ASSERT_TRUE(mgr.list_directory("/d", reference));
    ASSERT_EQ(reference.size(), 9u);
    // A reference with a failed stat would hold zeros and be no measure for the other listings.
    ASSERT_EQ(mgr.last_listing().unstatted, 0u);

    phone.sim().set_readdir_details(GetParam().details);
    mgr.set_listing_source(source::reply_details);
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_EQ(entries, reference);
    EXPECT_EQ(mgr.last_listing().unstatted, 0u);

    // Exactly the files and directories whose reply fell short were stat'ed, each once.
    std::vector<std::string> expected_stats;
    // Sequence numbers start at 1, so the entry at index i was read as number i + 1. This relies
    // on the listing keeping the order of the phone's replies.
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].type != entry_link && !GetParam().plausible(i + 1)) expected_stats.push_back("/d/" + entries[i].name);
    EXPECT_EQ(stat_paths(), expected_stats);
    // The link needs an lstat only where its reply carries nothing.
    const std::size_t link_lstats = GetParam().details == readdir_details::zero ? 1 : 0;
    // The fixed 3 are the open, the close and the read that finds the end; each entry adds its own
    // read. With nine entries that gives 3 + 9 = 12 for filled details, 3 + 9 + 8 + 1 = 21 for
    // zeros, and 3 + 9 + 5 = 17 for mixed ones.
    EXPECT_EQ(phone.sim().requests().size(), 3 + entries.size() + expected_stats.size() + link_lstats);

    // The switch makes any phone stat every file and directory, with the same result.
    mgr.set_listing_source(source::stat_every_entry);
    phone.sim().clear_requests();
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_EQ(entries, reference);
    // Eight, not nine: even with this switch the link is never statted, as that would give its
    // target's details.
    EXPECT_EQ(stat_paths().size(), 8u);
}

// In the mixed kind the numbers 1, 4 and 7 are plausible, which are a, d and g; b, c, e, f and h
// need a stat. The last argument names each test after its kind, so the names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Phones, ListingFromEachPhone,
    ::testing::Values(phone_kind{"details_filled", readdir_details::filled, [](std::uint32_t) { return true; }},
                      phone_kind{"details_zero", readdir_details::zero, [](std::uint32_t) { return false; }},
                      phone_kind{"contradictory_bits", readdir_details::contradictory,
                                 [](std::uint32_t) { return false; }},
                      phone_kind{"mixed_entry_by_entry", readdir_details::mixed,
                                 [](std::uint32_t sequence) { return sequence % 3 == 1; }}),
    [](const ::testing::TestParamInfo<phone_kind>& info) { return info.param.name; });

TEST_F(Listing, NamesOnlyStatNothingAndKeepZeros) {
    fill_mixed_directory(phone);
    phone.sim().set_readdir_details(readdir_details::zero);
    std::vector<efs_dir_entry> reference;
    ASSERT_TRUE(mgr.list_directory("/d", reference));

    // The filled phone matters as much as the other: details that come for free in the replies
    // must be left out too, so the result doesn't depend on the phone.
    for (readdir_details details : {readdir_details::zero, readdir_details::filled}) {
        phone.sim().set_readdir_details(details);
        phone.sim().clear_requests();
        std::vector<efs_dir_entry> names;
        ASSERT_TRUE(mgr.list_directory("/d", names, efs_mgr::listing_fields::names_only));
        EXPECT_TRUE(stat_paths().empty());
        ASSERT_EQ(names.size(), reference.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Only type and name are set; the other fields keep their defaults, and the comparison
            // fails if the listing filled one of them.
            efs_dir_entry expected;
            expected.type = reference[i].type;
            expected.name = reference[i].name;
            EXPECT_EQ(names[i], expected);
        }
    }
}

TEST_F(Listing, StatFallbackThatFailsListsTheEntryWithZerosBesideOnesWithDetails) {
    fill_mixed_directory(phone);
    phone.sim().set_readdir_details(readdir_details::mixed);
    // Refuses every stat, so an entry has details only if its own directory reply carried them.
    // The listing as a whole still succeeds.
    phone.sim().set_error(efs_stat, efs_eacces);
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    ASSERT_EQ(entries.size(), 9u);
    // a (sequence 1) came with its details; b and c (2, 3) needed the refused stat.
    EXPECT_EQ(entries[0].size, 1);
    EXPECT_EQ(entries[0].atime, 1000000);
    EXPECT_EQ(entries[0].mtime, 2000000);
    EXPECT_EQ(entries[1].size, 0);
    EXPECT_EQ(entries[1].mode, 0);
    EXPECT_EQ(entries[2].mtime, 0);
    EXPECT_EQ(mgr.last_listing().unstatted, 5u);  // b c e f h of a..h; the link needs none
}

TEST_F(Listing, MissingDirectoryLeavesTheEntriesAlone) {
    // The entry put in beforehand shows that a refused open returns before the caller's vector is
    // touched.
    std::vector<efs_dir_entry> entries(1);
    entries[0].name = "kept";
    EXPECT_FALSE(mgr.list_directory("/nowhere", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(mgr.last_error, efs_enoent);
}

TEST_F(Listing, WalkGivesChildrenBeforeTheirDirectoryAndRemovalFollowsIt) {
    // "S" sorts before "f", so the phone reports the subdirectory first.
    phone.write_file("/D/S/g", {1});
    phone.write_file("/D/f", {2});
    std::vector<efs_walk_entry> records;
    // The walk goes down into a directory before recording it, and leaves out "/D" itself. Sorted
    // order alone would put "/D/S" before "/D/S/g".
    ASSERT_TRUE(mgr.walk_tree("/D", records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "/D/S/g");
    EXPECT_EQ(records[0].type, entry_file);
    EXPECT_EQ(records[1].name, "/D/S");
    EXPECT_EQ(records[1].type, entry_directory);
    EXPECT_EQ(records[2].name, "/D/f");

    phone.sim().clear_requests();
    EXPECT_TRUE(mgr.remove_tree("/D"));
    // Removal takes the walk's records in order, then the top directory, which the walk didn't
    // record. A directory is therefore empty by the time its rmdir arrives.
    EXPECT_EQ(removal_requests(),
              (std::vector<std::string>{"unlink /D/S/g", "rmdir /D/S", "unlink /D/f", "rmdir /D"}));
    EXPECT_FALSE(fs::exists(phone.host("/D")));
}

TEST_F(Listing, RemovingAPathWithATrailingSlashJoinsWithADoubleSlash) {
    phone.write_file("/efs_public/fs_scrub/1/x", {1});
    phone.sim().clear_requests();
    EXPECT_TRUE(mgr.remove_tree("/efs_public/fs_scrub/1/"));
    // The path is used as given: a slash is added before the child's name even after the trailing
    // one, and the final rmdir keeps that trailing slash.
    EXPECT_EQ(removal_requests(), (std::vector<std::string>{"unlink /efs_public/fs_scrub/1//x",
                                                            "rmdir /efs_public/fs_scrub/1/"}));
    EXPECT_FALSE(fs::exists(phone.host("/efs_public/fs_scrub/1")));
    EXPECT_TRUE(fs::exists(phone.host("/efs_public/fs_scrub")));
}

TEST_F(Listing, RemovingWhatIsNotThereOnlyTriesItsOwnDirectory) {
    // This directory's name begins with "/nothing", so a removal that matched by prefix would take
    // it along.
    phone.write_file("/nothingness/keep", {1});
    phone.sim().clear_requests();
    EXPECT_FALSE(mgr.remove_tree("/nothing"));
    // A phone_error means that the phone did answer, with an error code, which last_error then
    // holds; a garbled answer would be a bad_reply.
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::phone_error);
    EXPECT_EQ(mgr.last_error, efs_enoent);
    // The walk's open is refused, so only the directory itself is asked to go.
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_rmdir}));
    EXPECT_EQ(removal_requests(), std::vector<std::string>{"rmdir /nothing"});
    EXPECT_TRUE(fs::exists(phone.host("/nothingness/keep")));
}

TEST_F(Listing, RefusedStatsListTheEntriesWithZeros) {
    phone.write_file("/d/a", test::pattern(10));
    phone.make_dir("/d/s");
    phone.sim().set_readdir_details(readdir_details::zero);
    phone.sim().set_error(efs_stat, efs_eacces);
    std::vector<efs_dir_entry> entries;
    ASSERT_TRUE(mgr.list_directory("/d", entries));
    ASSERT_EQ(entries.size(), 2u);
    for (const efs_dir_entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.size, 0);
        EXPECT_EQ(e.mode, 0);
        EXPECT_EQ(e.mtime, 0);
        EXPECT_EQ(e.atime, 0);
        EXPECT_EQ(e.ctime, 0);
    }
    // The type comes from the directory reply and not from the stat, so it is right even when the
    // details are zeros.
    EXPECT_EQ(entries[0].type, entry_file);
    EXPECT_EQ(entries[1].type, entry_directory);
    EXPECT_EQ(mgr.last_listing().unstatted, 2u);
    // Complete means that the directory was read to its end. Refused stats don't change that; they
    // only show in the unstatted count.
    EXPECT_TRUE(mgr.last_listing().complete);
}

TEST_F(Listing, RefusedCloseFailsTheListingButKeepsWhatWasRead) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(20));
    // The close comes after the last read, so both entries are already in hand when it is refused.
    // The call fails, but the vector holds them.
    phone.sim().set_error(efs_closedir, efs_eio);
    std::vector<efs_dir_entry> entries;
    EXPECT_FALSE(mgr.list_directory("/d", entries));
    EXPECT_EQ(mgr.last_error, efs_eio);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[1].size, 20);
}

TEST_F(Listing, BadReplyMidListingEndsItEarlyAndStillCloses) {
    phone.write_file("/d/a", test::pattern(10));
    phone.write_file("/d/b", test::pattern(20));
    phone.write_file("/d/c", test::pattern(30));
    // The second directory read is answered with bytes that are no reply frame.
    phone.sim().set_reply_hook([](const lumo::sim::request_info& r) -> std::optional<test::bytes> {
        // The sequence number is the 32-bit value at byte 12 of the request. For other requests
        // the hook returns nullopt, which leaves the answer to the simulated phone.
        if (r.sub_command == efs_readdir && test::get_u32(test::bytes(r.frame.begin(), r.frame.end()), 12) == 2)
            return test::bytes{0x11, 0x22, 0x33};
        return std::nullopt;
    });
    phone.sim().clear_requests();
    std::vector<efs_dir_entry> entries;
    // The call still returns true, so a caller that needs the whole directory must also check
    // last_listing().complete.
    EXPECT_TRUE(mgr.list_directory("/d", entries));
    EXPECT_FALSE(mgr.last_listing().complete);
    EXPECT_FALSE(mgr.last_listing().cut_short);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].size, 10);
    // Reading stops at the bad reply: there is no retry and no third read, so b and c are missing,
    // but the directory opened on the phone is still closed.
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_opendir, efs_readdir, efs_readdir, efs_closedir}));
}

}  // namespace
}  // namespace lumo
