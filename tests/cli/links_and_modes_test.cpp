// lumo-efs keeps to what the user named: trees with links through rm -r, pull -a and
// push -a, put onto a link, the root refused, verify keeping the old file, modes kept,
// and a phone without the requests of links and modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <sys/stat.h>

#include "cli_runner.h"
#include "tool_fixture.h"
#include "efs/efs_request.h"
#include "link_trees.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"
#include "unchanged_outside.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using test::link_tree;
using result = test::cli_result;
using sim::link_request_support;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Uses lstat, so a link is measured itself and not the file it points to. The mask keeps the
// permission bits with setuid, setgid and sticky, and drops the file type. A path that cannot be
// read gives 0, which fails a comparison with a nonzero mode instead of stopping the test.
mode_t local_mode(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The tests lay files straight into phone_root, the folder the simulated phone serves, and read
// them back from there. What the tool did to the phone is thus judged without asking the tool.
class LinksAndModes : public test::tool_on_phone_folder {
protected:
    void SetUp() override {
        // A known umask for the tool, which inherits it: "masked by the umask" has one
        // meaning here.
        ::umask(022);
        tool_on_phone_folder::SetUp();
    }
    // Makes a phone file by its phone path, which must begin with a slash, and its missing parent
    // folders with it. A mode of 0 leaves the file with the mode it was created with.
    void put_phone(const std::string& path, const std::string& text, mode_t mode = 0) {
        // The leading slash has to go: joining an absolute path with the / operator of
        // std::filesystem would throw phone_root away and address the PC's own root.
        const fs::path at = phone_root / path.substr(1);
        fs::create_directories(at.parent_path());
        test::write_local(at, bytes(text.begin(), text.end()));
        // chmod is not masked by the umask, so 0666 asked for here is 0666 on the phone although
        // SetUp sets 022.
        if (mode) ::chmod(at.c_str(), mode);
    }
};

// ---- the trees with links ------------------------------------------------------------

class LinkTreesThroughTheTool : public LinksAndModes, public ::testing::WithParamInterface<link_tree> {};
// A second class with the same body, because GoogleTest instantiates by fixture: with a single
// class, both lists of trees would run through both tests.
class FolderTreesThroughTheTool : public LinksAndModes, public ::testing::WithParamInterface<link_tree> {};

// The two checks complete each other: the first allows changes only at the target, the second
// demands that nothing of the target remains. A removal that followed a link out of the target
// would show up in the first.
TEST_P(LinkTreesThroughTheTool, RmRemovesTheTargetAndNothingElse) {
    test::build_link_tree(phone_root, GetParam());
    const test::tree before = test::tree_snapshot(phone_root);
    const result r = lumo({"rm", "-r", GetParam().target});
    EXPECT_EQ(r.status, 0) << r.err;
    const test::tree after = test::tree_snapshot(phone_root);
    test::expect_unchanged_outside(before, after, GetParam().target, "phone");
    EXPECT_TRUE(test::subtree(after, GetParam().target).empty());
}

// A round trip: phone to PC, then PC to a second place on the phone. The snapshot taken before the
// pull is the measure for both halves, so an error in one direction cannot be hidden by its
// opposite in the other.
TEST_P(FolderTreesThroughTheTool, PullAndPushWithArchiveGiveBackTheSameTree) {
    test::build_link_tree(phone_root, GetParam());
    const std::string target = GetParam().target;
    const test::tree before = test::tree_snapshot(phone_root);
    const auto modes_before = test::mode_snapshot(phone_root);

    const result pulled = lumo({"pull", "-a", target, "copy"});
    ASSERT_EQ(pulled.status, 0) << pulled.err;
    // The PC holds exactly the phone's tree below the target: files, folders and links
    // (with their text), and the same permission bits.
    test::tree local = test::tree_snapshot(work / "copy");
    // Cuts the snapshot down to what lies under the target, with paths that start there, so that
    // it can be compared with a snapshot rooted at the copy.
    test::tree expected = test::subtree(before, target);
    expected.erase("");
    EXPECT_TRUE(local == expected) << pulled.err;
    for (const auto& [path, mode] : test::mode_snapshot(work / "copy"))
        EXPECT_EQ(mode, modes_before.at(target + path)) << path;
    EXPECT_TRUE(test::tree_snapshot(phone_root) == before) << "a pull changes nothing on the phone";

    const result pushed = lumo({"push", "-a", "copy", "/back"});
    ASSERT_EQ(pushed.status, 0) << pushed.err;
    // Times are the one thing -a cannot carry to the phone. That is told as a message and does not
    // spoil the exit status, which was required to be 0 just above.
    EXPECT_TRUE(contains(pushed.err, "the phone cannot set times")) << pushed.err;
    const test::tree after = test::tree_snapshot(phone_root);
    test::tree back = test::subtree(after, "/back");
    back.erase("");
    EXPECT_TRUE(back == expected) << pushed.err;
    const auto modes_after = test::mode_snapshot(phone_root);
    for (const auto& [path, mode] : test::mode_snapshot(work / "copy"))
        EXPECT_EQ(modes_after.at("/back" + path), mode) << path;
    // /back is the only place the push may touch; the tree that was pulled must still be there
    // unchanged.
    test::expect_unchanged_outside(before, after, "/back", "phone");
}

// The tree's name becomes part of the test name, so GoogleTest needs it to be unique in the list
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, LinkTreesThroughTheTool, ::testing::ValuesIn(test::link_trees()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Trees, FolderTreesThroughTheTool, ::testing::ValuesIn(test::folder_link_trees()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the root --------------------------------------------------------------------------

TEST_F(LinksAndModes, TheRootIsNeverRemovedWithoutBeingToldTo) {
    put_phone("/efs/cfg", "keep");
    put_phone("/nv/item_files/rfnv", "calibration");
    const test::tree before = test::tree_snapshot(phone_root);
    // "$DIR/" with DIR empty is "/".
    for (const std::string path : {"/", "//", "/efs/..", "/efs/../", "/./efs/../."}) {
        SCOPED_TRACE(path);
        const result r = lumo({"rm", "-rf", path});
        // Status 2 sets the refusal apart from a removal that was tried and failed, which gives 1
        // for an absent file. Even -f does not silence it, and the message repeats the path as it
        // was typed. "/efs/../" counts as the root because ".." cancels "efs".
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "refusing to remove " + path + ": it names the root directory /")) << r.err;
        EXPECT_TRUE(test::tree_snapshot(phone_root) == before);
    }
    const result emptied = lumo({"rm", "-r", "--no-preserve-root", "/"});
    EXPECT_EQ(emptied.status, 0) << emptied.err;
    // Only the contents go: is_empty throws when the folder itself is missing, so phone_root must
    // still exist here.
    EXPECT_TRUE(fs::is_empty(phone_root));
}

// ---- rm of files and links -------------------------------------------------------------

TEST_F(LinksAndModes, RmTakesFilesAndLinksWithAnyOfItsOptions) {
    // The loop takes its element type from the first list, which is why only that one spells it
    // out. The last list, {}, is rm without options.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-r"}, {"-f"}, {"-rf"}, {}}) {
        // Laid out anew in each round, since the round before has emptied /efs. The file comes
        // first because put_phone also makes the folder the link needs.
        put_phone("/efs/file", "x");
        fs::create_symlink("file", phone_root / "efs/link");
        std::vector<std::string> args = {"rm"};
        args.insert(args.end(), options.begin(), options.end());
        // The link is removed first, while its target still exists. Had rm followed it, the file
        // would be gone and the link left over, and /efs would not be empty at the end of the
        // round.
        for (const char* path : {"/efs/link", "/efs/file"}) {
            std::vector<std::string> one = args;
            one.push_back(path);
            const result r = lumo(one);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(phone_root / "efs"));
    }
    // With -f an absent target is no failure, even when its parent folder is absent too; without
    // it the status is 1.
    EXPECT_EQ(lumo({"rm", "-f", "/efs/absent"}).status, 0);
    EXPECT_EQ(lumo({"rm", "-rf", "/efs/absent/deeper"}).status, 0);
    EXPECT_EQ(lumo({"rm", "/efs/absent"}).status, 1);
}

