// lumo-efs backup, diff and restore against the simulator: the round trip over every
// kind of entry, the archive as tar and Python read it, compressed archives, filters,
// interruptions, dry runs, --delete kept inside the folder, hostile archives, and a
// phone without the requests of links and modes.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "child_process.h"
#include "cli_runner.h"
#include "link_trees.h"
#include "pty_peer.h"
#include "efs/efs_request.h"
#include "sim/efs_state.h"
#include "sim_phone.h"
#include "tool_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using result = test::cli_result;

// A set drops order and repeats, and blank lines are skipped, so expected output can be written
// without fixing the order in which the tool prints it.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Tests change the phone from behind, by editing the host folder phone_root that the simulator
// serves as "/", then run the tool and look at its status, its output and the folder again. Paths
// given to the helpers have no leading slash: with an absolute right-hand side, fs::path's
// operator/ drops phone_root and the helper would write into the host's own tree.
class BackupRoundTrip : public test::tool_on_phone_folder {
protected:
    // A fixed umask gives folders made by create_directories mode 0755 whatever the caller's umask
    // is, so the mode comparisons are repeatable. It is set before the base class makes its own
    // folders.
    void SetUp() override {
        ::umask(022);
        tool_on_phone_folder::SetUp();
    }

    // The mode is set by chmod after writing because the umask does not cut chmod down, and
    // because it then also applies to a file that already existed.
    void file(const std::string& path, const std::string& text, mode_t mode = 0644) {
        const fs::path at = phone_root / path;
        fs::create_directories(at.parent_path());
        test::write_local(at, bytes(text.begin(), text.end()));
        ::chmod(at.c_str(), mode);
    }
    // Only the last folder of the path gets `mode`; missing parents are made with the default one.
    void folder(const std::string& path, mode_t mode = 0755) {
        fs::create_directories(phone_root / path);
        ::chmod((phone_root / path).c_str(), mode);
    }
    // `text` is stored as it is and need not exist. An absolute text such as /nv/item_files means
    // the phone's root, but the host would resolve it from its own, so tests look at links with
    // read_symlink and do not follow them.
    void link(const std::string& path, const std::string& text) {
        fs::create_directories((phone_root / path).parent_path());
        fs::create_symlink(text, phone_root / path);
    }

    // Files, an empty file, modes 0600 and 0755, links to a file, to a folder and
    // dangling, names with odd bytes and empty folders.
    void lay_out_phone() {
        // Seven regular files in all, counting the empty one. Tests look for "backed up 7 files",
        // so adding or removing a file here means changing them too.
        file("efs/config.txt", "mode=1\n");
        file("efs/empty.bin", "");
        file("efs/keys/secret", "k3y", 0600);
        file("efs/tools/run", "#!/bin/sh\n", 0755);
        file("nv/item_files/rfnv/00020001", std::string(3000, '\x5a'));
        // The byte FF can never occur in UTF-8, so this name shows whether names pass through as
        // raw bytes. The next one is valid UTF-8 outside ASCII.
        file(std::string("efs/odd\xff\x01name"), "odd");
        file("efs/caf\xc3\xa9", "utf8");
        folder("efs/empty_dir");
        folder("efs/private_dir", 0700);
        link("efs/to_file", "../nv/item_files/rfnv/00020001");
        link("efs/to_dir", "/nv/item_files");
        link("efs/dangling", "/no/such/thing");
    }

    std::string archive(const char* name = "phone.tar") { return (work / name).string(); }
};

