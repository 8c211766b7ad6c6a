// --exclude/--include rules: anchored and unanchored patterns, `*` within a name and
// `**` across folders, folders-only patterns, the first matching rule deciding,
// classes, escapes and names of any bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efs/tree_filter.h"

namespace lumo {
namespace {

// "- PATTERN" excludes, "+ PATTERN" includes, as rsync's filter files write them.
tree_filter rules_of(const std::vector<std::string>& lines) {
    std::vector<filter_rule> rules;
    // The first byte alone picks the kind, so anything but '+' makes an exclude, and the pattern
    // starts at offset 2: "- /nv" becomes {false, "/nv"}. A line needs at least two bytes, because
    // substr(2) throws on a shorter one; "- " is just long enough and gives the empty pattern of
    // the table's last row.
    for (const std::string& line : lines) rules.push_back({line[0] == '+', line.substr(2)});
    // Lines become rules in the order given, which the first-match rows depend on.
    return tree_filter(std::move(rules));
}

// What the path is said to be; nothing on disk is looked at. It matters for patterns with a
// trailing "/": "tmp/" leaves out the folder "x/tmp" and keeps a file of that name.
enum entry_kind { file, folder };
enum verdict { kept, left_out };

// Filled by position, so the field order is the order of the values in each row. The kind and the
// verdict are separate enums, so a row that swaps them does not compile.
struct filter_case {
    std::vector<std::string> rules;
    // Relative to the top, so the pattern "/nv" is tested against "nv"; the empty path is the top
    // itself. The lone "/" row is there to show that a negated class does not take a slash.
    std::string path;
    entry_kind kind;
    verdict expected;
};

// Labels a failing row, since all rows share one test: {{"- tmp/"}, "x/tmp", folder} reads `[-
// tmp/] folder "x/tmp"`. Bytes go in unescaped, so the row with a newline in its path prints over
// two lines.
std::string describe(const filter_case& c) {
    std::string text;
    for (const std::string& rule : c.rules) text += "[" + rule + "] ";
    return text + (c.kind == folder ? "folder " : "file ") + "\"" + c.path + "\"";
}

// Each row judges one path by itself: "- cfg" leaves out "a/b/cfg" but keeps "cfg/a", so a
// folder's verdict does not carry over to what lies below it.
const std::vector<filter_case>& cases() {
    // Backslashes are doubled for C++, so "a\\?c" is the pattern a\?c. A \x escape swallows every
    // hex digit after it: a new row with a letter from a to f or a digit right behind such a byte
    // must split the literal there.
    static const std::vector<filter_case> table = {
        // Anchored at the top: the whole path.
        {{"- /nv"}, "nv", folder, left_out},
        {{"- /nv"}, "efs/nv", folder, kept},
        {{"- /nv"}, "nv/x", file, kept},
        {{"- /nv/item_files"}, "nv/item_files", folder, left_out},
        {{"- /nv/item_files"}, "efs/nv/item_files", folder, kept},
        // Unanchored: the end of the path, on a component boundary.
        {{"- cfg"}, "cfg", file, left_out},
        {{"- cfg"}, "a/b/cfg", file, left_out},
        {{"- cfg"}, "a/b/cfg", folder, left_out},
        {{"- cfg"}, "a/xcfg", file, kept},
        {{"- cfg"}, "a/cfgx", file, kept},
        {{"- cfg"}, "cfg/a", file, kept},
        {{"- b/c"}, "a/b/c", file, left_out},
        {{"- b/c"}, "b/c", file, left_out},
        {{"- b/c"}, "a/xb/c", file, kept},
        {{"- b/c"}, "a/b/c/d", file, kept},
        // `*` stays within a name.
        {{"- *.txt"}, "a/b/notes.txt", file, left_out},
        {{"- *.txt"}, "notes.txt/inner", file, kept},
        {{"- /*.txt"}, "notes.txt", file, left_out},
        {{"- /*.txt"}, "a/notes.txt", file, kept},
        {{"- /a*c"}, "abc", file, left_out},
        {{"- /a*c"}, "ac", file, left_out},
        {{"- /a*c"}, "a/b/c", file, kept},
        {{"- a/*/c"}, "x/a/b/c", file, left_out},
        {{"- a/*/c"}, "a/b/d/c", file, kept},
        {{"- *"}, "any/depth/at/all", file, left_out},
        // `**` crosses folders.
        {{"- /a/**/c"}, "a/b/d/c", file, left_out},
        {{"- /a/**/c"}, "a/b/c", file, left_out},
        {{"- /a/**/c"}, "a/c", file, kept},
        {{"- /a**"}, "a/b/c", file, left_out},
        {{"- /a**"}, "b/a", file, kept},
        {{"- nv/**.bin"}, "x/nv/a/b/c.bin", file, left_out},
        {{"- nv/**.bin"}, "x/nv/a/b/c.txt", file, kept},
        {{"- /**"}, "a/b", folder, left_out},
        // `?` is one byte but "/".
        {{"- /a?c"}, "abc", file, left_out},
        {{"- /a?c"}, "a/c", file, kept},
        {{"- /a?c"}, "ac", file, kept},
        // A trailing "/": folders only, the "/" no part of the match.
        {{"- tmp/"}, "x/tmp", folder, left_out},
        {{"- tmp/"}, "x/tmp", file, kept},
        {{"- tmp/"}, "tmp/a", file, kept},
        {{"- /tmp/"}, "tmp", folder, left_out},
        {{"- /tmp/"}, "x/tmp", folder, kept},
        {{"- a/*/"}, "a/b", folder, left_out},
        {{"- a/*/"}, "a/b", file, kept},
        // The first rule that matches decides; none matching keeps the entry.
        {{"+ keep.txt", "- *.txt"}, "a/keep.txt", file, kept},
        {{"+ keep.txt", "- *.txt"}, "a/other.txt", file, left_out},
        {{"- *.txt", "+ keep.txt"}, "a/keep.txt", file, left_out},
        {{"+ *.txt", "- *"}, "notes.txt", file, kept},
        {{"+ *.txt", "- *"}, "data.bin", file, left_out},
        {{"+ *.txt", "- *"}, "sub", folder, left_out},
        {{"+ sub/", "- *"}, "sub", folder, kept},
        {{"+ sub/", "- *"}, "sub", file, left_out},
        {{"- *.bin", "- *.o"}, "a.txt", file, kept},
        {{"+ *.bin"}, "a.bin", file, kept},
        // Classes.
        {{"- [abc]x"}, "bx", file, left_out},
        {{"- [abc]x"}, "dx", file, kept},
        {{"- [!abc]x"}, "dx", file, left_out},
        {{"- [!abc]x"}, "ax", file, kept},
        {{"- [^abc]x"}, "dx", file, left_out},
        {{"- [^abc]x"}, "cx", file, kept},
        {{"- [a-c]x"}, "bx", file, left_out},
        {{"- [a-c]x"}, "dx", file, kept},
        {{"- [c-a]x"}, "bx", file, kept},
        {{"- []]x"}, "]x", file, left_out},
        {{"- [!]]x"}, "]x", file, kept},
        {{"- [!]]x"}, "ax", file, left_out},
        {{"- [a-]x"}, "-x", file, left_out},
        {{"- [!a]"}, "/", file, kept},
        {{"- /a[/]b"}, "a/b", file, kept},
        {{"- /a[!x]b"}, "a/b", file, kept},
        {{"- [ab"}, "[ab", file, left_out},
        {{"- [ab"}, "a", file, kept},
        // Escapes: the next byte as it is.
        {{"- \\*"}, "*", file, left_out},
        {{"- \\*"}, "x", file, kept},
        {{"- a\\?c"}, "a?c", file, left_out},
        {{"- a\\?c"}, "abc", file, kept},
        {{"- \\[a]"}, "[a]", file, left_out},
        {{"- \\[a]"}, "a", file, kept},
        {{"- [\\]]x"}, "]x", file, left_out},
        {{"- [a\\-z]"}, "-", file, left_out},
        {{"- [a\\-z]"}, "m", file, kept},
        {{"- a\\"}, "a\\", file, left_out},
        // Bytes: no locale, no UTF-8.
        {{"- caf\xc3\xa9"}, "d/caf\xc3\xa9", file, left_out},
        {{"- caf\xc3\xa9"}, "d/cafe", file, kept},
        {{"- ?"}, "\xff", file, left_out},
        {{"- ?"}, "\xc3\xa9", file, kept},
        {{"- ??"}, "\xc3\xa9", file, left_out},
        {{"- [\x80-\xff]"}, "\xe9", file, left_out},
        {{"- [\x80-\xff]"}, "e", file, kept},
        {{"- [!\x80-\xff]"}, "\x01", file, left_out},
        {{"- *"}, "line\nbreak", file, left_out},
        {{"- a b"}, "x/a b", file, left_out},
        {{"- A"}, "a", file, kept},
        // Nothing names the top itself.
        {{"- *"}, "", folder, kept},
        {{"- "}, "x", file, kept},
    };
    return table;
}

TEST(TreeFilter, Cases) {
    for (const filter_case& c : cases()) {
        const tree_filter filter = rules_of(c.rules);
        // With "+ sub/" before "- *", the folder "sub" meets the include first and excludes gives
        // false; as a file it passes that rule by, reaches "*" and gives true. EXPECT rather than
        // ASSERT lets the remaining rows run after a failure.
        EXPECT_EQ(filter.excludes(c.path, c.kind == folder), c.expected == left_out) << describe(c);
    }
}

TEST(TreeFilter, NoRulesKeepEverything) {
    const tree_filter none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.excludes("a", false));
    EXPECT_FALSE(none.excludes("a/b/c", true));
    // The vector type is spelled out because a bare {} could also stand for a tree_filter.
    EXPECT_TRUE(tree_filter(std::vector<filter_rule>{}).empty());
}

TEST(TreeFilter, KeepsItsRulesInOrder) {
    const tree_filter filter = rules_of({"+ *.txt", "- /nv/", "- *"});
    EXPECT_FALSE(filter.empty());
    // ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(filter.rules().size(), 3u);
    EXPECT_TRUE(filter.rules()[0].include);
    EXPECT_EQ(filter.rules()[0].pattern, "*.txt");
    EXPECT_FALSE(filter.rules()[1].include);
    // The pattern is kept as written, with both slashes, although they only steer the match.
    EXPECT_EQ(filter.rules()[1].pattern, "/nv/");
    EXPECT_EQ(filter.rules()[2].pattern, "*");
}

// Many stars against a long name that almost matches: followed position by position,
// a match that tried each split would not end in any useful time.
TEST(TreeFilter, ManyStarsAgainstALongNameEnd) {
    std::string pattern = "/";
    for (int i = 0; i < 30; ++i) pattern += "*a";
    // The 200 letters satisfy all thirty "*a" and fail only at the closing "b". There are more
    // than 10^35 ways to choose which thirty letters the stars stop at, and no time limit is set
    // here, so a matcher that tries them shows as a hang, not as a failed check.
    const tree_filter stars = rules_of({"- " + pattern + "*b"});
    const std::string name(200, 'a');
    EXPECT_FALSE(stars.excludes(name, false));
    // One more byte makes the same pattern match, so the refusal above came from the missing "b"
    // and not from giving up early.
    EXPECT_TRUE(stars.excludes(name + "b", false));
    std::string crossing;
    for (int i = 0; i < 30; ++i) crossing += "**a";
    const tree_filter double_stars = rules_of({"- " + crossing + "**b"});
    // This pattern has no leading "/", so a match may begin at the top or after the slash, and
    // both starts have to fail.
    EXPECT_FALSE(double_stars.excludes(name + "/" + name, false));
    EXPECT_TRUE(double_stars.excludes(name + "/" + name + "b", false));
}

}  // namespace
}  // namespace lumo