// ---- put onto a link -------------------------------------------------------------------

TEST_F(LinksAndModes, PutOntoAPhoneLinkWritesItsTargetAndKeepsTheLink) {
    // 0640 differs from the 0666 that new phone files get, so a replacement that did not carry
    // over the old file's mode would be noticed.
    put_phone("/nv/item_files/cfg", "old contents", 0640);
    fs::create_directories(phone_root / "efs");
    // A relative link text counts from the folder of the link: from /efs, "../nv/item_files/cfg"
    // is /nv/item_files/cfg, the path the tool's message must name.
    fs::create_symlink("../nv/item_files/cfg", phone_root / "efs/link.cfg");
    fs::create_symlink("/nv/new.cfg", phone_root / "efs/dangling.cfg");
    test::write_local(work / "new.cfg", bytes{'n', 'e', 'w'});

    const result onto_link = lumo({"put", "new.cfg", "/efs/link.cfg"});
    ASSERT_EQ(onto_link.status, 0) << onto_link.err;
    EXPECT_TRUE(fs::is_symlink(phone_root / "efs/link.cfg"));
    EXPECT_EQ(fs::read_symlink(phone_root / "efs/link.cfg"), "../nv/item_files/cfg");
    EXPECT_EQ(test::read_local(phone_root / "nv/item_files/cfg"), (bytes{'n', 'e', 'w'}));
    EXPECT_EQ(local_mode(phone_root / "nv/item_files/cfg"), 0640u) << "the replaced file keeps its mode";
    EXPECT_TRUE(contains(onto_link.err, "/efs/link.cfg -> /nv/item_files/cfg")) << onto_link.err;

    const result onto_dangling = lumo({"put", "new.cfg", "/efs/dangling.cfg"});
    ASSERT_EQ(onto_dangling.status, 0) << onto_dangling.err;
    EXPECT_TRUE(fs::is_symlink(phone_root / "efs/dangling.cfg"));
    // Read by the target's own path and not through the link: its text is absolute, so the PC
    // would follow it out of phone_root.
    EXPECT_EQ(test::read_local(phone_root / "nv/new.cfg"), (bytes{'n', 'e', 'w'}));
}