// Goes full circle: back up, see no difference, make one change of each kind, see exactly those,
// restore, and see none again. The last check compares the host folder with the snapshots too, so
// it does not rest on diff alone.
TEST_F(BackupRoundTrip, DiffListsExactlyTheChangesAndRestoreGivesBackTheTree) {
    lay_out_phone();
    const test::tree before = test::tree_snapshot(phone_root);
    const auto modes_before = test::mode_snapshot(phone_root);

    const result backed = lumo({"backup", "/", archive()});
    ASSERT_EQ(backed.status, 0) << backed.err;
    EXPECT_TRUE(contains(backed.err, "backed up 7 files")) << backed.err;

    const result unchanged = lumo({"diff", archive()});
    EXPECT_EQ(unchanged.status, 0) << unchanged.out << unchanged.err;
    EXPECT_EQ(unchanged.out, "");

    // Edit, add, remove, chmod, relink, and a folder for a file.
    file("efs/config.txt", "mode=2\n");  // same size, other bytes
    file("efs/added.txt", "new");
    fs::remove(phone_root / "efs/empty.bin");
    ::chmod((phone_root / "efs/keys/secret").c_str(), 0644);
    // fs::remove takes away the link itself and leaves its target alone.
    fs::remove(phone_root / "efs/to_dir");
    fs::create_symlink("/efs", phone_root / "efs/to_dir");
    fs::remove(phone_root / "efs/tools/run");
    // The folder replaces a file of the same name. diff reports this as one change of type, with
    // no line of its own for the file inside.
    folder("efs/tools/run");
    file("efs/tools/run/inside", "x");

    const result changed = lumo({"diff", archive()});
    // diff's status tells the outcome: 0 for no difference, 1 for at least one.
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(lines_of(changed.out), (std::set<std::string>{
                                         "contents differ: efs/config.txt",
                                         "only on the phone: efs/added.txt",
                                         "only in the backup: efs/empty.bin",
                                         "mode differs (0600 in the backup, 0644 on the phone): efs/keys/secret",
                                         "link target differs (/nv/item_files in the backup, /efs on the phone): efs/to_dir",
                                         "type differs (file in the backup, folder on the phone): efs/tools/run",
                                     }))
        << changed.out;

    const result restored = lumo({"restore", "--delete", archive()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // Only efs/added.txt counts as deleted. The folder that took the place of efs/tools/run has to
    // go as well, but is not in this number.
    EXPECT_TRUE(contains(restored.err, "1 deleted")) << restored.err;
    EXPECT_TRUE(contains(restored.err, "the phone cannot set times")) << restored.err;

    const result again = lumo({"diff", archive()});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(test::tree_snapshot(phone_root) == before);
    EXPECT_EQ(test::mode_snapshot(phone_root), modes_before);
}

TEST_F(BackupRoundTrip, RestoreWritesOnlyWhatDiffers) {
    lay_out_phone();
    // Without a folder argument the backup covers the phone from its root, so members have names
    // such as efs/config.txt.
    ASSERT_EQ(lumo({"backup", archive()}).status, 0);
    // The new text is seven bytes long like the old one, so the size alone does not give the
    // change away.
    file("efs/config.txt", "mode=9\n");
    sim->clear_requests();
    const result restored = lumo({"restore", archive()});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(contains(restored.err, "restored: 1 written")) << restored.err;
    EXPECT_TRUE(contains(restored.err, "write /efs/config.txt")) << restored.err;
    EXPECT_FALSE(contains(restored.err, "write /efs/keys")) << restored.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/config.txt"), (bytes{'m', 'o', 'd', 'e', '=', '1', '\n'}));
}

// The archive's members as libarchive, GNU tar and Python's tarfile list them.
std::set<std::string> members_by_libarchive(const std::string& path) {
    std::set<std::string> out;
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    // An archive that cannot be opened gives an empty set. A check that a member is absent would
    // pass on that, so tests pair it with a check that another member is present.
    if (archive_read_open_filename(a, path.c_str(), 10240) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string name = archive_entry_pathname(e);
            // Folder members end in a slash. It is taken off here and in members_by so that the
            // lists compare equal to Python's, whose tarfile drops it from names.
            if (!name.empty() && name.back() == '/') name.pop_back();
            out.insert(name);
        }
    }
    archive_read_free(a);
    return out;
}

// The command's exit status is not looked at: a command that fails shows up as a set that lacks
// names. lines_of drops empty lines, so name.back() always has a character to look at.
std::set<std::string> members_by(const std::vector<std::string>& command) {
    const test::program_result r = test::run_program(command, fs::current_path(), {}, 60);
    std::set<std::string> out;
    for (std::string name : lines_of(r.out)) {
        if (name.back() == '/') name.pop_back();
        out.insert(name);
    }
    return out;
}

TEST_F(BackupRoundTrip, TarAndPythonListTheSameEntries) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", "/efs", archive()}).status, 0);
    const std::set<std::string> ours = members_by_libarchive(archive());
    EXPECT_TRUE(ours.count(".lumo-manifest.json"));
    EXPECT_TRUE(ours.count("keys/secret"));
    EXPECT_TRUE(ours.count(std::string("odd\xff\x01name")));
    // Backing up /efs gives keys/secret, while backing up / gives efs/keys/secret. This is what
    // lets an archive be restored into a folder of another name.
    EXPECT_FALSE(ours.count("efs/keys/secret")) << "members are named relative to the folder";
    // Odd bytes are printed in each tool's own way: compare what both print as text.
    const std::set<std::string> python = members_by(
        {"python3", "-c",
         "import sys,tarfile\nfor m in tarfile.open(sys.argv[1]): "
         "sys.stdout.buffer.write(m.name.encode('utf-8','surrogateescape')+b'\\n')",
         archive()});
    EXPECT_EQ(python, ours);
    // For tar only the number of members and one plain name are compared, since the name with odd
    // bytes may be printed in another form.
    const std::set<std::string> tar = members_by({"tar", "--quoting-style=literal", "-tf", archive()});
    EXPECT_EQ(tar.size(), ours.size());
    EXPECT_TRUE(tar.count("to_dir"));
    // tar -tvf shows each link's text and each file's mode as the phone had them.
    const test::program_result verbose = test::run_program({"tar", "-tvf", archive()}, work, {}, 60);
    // The three texts come from the link efs/to_dir, the file keys/secret with mode 0600 and the
    // folder private_dir with mode 0700.
    EXPECT_TRUE(contains(verbose.out, "to_dir -> /nv/item_files")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "-rw------- ")) << verbose.out;
    EXPECT_TRUE(contains(verbose.out, "drwx------ ")) << verbose.out;
}

