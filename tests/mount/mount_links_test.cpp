// Links and modes through a real mount: the phone trees with links walked, copied and
// removed by rm, find, du, cp, tar and rsync; links shown and made; modes set by chmod
// and kept by copies and editors; the backup recipe; other users; a phone without the
// requests for links and modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include "folder_names.h"
#include "link_trees.h"
#include "mounted_fixture.h"
#include "other_process.h"
#include "tree_snapshot.h"
#include "unchanged_outside.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using sim::link_request_support;
using test::link_tree;
using test::Mounted;
using test::pattern;
using test::program_result;
using test::said;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Writes a file, making the folders it lies in.
void put_file(const fs::path& path, const std::vector<std::uint8_t>& data) {
    fs::create_directories(path.parent_path());
    test::write_local(path, data);
}

std::string text_of(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// What a snapshot holds at a path: "d" a folder, "l" a link, "f" a file (find's %y).
char kind_of(const std::vector<std::uint8_t>& data) {
    const std::string text = text_of(data);
    if (text == "/") return 'd';
    return text.rfind("-> ", 0) == 0 ? 'l' : 'f';
}

// The texts the mount shows for the links of the shared trees whose phone text would
// lead out of the folder on the PC (an absolute phone path); the others show as they are.
const std::map<std::string, std::string>& shown_texts() {
    static const std::map<std::string, std::string> shown = {
        {"/efs/dir/dead", "-> ../../nowhere/at/all"},
        {"/efs/dir/sub/nv", "-> ../../../nv/item_files"},
    };
    return shown;
}

// What a copy of `target` into a folder holds, as a snapshot of that folder: the
// phone's entries below the target under the target's own name, links as they show.
test::tree copy_of(const test::tree& phone_tree, const std::string& target) {
    const std::string name = target.substr(target.rfind('/'));
    test::tree copy;
    for (const auto& [relative, data] : test::subtree(phone_tree, target)) {
        const auto shown = shown_texts().find(target + relative);
        copy[name + relative] =
            shown == shown_texts().end() ? data : std::vector<std::uint8_t>(shown->second.begin(), shown->second.end());
    }
    return copy;
}

enum class tool { rm_rf, find, du, cp_a, tar, rsync };

struct tool_case {
    const char* name;
    tool what;
};
void PrintTo(const tool_case& c, std::ostream* out) { *out << c.name; }

struct phone_kind {
    const char* name;
    link_request_support support;
};
void PrintTo(const phone_kind& c, std::ostream* out) { *out << c.name; }

class LinkTreeThroughTheMount : public Mounted,
                                public ::testing::WithParamInterface<std::tuple<link_tree, tool_case, phone_kind>> {
protected:
    void prepare_phone() override {
        test::build_link_tree(phone->phone_root(), std::get<0>(GetParam()));
        phone->sim().set_link_requests(std::get<2>(GetParam()).support);
    }
    // The paths a tool printed, as phone paths.
    std::vector<std::string> phone_paths(const std::vector<std::string>& printed) {
        const std::string mount = phone->mountpoint().string();
        std::vector<std::string> paths;
        for (const std::string& path : printed) {
            EXPECT_EQ(path.rfind(mount, 0), 0u) << path;
            paths.push_back(path.substr(std::min(mount.size(), path.size())));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Each entry at and below the target is seen once, as what it is itself: no tool goes
// through a link, and nothing of the phone changes but what rm removes.
TEST_P(LinkTreeThroughTheMount, SeesEachEntryOnceAndChangesNothingBesideItsTarget) {
    const link_tree& tree = std::get<0>(GetParam());
    const test::tree before = test::tree_snapshot(phone->phone_root());
    const test::tree below = test::subtree(before, tree.target);
    ASSERT_FALSE(below.empty());
    const std::string mounted = phone->mounted(tree.target.substr(1)).string();
    const fs::path out = phone->local() / "out";
    fs::create_directories(out);

    std::vector<std::string> expected_paths;  // each entry at and below the target, once
    for (const auto& entry : below) expected_paths.push_back(tree.target + entry.first);
    std::sort(expected_paths.begin(), expected_paths.end());

    switch (std::get<1>(GetParam()).what) {
        case tool::rm_rf: {
            const program_result rm = run({"rm", "-rf", mounted});
            EXPECT_EQ(rm.status, 0) << said(rm);
            const test::tree after = test::tree_snapshot(phone->phone_root());
            EXPECT_TRUE(test::subtree(after, tree.target).empty()) << tree.target << " is gone with all below it";
            test::expect_unchanged_outside(before, after, tree.target, "phone");
            return;
        }
        case tool::find: {
            const program_result found = run({"find", mounted, "-printf", "%y %p\\n"});
            EXPECT_EQ(found.status, 0) << said(found);
            std::map<std::string, char> kinds;
            std::vector<std::string> printed;
            for (const std::string& line : lines_of(found.out)) {
                printed.push_back(line.substr(2));
                kinds[printed.back()] = line[0];
            }
            EXPECT_EQ(phone_paths(printed), expected_paths) << found.out;
            for (const auto& [relative, data] : below)
                EXPECT_EQ(kinds[mounted + relative], kind_of(data)) << tree.target + relative;
            break;
        }
        case tool::du: {
            const program_result used = run({"du", "-a", mounted});
            EXPECT_EQ(used.status, 0) << said(used);
            std::vector<std::string> printed;
            for (const std::string& line : lines_of(used.out)) printed.push_back(line.substr(line.find('\t') + 1));
            EXPECT_EQ(phone_paths(printed), expected_paths) << used.out;
            break;
        }
        case tool::cp_a: {
            const program_result copied = run({"cp", "-a", mounted, out.string() + "/"});
            EXPECT_EQ(copied.status, 0) << said(copied);
            EXPECT_EQ(test::tree_snapshot(out), copy_of(before, tree.target));
            break;
        }
        case tool::tar: {
            const fs::path archive = phone->local() / "phone.tar";
            const std::string name = tree.target.substr(tree.target.rfind('/') + 1);
            const program_result packed = run({"tar", "-cf", archive.string(), "-C", fs::path(mounted).parent_path().string(), name});
            EXPECT_EQ(packed.status, 0) << said(packed);
            const program_result listed = run({"tar", "-tf", archive.string()});
            EXPECT_EQ(lines_of(listed.out).size(), below.size()) << listed.out;
            const program_result unpacked = run({"tar", "-xf", archive.string(), "-C", out.string()});
            EXPECT_EQ(unpacked.status, 0) << said(unpacked);
            EXPECT_EQ(test::tree_snapshot(out), copy_of(before, tree.target));
            break;
        }
        case tool::rsync: {
            const program_result synced = run({"rsync", "-a", "--no-times", mounted, out.string() + "/"});
            EXPECT_EQ(synced.status, 0) << said(synced);
            EXPECT_EQ(test::tree_snapshot(out), copy_of(before, tree.target));
            break;
        }
    }
    EXPECT_EQ(test::tree_snapshot(phone->phone_root()), before) << "the phone changed";
}

const phone_kind with_link_requests{"with_link_requests", link_request_support::served};
const phone_kind without_link_requests{"without_link_requests", link_request_support::unknown};

std::string case_name(const ::testing::TestParamInfo<std::tuple<link_tree, tool_case, phone_kind>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
           std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LinkTreeThroughTheMount,
    ::testing::Combine(::testing::ValuesIn(test::link_trees()),
                       ::testing::Values(tool_case{"rm_rf", tool::rm_rf}, tool_case{"find", tool::find},
                                         tool_case{"du", tool::du}, tool_case{"cp_a", tool::cp_a},
                                         tool_case{"tar", tool::tar}, tool_case{"rsync", tool::rsync}),
                       ::testing::Values(with_link_requests)),
    case_name);

// A phone that cannot tell a link's text is still walked by what each entry is.
INSTANTIATE_TEST_SUITE_P(
    WalksOnAPhoneWithoutLinkRequests, LinkTreeThroughTheMount,
    ::testing::Combine(::testing::ValuesIn(test::link_trees()),
                       ::testing::Values(tool_case{"rm_rf", tool::rm_rf}, tool_case{"find", tool::find},
                                         tool_case{"du", tool::du}),
                       ::testing::Values(without_link_requests)),
    case_name);

class LinksMount : public Mounted {
protected:
    void prepare_phone() override {
        put_file(phone->phone("nv/item_files/rfnv"), {'c', 'a', 'l'});
        fs::create_directories(phone->phone("efs"));
    }
};

TEST_F(LinksMount, LinksShowAsLinksAndAreMadeWithTheirText) {
    const program_result relative = run({"ln", "-s", "../nv/item_files", phone->mounted("efs/rel").string()});
    ASSERT_EQ(relative.status, 0) << said(relative);
    const program_result absolute = run({"ln", "-s", "/nv/item_files", phone->mounted("efs/abs").string()});
    ASSERT_EQ(absolute.status, 0) << said(absolute);
    EXPECT_EQ(fs::read_symlink(phone->phone("efs/rel")), "../nv/item_files");
    EXPECT_EQ(fs::read_symlink(phone->phone("efs/abs")), "/nv/item_files");  // the phone's own path

    const program_result listed = run({"ls", "-l", phone->mounted("efs").string()});
    const std::vector<std::string> lines = lines_of(listed.out);
    const auto rel_line = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.find(" rel -> ") != std::string::npos; });
    ASSERT_NE(rel_line, lines.end()) << listed.out;
    EXPECT_EQ(rel_line->front(), 'l') << *rel_line;
    EXPECT_NE(rel_line->find(" rel -> ../nv/item_files"), std::string::npos) << *rel_line;
    const program_result read = run({"readlink", phone->mounted("efs/abs").string()});
    EXPECT_EQ(read.out, "../nv/item_files\n") << said(read);
    const program_result links = run({"find", phone->mountpoint().string(), "-type", "l"});
    EXPECT_EQ(lines_of(links.out).size(), 2u) << links.out;

    // Followed, a link leads where the phone's does, inside the folder.
    const program_result through = run({"cat", phone->mounted("efs/abs/rfnv").string()});
    EXPECT_EQ(through.out, "cal") << said(through);

    // Removing a link removes the link.
    const program_result removed = run({"rm", phone->mounted("efs/abs").string(), phone->mounted("efs/rel").string()});
    EXPECT_EQ(removed.status, 0) << said(removed);
    EXPECT_TRUE(fs::is_empty(phone->phone("efs")));
    EXPECT_EQ(test::read_local(phone->phone("nv/item_files/rfnv")), (std::vector<std::uint8_t>{'c', 'a', 'l'}));
}

// A phone link holding an absolute path means that path on the phone, never on the PC:
// whatever a link says, what the kernel follows stays inside the folder. The links
// here name the test's own local folder, which the PC would reach.
TEST_F(LinksMount, NoLinkLeadsOutOfTheFolder) {
    const std::string pc_folder = phone->local().string();
    test::write_local(phone->local() / "marker", {'p', 'c'});
    put_file(phone->phone(pc_folder.substr(1)) / "marker", {'p', 'h'});
    fs::create_symlink(pc_folder, phone->phone("efs/absolute"));
    fs::create_symlink("../../../../../../../.." + pc_folder, phone->phone("efs/climbing"));
    for (const char* link : {"efs/absolute", "efs/climbing"}) {
        EXPECT_EQ(test::read_local(phone->mounted(link) / "marker"), (std::vector<std::uint8_t>{'p', 'h'})) << link;
        const std::string name = std::string("written-through-") + (link + 4);
        const program_result write = run({"sh", "-c", "echo x > \"$1\"", "sh", (phone->mounted(link) / name).string()});
        EXPECT_EQ(write.status, 0) << said(write);
        EXPECT_TRUE(fs::exists(phone->phone(pc_folder.substr(1)) / name)) << link;
        EXPECT_FALSE(fs::exists(phone->local() / name)) << link;
    }
}

// Modes go to the phone and back with the copies that keep them, and editing in place
// keeps a file's mode.
class ModesMount : public Mounted {
protected:
    fs::path make_moded_tree() {
        const fs::path src = phone->local() / "src";
        fs::create_directories(src / "sub");
        const std::pair<const char*, fs::perms> files[] = {
            {"f600", fs::perms(0600)}, {"f644", fs::perms(0644)}, {"f755", fs::perms(0755)}, {"sub/g", fs::perms(0640)}};
        for (const auto& [name, mode] : files) {
            put_file(src / name, pattern(100, static_cast<unsigned>(mode)));
            fs::permissions(src / name, mode);
        }
        fs::permissions(src / "sub", fs::perms(0750));
        fs::create_symlink("f644", src / "link");
        return src;
    }
};

TEST_F(ModesMount, ModesRoundTripThroughCpRsyncAndTar) {
    const fs::path src = make_moded_tree();
    const fs::path archive = phone->local() / "src.tar";
    ASSERT_EQ(run({"tar", "-cf", archive.string(), "-C", phone->local().string(), "src"}).status, 0);
    fs::create_directories(phone->phone("tar"));
    const std::vector<std::vector<std::string>> copies = {
        {"cp", "-a", "--no-preserve=timestamps", src.string(), phone->mounted("cp").string()},
        {"rsync", "-a", "--no-times", src.string() + "/", phone->mounted("rsync").string() + "/"},
        {"tar", "-xmf", archive.string(), "-C", phone->mounted("tar").string()},
    };
    for (const auto& copy : copies) {
        const program_result result = run(copy);
        EXPECT_EQ(result.status, 0) << said(result);
    }
    for (const char* copied : {"cp", "rsync", "tar/src"}) {
        EXPECT_EQ(test::mode_snapshot(phone->phone(copied)), test::mode_snapshot(src)) << copied;
        EXPECT_EQ(test::tree_snapshot(phone->phone(copied)), test::tree_snapshot(src)) << copied;
    }

    const program_result back = run({"cp", "-a", phone->mounted("rsync").string(), (phone->local() / "back").string()});
    EXPECT_EQ(back.status, 0) << said(back);
    EXPECT_EQ(test::mode_snapshot(phone->local() / "back"), test::mode_snapshot(src));

    // A new mode for a file that is there already.
    fs::permissions(src / "f644", fs::perms(0600));
    const program_result again = run({"rsync", "-a", "--no-times", src.string() + "/", phone->mounted("rsync").string() + "/"});
    EXPECT_EQ(again.status, 0) << said(again);
    EXPECT_EQ(fs::status(phone->phone("rsync/f644")).permissions(), fs::perms(0600));
    const program_result changed = run({"chmod", "754", phone->mounted("rsync/sub").string()});
    EXPECT_EQ(changed.status, 0) << said(changed);
    EXPECT_EQ(fs::status(phone->phone("rsync/sub")).permissions(), fs::perms(0754));
}

// sed -i, as editors do, writes a new file under a temporary name, gives it the old
// one's mode and renames it over the old one.
TEST_F(ModesMount, EditingInPlaceKeepsTheMode) {
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0644), fs::perms(0755)}) {
        const std::string name = "efs/edit" + std::to_string(static_cast<int>(mode));
        put_file(phone->phone(name), {'o', 'l', 'd', '\n'});
        fs::permissions(phone->phone(name), mode);
        const program_result edited = run({"sed", "-i", "s/old/new/", phone->mounted(name).string()});
        EXPECT_EQ(edited.status, 0) << said(edited);
        EXPECT_TRUE(edited.err.empty()) << edited.err;
        EXPECT_EQ(test::read_local(phone->phone(name)), (std::vector<std::uint8_t>{'n', 'e', 'w', '\n'}));
        EXPECT_EQ(fs::status(phone->phone(name)).permissions(), mode) << name;
    }
    EXPECT_EQ(test::names_in(phone->phone("efs")).size(), 3u);  // no temporary file left
}