TEST_F(LinksAndModes, PutOntoALinkOfAPhoneThatCannotTellItsTargetChangesNothing) {
    put_phone("/nv/cfg", "old");
    fs::create_directories(phone_root / "efs");
    fs::create_symlink("../nv/cfg", phone_root / "efs/link.cfg");
    test::write_local(work / "new.cfg", bytes{'n'});
    // Without the link's text the tool cannot know which file to write. It must then give up
    // before it changes anything, and not put a regular file in the link's place.
    sim->set_link_requests(link_request_support::unknown);
    const test::tree before = test::tree_snapshot(phone_root);

    const result r = lumo({"put", "new.cfg", "/efs/link.cfg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "/efs/link.cfg is a link, and this phone does not tell link targets")) << r.err;
    EXPECT_TRUE(test::tree_snapshot(phone_root) == before);
}

// ---- verify ----------------------------------------------------------------------------

TEST_F(LinksAndModes, AVerifyThatFailsLeavesTheOldLocalFileAsItWas) {
    // The old backup differs from the phone's data in length as well as content, so a file that
    // was partly replaced matches neither.
    const bytes phone_data = test::pattern(5000, 3), old_backup = test::pattern(100, 4);
    put_phone("/efs/a.bin", std::string(phone_data.begin(), phone_data.end()));
    fs::create_directories(work / "backup/efs");
    test::write_local(work / "a.bin", old_backup);
    test::write_local(work / "backup/a.bin", old_backup);
    // Every read reply flips the byte at 3000: the second read disagrees with the first
    // only if the flip comes once, so flip it once, in the first read.
    sim->set_corrupt_read(3000, 1);

    const result get = lumo({"get", "--verify", "/efs/a.bin", "a.bin"});
    EXPECT_EQ(get.status, 1);
    EXPECT_TRUE(contains(get.err, "verify failed: /efs/a.bin and a.bin differ at byte 3000; a.bin is as it was"))
        << get.err;
    EXPECT_EQ(test::read_local(work / "a.bin"), old_backup);

    // The single flip was used up by the get, so it has to be set again for the pull.
    sim->set_corrupt_read(3000, 1);
    const result pull = lumo({"pull", "--verify", "/efs", "backup"});
    EXPECT_EQ(pull.status, 1);
    EXPECT_EQ(test::read_local(work / "backup/a.bin"), old_backup);
    // The rejected download must not stay behind under its temporary name either, in any folder
    // below work.
    for (const auto& e : fs::recursive_directory_iterator(work))
        EXPECT_EQ(e.path().filename().string().find(".lumo-"), std::string::npos) << e.path();

    // With no flip left, the same command succeeds and now does replace the old file. This shows
    // that the earlier refusal came from the mismatch alone.
    const result again = lumo({"get", "--verify", "/efs/a.bin", "a.bin"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(test::read_local(work / "a.bin"), phone_data);
}

// ---- modes -----------------------------------------------------------------------------

TEST_F(LinksAndModes, ModesComeAcrossBothWays) {
    put_phone("/efs/key", "k", 0600);
    put_phone("/efs/cfg", "c", 0644);
    put_phone("/efs/run", "r", 0755);
    put_phone("/efs/open", "o", 0666);

    // As cp does: the phone's bits masked by the umask (022).
    ASSERT_EQ(lumo({"pull", "/efs", "plain"}).status, 0);
    EXPECT_EQ(local_mode(work / "plain/key"), 0600u);
    EXPECT_EQ(local_mode(work / "plain/cfg"), 0644u);
    EXPECT_EQ(local_mode(work / "plain/run"), 0755u);
    // 0666 without the bits of 022 is 0644. This is the only one of the four modes that the umask
    // changes, so it alone tells a masked copy from an exact one.
    EXPECT_EQ(local_mode(work / "plain/open"), 0644u);
    ASSERT_EQ(lumo({"get", "/efs/key", "key"}).status, 0);
    EXPECT_EQ(local_mode(work / "key"), 0600u);

    // Exactly, with -a; and back to the phone exactly.
    ASSERT_EQ(lumo({"pull", "-a", "/efs", "exact"}).status, 0);
    // With -a the umask has no say: the group and others keep the write bit that the plain pull
    // took away.
    EXPECT_EQ(local_mode(work / "exact/open"), 0666u);
    EXPECT_EQ(local_mode(work / "exact/key"), 0600u);
    ::chmod((work / "exact").c_str(), 0750);
    const result pushed = lumo({"push", "-a", "exact", "/copy"});
    ASSERT_EQ(pushed.status, 0) << pushed.err;
    for (const char* name : {"key", "cfg", "run", "open"})
        EXPECT_EQ(local_mode(phone_root / "copy" / name), local_mode(work / "exact" / name)) << name;
    // The folder named on the command line has its mode carried over too, not only the files in
    // it.
    EXPECT_EQ(local_mode(phone_root / "copy"), 0750u);

    // Without -a, new phone files get 0666 as before.
    const result plain = lumo({"push", "exact", "/plain"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The local key is 0600, so 0666 on the phone shows that its mode was not sent along.
    EXPECT_EQ(local_mode(phone_root / "plain/key"), 0666u);
}

TEST_F(LinksAndModes, PullWithArchiveKeepsTheTimesOfFilesAndFolders) {
    put_phone("/efs/sub/f", "f");
    // Forty days back, so that a copy stamped with the time of the pull cannot pass.
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    fs::last_write_time(phone_root / "efs/sub/f", then);
    // Set after the file was made, since making an entry renews the folder's own time. The pull
    // has the same order to keep: a folder's time set before its files are written would be lost.
    // The hour between the two tells the folder's time from the file's.
    fs::last_write_time(phone_root / "efs/sub", then - std::chrono::hours(1));
    ASSERT_EQ(lumo({"pull", "-a", "/efs", "copy"}).status, 0);
    // Cuts off fractions of a second, toward zero: a copy 0.7 seconds earlier or later still
    // counts as equal, as the clock is finer than the whole seconds compared here.
    const auto seconds = [](auto d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); };
    EXPECT_EQ(seconds(fs::last_write_time(work / "copy/sub/f") - then), 0);
    EXPECT_EQ(seconds(fs::last_write_time(work / "copy/sub") - (then - std::chrono::hours(1))), 0);
}

// ---- what the phone or the PC has in the way ---------------------------------------------

TEST_F(LinksAndModes, APulledTreeNeverWritesThroughALinkOnThePc) {
    put_phone("/efs/a", "phone data");
    put_phone("/efs/sub/b", "more");
    fs::create_directories(work / "outside");
    test::write_local(work / "outside/precious", bytes{'p'});
    fs::create_directories(work / "copy");
    // Two traps lie in the copy where the pull wants to write: a link to a file where /efs/a
    // belongs, and a link to a folder where /efs/sub belongs. Written through, they would
    // overwrite outside/precious and create outside/b.
    fs::create_symlink("../outside/precious", work / "copy/a");
    fs::create_symlink("../outside", work / "copy/sub");

    const result r = lumo({"pull", "/efs", "copy"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(work / "outside/precious"), bytes{'p'});
    EXPECT_FALSE(fs::exists(work / "outside/b"));
    EXPECT_FALSE(fs::is_symlink(work / "copy/a"));
    EXPECT_EQ(test::read_local(work / "copy/a"), (bytes{'p', 'h', 'o', 'n', 'e', ' ', 'd', 'a', 't', 'a'}));
    // symlink_status looks at the entry itself. Asking is_directory about the path would follow a
    // link and be content with one left in place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(work / "copy/sub")));
}

TEST_F(LinksAndModes, LinksWithoutArchiveAreSkippedNamedAndCounted) {
    put_phone("/efs/a", "a");
    fs::create_symlink("a", phone_root / "efs/l");
    const result r = lumo({"pull", "/efs", "copy"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "skipping link /efs/l")) << r.err;
    EXPECT_TRUE(contains(r.err, "; 1 skipped, 0 failed")) << r.err;
    // Looks for the link itself, so that one with a missing target would be found as well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "copy/l")));
}

// ---- a phone without the requests of links and modes -----------------------------------------

struct lacking_phone {
    const char* name;
    // How the phone turns the link and mode requests down: as commands it does not know, or as
    // invalid ones. The tool must come to the same result either way.
    link_request_support support;
};

class PhoneWithoutLinkRequests : public LinksAndModes, public ::testing::WithParamInterface<lacking_phone> {};

// The same two links are judged by what was asked for. A plain pull skips them and succeeds; with
// -a they were wanted, so they count as failed and the status is 1. In both directions the file's
// data must arrive regardless.
TEST_P(PhoneWithoutLinkRequests, SaysOnceWhatCannotBeDoneAndDoesTheRest) {
    put_phone("/efs/a", "a", 0600);
    fs::create_symlink("a", phone_root / "efs/l1");
    // Two links are needed to see that the general message comes once while each link is still
    // named. Nothing exists at /nv here, so this one dangles.
    fs::create_symlink("../nv", phone_root / "efs/l2");
    sim->set_link_requests(GetParam().support);

    const result plain = lumo({"pull", "/efs", "plain"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(contains(plain.err, "; 2 skipped, 0 failed")) << plain.err;

    const result archive = lumo({"pull", "-a", "/efs", "archive"});
    EXPECT_EQ(archive.status, 1) << "asked for links it could not keep";
    const std::string once = "this phone does not tell link targets";
    // The first and the last place where the text is found are the same only if it does not occur
    // a second time.
    EXPECT_EQ(archive.err.find(once), archive.err.rfind(once)) << "said once: " << archive.err;
    EXPECT_TRUE(contains(archive.err, "link /efs/l1 not kept")) << archive.err;
    EXPECT_TRUE(contains(archive.err, "link /efs/l2 not kept")) << archive.err;
    EXPECT_TRUE(contains(archive.err, "; 0 skipped, 2 failed")) << archive.err;
    EXPECT_EQ(test::read_local(work / "archive/a"), bytes{'a'});

    // The pull could not make any links, so one is made by hand to give the push something the
    // phone must turn down.
    fs::create_symlink("a", work / "archive/l3");
    const result pushed = lumo({"push", "-a", "archive", "/back"});
    EXPECT_EQ(pushed.status, 1);
    EXPECT_TRUE(contains(pushed.err, "modes could not be set")) << pushed.err;
    EXPECT_TRUE(contains(pushed.err, "this phone cannot make links")) << pushed.err;
    EXPECT_TRUE(contains(pushed.err, "link /back/l3 not kept")) << pushed.err;
    EXPECT_EQ(test::read_local(phone_root / "back/a"), bytes{'a'}) << "the data went across all the same";
}

INSTANTIATE_TEST_SUITE_P(Phones, PhoneWithoutLinkRequests,
                         ::testing::Values(lacking_phone{"unknown_commands", link_request_support::unknown},
                                           lacking_phone{"einval", link_request_support::invalid}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- long paths ----------------------------------------------------------------------------

TEST_F(LinksAndModes, TreesWithPathsOver255BytesAreCopiedAndRemovedWhole) {
    std::string deep = "/efs/deep";
    // Seven folders of 40 letters, each with its slash, add 287 bytes to the 9 of "/efs/deep", 296
    // in all. Each single name stays well below 255, so only the length of the whole path is put
    // to the test.
    for (int i = 0; i < 7; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
    put_phone(deep + "/file", "deep");
    ASSERT_GT(deep.size(), 255u);
    const result pulled = lumo({"pull", "/efs/deep", "copy"});
    EXPECT_EQ(pulled.status, 0) << pulled.err;
    // substr(9) drops "/efs/deep" and leaves the part that the pull recreates below copy.
    EXPECT_EQ(test::read_local(work / ("copy" + deep.substr(9)) / "file"), (bytes{'d', 'e', 'e', 'p'}));
    const result removed = lumo({"rm", "-r", "/efs/deep"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(fs::exists(phone_root / "efs/deep"));
}

}  // namespace
}  // namespace lumo