TEST_F(BackupRoundTrip, ManifestComesFirstWithEveryFilesDigest) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", "/efs", archive()}).status, 0);
    const test::program_result listed = test::run_program({"tar", "-tf", archive()}, work, {}, 60);
    // tar lists members in the order they are stored, so the first line names the first member.
    ASSERT_EQ(listed.out.substr(0, listed.out.find('\n')), ".lumo-manifest.json");
    const test::program_result text = test::run_program({"tar", "-xOf", archive(), ".lumo-manifest.json"}, work, {}, 60);
    const nlohmann::json manifest = nlohmann::json::parse(text.out);
    EXPECT_EQ(manifest["phone_dir"], "/efs");
    EXPECT_EQ(manifest["module"]["port"], sim->slave_path());
    EXPECT_TRUE(manifest["statfs"].is_object());
    bool found = false;
    for (const auto& f : manifest["files"]) {
        // Paths in the manifest are relative to phone_dir, as the member names are. The size
        // checked below is the six characters of "mode=1" and the newline.
        if (f["path"] != "config.txt") continue;
        found = true;
        EXPECT_EQ(f["size"], 7);
        EXPECT_EQ(f["sha256"], "3f8adc61449ae7a2848c0936f64de02b907f1987f027539f5fdeb60fbc360876");  // of "mode=1\n"
    }
    // Without this, a manifest that does not list config.txt would pass, as the loop would check
    // nothing.
    EXPECT_TRUE(found);
}

TEST_F(BackupRoundTrip, CompressedArchivesRoundTrip) {
    lay_out_phone();
    for (const char* name : {"phone.tar.gz", "phone.tar.zst", "phone.tgz"}) {
        SCOPED_TRACE(name);
        const result backed = lumo({"backup", "/", archive(name)});
        ASSERT_EQ(backed.status, 0) << backed.err;
        // With --checksum the stored file data is read as well, so the compressed contents are
        // tested and not just the manifest.
        const result same = lumo({"diff", "--checksum", archive(name)});
        EXPECT_EQ(same.status, 0) << same.out << same.err;
    }
    const result refused = lumo({"backup", "/", archive("phone.zip")});
    // Status 2 stands for a request that is refused outright; a run that finishes but leaves
    // something out gives 1.
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "ends in .tar")) << refused.err;
}

TEST_F(BackupRoundTrip, FiltersChooseWhatIsBackedUpAndCompared) {
    lay_out_phone();
    const result backed =
        lumo({"backup", "--exclude", "/nv/", "--include", "*.txt", "--exclude", "efs/*", "/", archive()});
    ASSERT_EQ(backed.status, 0) << backed.err;
    const std::set<std::string> members = members_by_libarchive(archive());
    EXPECT_EQ(members, (std::set<std::string>{".lumo-manifest.json", "efs", "efs/config.txt"}));
    // The same rules make the comparison: what they leave out is not a difference.
    const result same = lumo({"diff", "--exclude", "/nv/", "--include", "*.txt", "--exclude", "efs/*", archive()});
    EXPECT_EQ(same.status, 0) << same.out;
}