// The README's backup recipe: rsync -a to the PC, which keeps the phone's times there,
// so a second run moves nothing; and back to the phone, which cannot keep times, with
// -c: a file moves only when its contents differ, also at the same size.
TEST_F(ModesMount, TheBackupRecipeMovesNothingOnItsSecondRun) {
    for (int i = 0; i < 4; ++i) put_file(phone->phone("nv/item_files/item" + std::to_string(i)), pattern(64, i));
    const fs::path backup = phone->local() / "nv-backup";
    const std::string from_phone = phone->mounted("nv").string() + "/";
    const program_result first = run({"rsync", "-a", from_phone, backup.string() + "/"});
    ASSERT_EQ(first.status, 0) << said(first);
    EXPECT_EQ(test::tree_snapshot(backup), test::tree_snapshot(phone->phone("nv")));
    const program_result second = run({"rsync", "-a", "--itemize-changes", from_phone, backup.string() + "/"});
    EXPECT_EQ(second.status, 0) << said(second);
    EXPECT_EQ(second.out, "");

    // Restoring: the backup's times differ from the phone's, which a check of size and
    // time alone would take for a change of every file.
    for (const auto& entry : fs::recursive_directory_iterator(backup))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const std::vector<std::string> restore = {"rsync", "-a", "--no-times", "-c", "--itemize-changes",
                                              backup.string() + "/", from_phone};
    const program_result unchanged = run(restore);
    EXPECT_EQ(unchanged.status, 0) << said(unchanged);
    EXPECT_EQ(unchanged.out, "");

    const std::vector<std::uint8_t> edited = pattern(64, 99);  // the same size, other contents
    put_file(backup / "item_files" / "item2", edited);
    const program_result restored = run(restore);
    EXPECT_EQ(restored.status, 0) << said(restored);
    const std::vector<std::string> moved = lines_of(restored.out);
    ASSERT_EQ(moved.size(), 1u) << restored.out;
    EXPECT_EQ(moved[0].rfind(">f", 0), 0u) << moved[0];
    EXPECT_NE(moved[0].find(" item_files/item2"), std::string::npos) << moved[0];
    EXPECT_EQ(test::read_local(phone->phone("nv/item_files/item2")), edited);
}

