// Resolving and reading below a sysfs root, with odd files in the way.
#include "ports/sysfs_tree.h"
#include "sysfs_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace lumo {
namespace {

using test::scoped_env;
using test::sysfs_fixture;

// Relative targets count from the folder that holds the link. The device link lies in tty/ttyUSB0
// under the port's folder, so three steps up lead to 1-1:1.0, and ttyUSB0 is then entered from
// there.
TEST(sysfs_tree, follows_relative_links_like_the_kernel) {
    sysfs_fixture tree;
    tree.make_folder("devices/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0");
    tree.make_link("devices/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/device", "../../../ttyUSB0");
    tree.make_link("class/tty/ttyUSB0", "../../devices/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0");
    EXPECT_EQ(sysfs_resolve(tree.root(), "class/tty/ttyUSB0/device"),
              (sysfs_location{"devices", "usb1", "1-1", "1-1:1.0", "ttyUSB0"}));
    // The dot-dot applies after the link has been followed, so it gives the parent of the target.
    // Shortening the path as text first would end at the tty entry instead.
    EXPECT_EQ(sysfs_resolve(tree.root(), "class/tty/ttyUSB0/device/.."),
              (sysfs_location{"devices", "usb1", "1-1", "1-1:1.0"}));
}

// An absolute target starts again at the tree's root, not the host's. Going up from the root stays
// there: of the five steps in the escape link the first reaches the root and the other four change
// nothing.
TEST(sysfs_tree, absolute_links_and_dot_dot_stay_below_the_root) {
    sysfs_fixture tree;
    tree.make_folder("devices/x");
    tree.make_link("class/absolute", "/devices/x");
    tree.make_link("class/escape", "../../../../../devices");
    EXPECT_EQ(sysfs_resolve(tree.root(), "class/absolute"), (sysfs_location{"devices", "x"}));
    EXPECT_EQ(sysfs_resolve(tree.root(), "class/escape"), (sysfs_location{"devices"}));
    EXPECT_EQ(sysfs_resolve(tree.root(), "../../devices"), (sysfs_location{"devices"}));
    // A link out to the host's own device nodes lands inside the tree, where there are none.
    tree.make_link("class/zero", "/dev/zero");
    EXPECT_FALSE(sysfs_resolve(tree.root(), "class/zero"));
    // Reading must resolve the last name by the same rules. A plain open would follow the link to
    // the host's device and succeed.
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"class"}, "zero", 16));
}

// Each failure has to come back as an empty result, without hanging.
TEST(sysfs_tree, link_loops_and_missing_parts_fail) {
    sysfs_fixture tree;
    tree.make_link("a", "b");
    tree.make_link("b", "a");
    // This link grows with every step, to self/x, self/x/x and so on. No path repeats, so
    // remembering visited paths would not stop it; the number of links followed has to be bounded.
    tree.make_link("self", "self/x");
    tree.make_link("dangling", "nowhere");
    EXPECT_FALSE(sysfs_resolve(tree.root(), "a"));
    EXPECT_FALSE(sysfs_resolve(tree.root(), "self"));
    EXPECT_FALSE(sysfs_resolve(tree.root(), "dangling"));
    EXPECT_FALSE(sysfs_resolve(tree.root(), "missing/part"));
    // Listing has no separate error value: a folder that cannot be resolved looks like an empty
    // one.
    EXPECT_TRUE(sysfs_list_folder(tree.root(), "a").empty());
}

// The limit is inclusive: 16 bytes pass with a limit of 16, while 17 fail as a whole instead of
// being cut short.
TEST(sysfs_tree, reads_regular_files_up_to_the_limit_only) {
    sysfs_fixture tree;
    tree.write_file("d/exact", std::string(16, 'e'));
    tree.write_file("d/long", std::string(17, 'l'));
    tree.write_file("d/big", std::string(100000, 'b'));
    tree.write_file("d/empty", "");
    tree.make_folder("d/folder");
    tree.make_link("d/linked", "exact");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
    // reader that did so would hang the test.
    ASSERT_EQ(::mkfifo((tree.root() + "/d/fifo").c_str(), 0600), 0);

    EXPECT_EQ(sysfs_read_file(tree.root(), {"d"}, "exact", 16), std::string(16, 'e'));
    EXPECT_EQ(sysfs_read_file(tree.root(), {"d"}, "linked", 16), std::string(16, 'e'));
    // An empty file is a success with an empty string, distinct from the missing value that a
    // failure gives.
    EXPECT_EQ(sysfs_read_file(tree.root(), {"d"}, "empty", 16), std::string());
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"d"}, "long", 16));
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"d"}, "big", 1024));
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"d"}, "folder", 16));
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"d"}, "fifo", 16));
    EXPECT_FALSE(sysfs_read_file(tree.root(), {"d"}, "missing", 16));

    // The check follows links and accepts regular files only, as reading does.
    EXPECT_TRUE(sysfs_has_file(tree.root(), {"d"}, "linked"));
    EXPECT_FALSE(sysfs_has_file(tree.root(), {"d"}, "folder"));
    EXPECT_FALSE(sysfs_has_file(tree.root(), {"d"}, "fifo"));
}

TEST(sysfs_tree, lists_folder_names) {
    sysfs_fixture tree;
    tree.write_file("class/tty/ttyS0/dev", "4:64\n");
    // The target does not exist, yet the name is listed, since listing does not follow the
    // entries.
    tree.make_link("class/tty/ttyUSB0", "../../devices/missing");
    std::vector<std::string> names = sysfs_list_folder(tree.root(), "class/tty");
    // A folder's entries come in no set order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
    EXPECT_TRUE(sysfs_list_folder(tree.root(), "class/net").empty());
}

// An unset variable and an empty one both give /sys; another value is returned unchanged. Each
// block has its own scoped_env, so the settings do not overlap.
TEST(sysfs_tree, root_defaults_to_sys) {
    {
        scoped_env root("LUMO_SYSFS_ROOT", std::nullopt);
        EXPECT_EQ(sysfs_root_from_environment(), "/sys");
    }
    {
        scoped_env root("LUMO_SYSFS_ROOT", "");
        EXPECT_EQ(sysfs_root_from_environment(), "/sys");
    }
    {
        scoped_env root("LUMO_SYSFS_ROOT", "/tmp/tree");
        EXPECT_EQ(sysfs_root_from_environment(), "/tmp/tree");
    }
}

}  // namespace
}  // namespace lumo