TEST_F(BackupRoundTrip, AFolderMadeByPullIsABackupToo) {
    lay_out_phone();
    ASSERT_EQ(lumo({"pull", "-a", "/efs", "copy"}).status, 0);
    // The phone folder is named here because the copy was pulled from /efs and not from the root.
    // Paths in the output are relative to it, hence "config.txt" below.
    EXPECT_EQ(lumo({"diff", "copy", "/efs"}).status, 0);
    file("efs/config.txt", "mode=3\n");
    const result changed = lumo({"diff", "copy", "/efs"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.out, "contents differ: config.txt\n");
    ASSERT_EQ(lumo({"restore", "copy", "/efs"}).status, 0);
    EXPECT_EQ(lumo({"diff", "copy", "/efs"}).status, 0);
}

TEST_F(BackupRoundTrip, DryRunPrintsThePlanAndChangesNothing) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", archive()}).status, 0);
    file("efs/config.txt", "changed!");
    file("efs/extra", "x");
    const test::tree before = test::tree_snapshot(phone_root);
    sim->clear_requests();
    const result plan = lumo({"restore", "--dry-run", "--delete", archive()});
    // The plan goes to standard output. Work still to be done does not change the status of a dry
    // run, unlike that of diff.
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(lines_of(plan.out), (std::set<std::string>{"delete /efs/extra", "write /efs/config.txt"})) << plan.out;
    EXPECT_TRUE(test::tree_snapshot(phone_root) == before);
}