// A phone without lstat, readlink, symlink and chmod: links still show as links (of
// size 0), and whatever needs the missing requests fails out loud.
class PhoneWithoutLinkRequests : public Mounted {
protected:
    void prepare_phone() override {
        phone->sim().set_link_requests(link_request_support::unknown);
        put_file(phone->phone("efs/cfg"), {'o', 'l', 'd', '\n'});
        fs::permissions(phone->phone("efs/cfg"), fs::perms(0644));
        fs::create_symlink("cfg", phone->phone("efs/link"));
    }
};

TEST_F(PhoneWithoutLinkRequests, ShowsLinksAndRefusesWhatItCannotDo) {
    const program_result listed = run({"find", phone->mounted("efs").string(), "-printf", "%y %P\\n"});
    EXPECT_EQ(lines_of(listed.out), (std::vector<std::string>{"d ", "f cfg", "l link"})) << said(listed);
    const program_result link = run({"stat", "-c", "%F %s", phone->mounted("efs/link").string()});
    EXPECT_EQ(link.out, "symbolic link 0\n") << said(link);

    const program_result read = run({"readlink", phone->mounted("efs/link").string()});
    EXPECT_NE(read.status, 0);
    const program_result made = run({"ln", "-s", "cfg", phone->mounted("efs/new").string()});
    EXPECT_NE(made.err.find("Operation not supported"), std::string::npos) << said(made);
    const program_result moded = run({"chmod", "600", phone->mounted("efs/cfg").string()});
    EXPECT_NE(moded.err.find("Operation not supported"), std::string::npos) << said(moded);
    const program_result same = run({"chmod", "644", phone->mounted("efs/cfg").string()});
    EXPECT_EQ(same.status, 0) << said(same);
    EXPECT_EQ(fs::status(phone->phone("efs/cfg")).permissions(), fs::perms(0644));

    // The edit is made, and the mode it could not keep is said.
    const program_result edited = run({"sed", "-i", "s/old/new/", phone->mounted("efs/cfg").string()});
    EXPECT_NE(edited.err.find("Operation not supported"), std::string::npos) << said(edited);
    EXPECT_EQ(test::names_in(phone->phone("efs")), (std::vector<std::string>{"cfg", "link"}));
}