TEST_F(BackupRoundTrip, DeleteNeverLeavesTheFolder) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", "/efs/keys", archive()}).status, 0);
    file("efs/keys/extra", "x");
    const test::tree before = test::tree_snapshot(phone_root);
    const result restored = lumo({"restore", "--delete", archive(), "/efs/keys"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    test::tree after = test::tree_snapshot(phone_root);
    // The expected tree is the earlier one less a single entry, so a deletion anywhere else on the
    // phone fails the comparison, not only one next to the folder.
    test::tree expected = before;
    expected.erase("/efs/keys/extra");
    EXPECT_TRUE(after == expected);
    // Restoring into another folder writes there and removes only there.
    folder("other");
    file("other/stray", "s");
    // The archive was made from /efs/keys and holds just "secret", which therefore lands at
    // /other/secret. The original in /efs/keys must survive this second --delete.
    ASSERT_EQ(lumo({"restore", "--delete", archive(), "/other"}).status, 0);
    EXPECT_TRUE(fs::exists(phone_root / "other/secret"));
    EXPECT_FALSE(fs::exists(phone_root / "other/stray"));
    EXPECT_TRUE(fs::exists(phone_root / "efs/keys/secret"));
}

TEST_F(BackupRoundTrip, RestoreMakesAFolderThePhoneLacks) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", "/efs/keys", archive()}).status, 0);
    // A folder missing on the phone counts as a difference, status 1, and is named on standard
    // error. The restore below then has to make both /fresh and /fresh/keys.
    const result missing = lumo({"diff", archive(), "/fresh/keys"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "/fresh/keys")) << missing.err;
    const result restored = lumo({"restore", archive(), "/fresh/keys"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(test::read_local(phone_root / "fresh/keys/secret"), (bytes{'k', '3', 'y'}));
    EXPECT_EQ(lumo({"diff", archive(), "/fresh/keys"}).status, 0);
}

// An archive someone else made, with members that would lead out of the folder.
void write_hostile_archive(const std::string& path) {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    archive_write_open_filename(a, path.c_str());
    // Writes one member. The size has to be in the entry before the header goes out, because a tar
    // header comes ahead of its data and states its length.
    const auto add = [a](const char* name, unsigned type, const std::string& data, const char* link = nullptr) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        if (link) archive_entry_set_symlink(e, link);
        archive_write_header(a, e);
        if (!data.empty()) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    };
    add("../outside", AE_IFREG, "escaped");
    add("/abs/olute", AE_IFREG, "escaped");
    // This one starts inside the folder: "a" goes down one level and the two ".." go up two, which
    // ends one level above. Looking only at the start of a name would miss it.
    add("a/../../up", AE_IFREG, "escaped");
    add("fine.txt", AE_IFREG, "fine");
    // The member's own name stays inside the folder; just its target points outward. Such a link
    // is restored with its text unchanged.
    add("lnk", AE_IFLNK, "", "../../../etc/passwd");
    archive_write_close(a);
    archive_write_free(a);
}

TEST_F(BackupRoundTrip, MembersThatLeadOutOfTheFolderAreNamedAndLeftAlone) {
    folder("efs/target");
    const std::string hostile = archive("hostile.tar");
    write_hostile_archive(hostile);
    const test::tree before = test::tree_snapshot(phone_root);
    const result restored = lumo({"restore", hostile, "/efs/target"});
    // Status 1, since members were left out although the others were restored.
    EXPECT_EQ(restored.status, 1) << restored.err;
    EXPECT_TRUE(contains(restored.err, "left out ../outside")) << restored.err;
    EXPECT_TRUE(contains(restored.err, "left out /abs/olute")) << restored.err;
    EXPECT_TRUE(contains(restored.err, "left out a/../../up")) << restored.err;
    test::tree after = test::tree_snapshot(phone_root);
    // Only the two good members arrive, inside the folder; the link keeps its text.
    EXPECT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(test::read_local(phone_root / "efs/target/fine.txt"), (bytes{'f', 'i', 'n', 'e'}));
    EXPECT_EQ(fs::read_symlink(phone_root / "efs/target/lnk"), "../../../etc/passwd");
    EXPECT_FALSE(fs::exists(phone_root / "efs/outside"));
    EXPECT_FALSE(fs::exists(phone_root / "outside"));
    EXPECT_FALSE(fs::exists(phone_root / "abs"));
    EXPECT_FALSE(fs::exists(phone_root / "up"));
}

// This archive has no manifest and no member for the folder that its two names share, so restore
// has to work from the tar headers and make that folder itself. The final diff shows that the
// implied folder does not count as a difference.
TEST_F(BackupRoundTrip, AnArchiveMadeByPythonRestoresWithItsNames) {
    folder("efs/py");
    const std::string made = archive("python.tar");
    const test::program_result r = test::run_program(
        {"python3", "-c",
         "import io,sys,tarfile\n"
         "t=tarfile.open(sys.argv[1],'w',format=tarfile.PAX_FORMAT)\n"
         "i=tarfile.TarInfo('caf\\u00e9/n\\u00f8te.txt'); d=b'bonjour'; i.size=len(d); i.mode=0o600\n"
         "t.addfile(i, io.BytesIO(d))\n"
         "l=tarfile.TarInfo('caf\\u00e9/link'); l.type=tarfile.SYMTYPE; l.linkname='n\\u00f8te.txt'\n"
         "t.addfile(l); t.close()",
         made},
        work, {}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const result restored = lumo({"restore", made, "/efs/py"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // The names were given to Python as Unicode characters; pax headers store them as UTF-8, which
    // is the form expected on the phone.
    const fs::path folder_made = phone_root / "efs/py/caf\xc3\xa9";
    EXPECT_EQ(test::read_local(folder_made / "n\xc3\xb8te.txt"), (bytes{'b', 'o', 'n', 'j', 'o', 'u', 'r'}));
    EXPECT_EQ(fs::read_symlink(folder_made / "link"), "n\xc3\xb8te.txt");
    EXPECT_EQ(test::mode_snapshot(phone_root)["/efs/py/caf\xc3\xa9/n\xc3\xb8te.txt"], 0600u);
    EXPECT_EQ(lumo({"diff", made, "/efs/py"}).status, 0);
}

TEST_F(BackupRoundTrip, AnInterruptedBackupLeavesNoArchive) {
    // Enough data to outlast the signal: 40 files of 2000 bytes make 80,000 bytes, 0.4 s at
    // 200,000 bytes per second, and the 5 ms before each reply come on top. With fewer files or a
    // faster line the backup could finish before the 400 ms are over.
    for (int i = 0; i < 40; ++i) file("efs/f" + std::to_string(i), std::string(2000, 'a' + i % 26));
    sim->set_latency(std::chrono::milliseconds(5), 200000);
    test::cli_setup interrupted;
    interrupted.signal = SIGINT;
    const auto start = std::chrono::steady_clock::now();
    interrupted.when = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(400); };
    const result r = lumo({"backup", "/", archive()}, interrupted);
    // 130 is the shell's convention for a program ended by SIGINT: 128 + 2.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "no archive was written")) << r.err;
    EXPECT_TRUE(fs::is_empty(work)) << "neither the archive nor its temporary name stays";
}

TEST_F(BackupRoundTrip, AnInterruptedRestoreLeavesEveryFileWhole) {
    for (int i = 0; i < 30; ++i) file("efs/f" + std::to_string(i), std::string(3000, 'a' + i % 26));
    ASSERT_EQ(lumo({"backup", archive()}).status, 0);
    // The backup holds lower-case letters only, so a file full of 'Z' is certainly the phone's
    // version and each file can be told apart as restored or not.
    for (int i = 0; i < 30; ++i) file("efs/f" + std::to_string(i), std::string(3000, 'Z'));
    sim->set_latency(std::chrono::milliseconds(5), 200000);
    test::cli_setup interrupted;
    interrupted.signal = SIGINT;
    const auto start = std::chrono::steady_clock::now();
    interrupted.when = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600); };
    const result r = lumo({"restore", archive()}, interrupted);
    EXPECT_EQ(r.status, 130) << r.err;
    sim->set_latency(std::chrono::milliseconds(0), 0);
    int restored = 0;
    for (int i = 0; i < 30; ++i) {
        const bytes now = test::read_local(phone_root / ("efs/f" + std::to_string(i)));
        const bool old = now == bytes(3000, 'a' + i % 26);
        EXPECT_TRUE(old || now == bytes(3000, 'Z')) << "f" << i << " is neither the backup's nor the phone's";
        // Adds 1 for a file that already has the backup's contents. A file with a mix of both, or
        // cut short, matches neither and fails the check above.
        restored += old;
    }
    // Shows that the signal came before the work was done; a restore that ran to its end would
    // leave all files whole without testing anything.
    EXPECT_LT(restored, 30) << "the restore stopped before the end";
    // The files are named f0 to f29, without a dot, so a dot in any name here marks a leftover.
    for (const auto& e : fs::directory_iterator(phone_root / "efs"))
        EXPECT_EQ(e.path().filename().string().find('.'), std::string::npos) << "a temporary file stayed: " << e.path();
}

TEST_F(BackupRoundTrip, APhoneWithoutLinkRequestsSaysWhatItCannotKeep) {
    lay_out_phone();
    sim->set_link_requests(sim::link_request_support::unknown);
    const result backed = lumo({"backup", archive()});
    // Status 1 with all seven files still counted: links that cannot be read are reported and do
    // not stop the backup.
    EXPECT_EQ(backed.status, 1) << backed.err;
    EXPECT_TRUE(contains(backed.err, "cannot read the link /efs/to_file")) << backed.err;
    EXPECT_TRUE(contains(backed.err, "backed up 7 files")) << backed.err;

    // Links and modes are served again just long enough to make a complete archive. They are then
    // switched off so that the restore meets a changed mode it has no way to set back.
    sim->set_link_requests(sim::link_request_support::served);
    ASSERT_EQ(lumo({"backup", archive("full.tar")}).status, 0);
    ::chmod((phone_root / "efs/keys/secret").c_str(), 0644);
    sim->set_link_requests(sim::link_request_support::unknown);
    const result restored = lumo({"restore", archive("full.tar")});
    EXPECT_EQ(restored.status, 1) << restored.err;
    EXPECT_TRUE(contains(restored.err, "set mode 0600 of /efs/keys/secret")) << restored.err;
}

TEST_F(BackupRoundTrip, FilesThePhoneWillNotReadAreNamedAndTheRestIsKept) {
    lay_out_phone();
    file("efs/locked", "no");
    // Refuses one path only; returning nothing leaves the other requests to the simulator. A
    // hook's bytes are written without any framing added, so reply_frame has to build the whole
    // frame.
    sim->set_reply_hook([](const sim::request_info& r) -> std::optional<bytes> {
        if (r.sub_command != efs_open) return std::nullopt;
        const bytes frame(r.frame.begin(), r.frame.end());
        if (test::sim_phone::path_of(frame, 16) != "/efs/locked") return std::nullopt;
        // Of the eight bytes the first four stay FF, which is -1 as a signed number, and the error
        // number then overwrites the last four.
        bytes fields(8, 0xFF);
        test::put_u32(fields, 4, 13);  // EACCES
        return test::reply_frame(efs_open, fields);
    });
    const result backed = lumo({"backup", archive()});
    EXPECT_EQ(backed.status, 1) << backed.err;
    EXPECT_TRUE(contains(backed.err, "not in the backup: /efs/locked: Permission denied (error 13)")) << backed.err;
    EXPECT_TRUE(contains(backed.err, "1 not read")) << backed.err;
    const std::set<std::string> members = members_by_libarchive(archive());
    EXPECT_FALSE(members.count("efs/locked"));
    EXPECT_TRUE(members.count("efs/config.txt"));
    EXPECT_TRUE(members.count("nv/item_files/rfnv/00020001"));
}

TEST_F(BackupRoundTrip, VerifyLeavesOutAFileThatReadsDifferentlyTheSecondTime) {
    lay_out_phone();
    // The file changes on the phone between its first read and the second.
    int opens = 0;
    const fs::path host = phone_root / "efs/config.txt";
    // The count goes up only for config.txt, as && tests the path first. At the second open the
    // host file is rewritten before the request is carried out, so the first read gets "mode=1"
    // and the second "mode=7", of equal length.
    sim->set_reply_hook([&opens, host](const sim::request_info& r) -> std::optional<bytes> {
        if (r.sub_command != efs_open) return std::nullopt;
        const bytes frame(r.frame.begin(), r.frame.end());
        if (test::sim_phone::path_of(frame, 16) == "/efs/config.txt" && ++opens == 2)
            test::write_local(host, bytes{'m', 'o', 'd', 'e', '=', '7', '\n'});
        return std::nullopt;
    });
    const result verified = lumo({"backup", "--verify", archive()});
    EXPECT_EQ(verified.status, 1) << verified.err;
    EXPECT_TRUE(contains(verified.err, "not in the backup: /efs/config.txt: it read differently the second time"))
        << verified.err;
    const std::set<std::string> members = members_by_libarchive(archive());
    EXPECT_FALSE(members.count("efs/config.txt"));
    EXPECT_TRUE(members.count("efs/keys/secret"));
    // One open for the backup and one for the check: a file that differs is not tried a third
    // time.
    EXPECT_EQ(opens, 2);
}

TEST_F(BackupRoundTrip, DiffJsonGivesOneObjectPerDifference) {
    lay_out_phone();
    ASSERT_EQ(lumo({"backup", archive()}).status, 0);
    fs::remove(phone_root / "efs/to_file");
    ::chmod((phone_root / "efs/tools/run").c_str(), 0700);
    const result r = lumo({"diff", "--json", archive()});
    EXPECT_EQ(r.status, 1);
    const nlohmann::json list = nlohmann::json::parse(r.out);
    ASSERT_EQ(list.size(), 2u) << r.out;
    // The checks go by position: "to_file" comes ahead of "tools/run" because '_' sorts before
    // 'o'.
    EXPECT_EQ(list[0]["path"], "efs/to_file");
    EXPECT_EQ(list[0]["kinds"], nlohmann::json::array({"only_in_backup"}));
    EXPECT_EQ(list[0]["backup"]["link_target"], "../nv/item_files/rfnv/00020001");
    EXPECT_TRUE(list[0]["phone"].is_null());
    EXPECT_EQ(list[1]["kinds"], nlohmann::json::array({"mode"}));
    // Modes are plain JSON numbers, so the octal 0755 appears in the output as 493 and 0700 as
    // 448.
    EXPECT_EQ(list[1]["backup"]["mode"], 0755);
    EXPECT_EQ(list[1]["phone"]["mode"], 0700);
}

TEST_F(BackupRoundTrip, ADamagedArchiveIsNamedByChecksum) {
    file("efs/a", std::string(100, 'a'));
    ASSERT_EQ(lumo({"backup", archive()}).status, 0);
    // One byte of the file's data flipped inside the (uncompressed) archive.
    bytes raw = test::read_local(archive());
    // An uncompressed tar holds file data as it is, so the run of 100 letters can be found
    // directly. Tar's header checksum does not cover the data, so the archive still opens after
    // the change and only the file's digest can show it.
    const std::string needle(100, 'a');
    const auto at = std::search(raw.begin(), raw.end(), needle.begin(), needle.end());
    ASSERT_NE(at, raw.end());
    *at = 'b';
    test::write_local(archive(), raw);
    EXPECT_EQ(lumo({"diff", archive()}).status, 0) << "the manifest alone is trusted without --checksum";
    const result checked = lumo({"diff", "--checksum", archive()});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(contains(checked.err, "efs/a is damaged")) << checked.err;
}

}  // namespace
}  // namespace lumo