// --allow-other lets other users in, as the modes allow; without it, nobody but the
// user who mounted the folder gets in at all.
struct other_users_case {
    const char* name;
    bool allow_other;
};
void PrintTo(const other_users_case& c, std::ostream* out) { *out << c.name; }

class OtherUsers : public Mounted, public ::testing::WithParamInterface<other_users_case> {
protected:
    std::vector<std::string> mount_args() override {
        return GetParam().allow_other ? std::vector<std::string>{"--allow-other"} : std::vector<std::string>{};
    }
    void prepare_phone() override {
        // Another user must reach the mount point to try.
        fs::permissions(phone->mountpoint().parent_path(), fs::perms(0755));
        fs::permissions(phone->phone_root(), fs::perms(0755));
        put_file(phone->phone("shared"), {'o', 'k'});
        fs::permissions(phone->phone("shared"), fs::perms(0644));
    }
};

TEST_P(OtherUsers, GetInOnlyWhenAllowedAndAsTheModesAllow) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can try the folder as another user";
    const std::string shared = phone->mounted("shared").string();
    const std::string created = phone->mounted("created").string();
    const std::optional<std::string> tried = test::run_unprivileged([&] {
        std::string result;
        const int in = ::open(shared.c_str(), O_RDONLY);
        if (in < 0) {
            result += "read:" + std::to_string(errno);
        } else {
            char data[8] = {};
            result += "read:" + std::string(data, std::max<ssize_t>(::read(in, data, sizeof data), 0));
            ::close(in);
        }
        const int out = ::open(created.c_str(), O_WRONLY | O_CREAT, 0644);
        result += " create:" + std::to_string(out < 0 ? errno : 0);
        if (out >= 0) ::close(out);
        return result;
    });
    ASSERT_TRUE(tried);
    if (GetParam().allow_other) {
        EXPECT_EQ(*tried, "read:ok create:" + std::to_string(EACCES));  // the root folder is root's 0755
    } else {
        EXPECT_EQ(*tried, "read:" + std::to_string(EACCES) + " create:" + std::to_string(EACCES));
    }
    EXPECT_FALSE(fs::exists(phone->phone("created")));
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherUsers,
                         ::testing::Values(other_users_case{"AllowOther", true}, other_users_case{"OwnerOnly", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
