// lumo-efs pull and push with --exclude and --include: matches at any depth, the order
// of the rules, anchored against unanchored patterns, folders left out and never
// walked into, left-out entries neither counted nor named, and the usage errors.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli_runner.h"
#include "efs/efs_request.h"
#include "tool_fixture.h"
#include "tree_snapshot.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using result = test::cli_result;
using names = std::set<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lays out `paths` below `root`: a path ending in "/" is a folder, any other a file
// holding its own path.
void lay_out(const fs::path& root, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const fs::path at = root / path;
        if (path.back() == '/') {
            fs::create_directories(at);
        } else {
            fs::create_directories(at.parent_path());
            test::write_local(at, std::vector<std::uint8_t>(path.begin(), path.end()));
        }
    }
}

// The paths below `root` ("/a", "/a/b.txt"), files, folders and links alike.
names paths_below(const fs::path& root) {
    names out;
    if (!fs::exists(root)) return out;
    for (const auto& [path, contents] : test::tree_snapshot(root)) out.insert(path);
    return out;
}

std::string listed(const names& paths) {
    std::string text;
    for (const std::string& path : paths) text += path + " ";
    return text;
}

class Filters : public test::tool_on_phone_folder {
protected:
    Filters() { record_requests = true; }

    // Whether any request the phone received names `phone_path` (as its path, or the
    // start of one).
    bool phone_asked_about(const std::string& phone_path) const {
        for (const auto& frame : sim->requests()) {
            const std::string text(frame.begin(), frame.end());
            if (contains(text, phone_path)) return true;
        }
        return false;
    }
    // The phone paths of the folders the phone was asked to list.
    names folders_listed() const {
        names out;
        for (const auto& frame : sim->requests()) {
            if (frame.size() < 9 || (frame[6] | frame[7] << 8) != efs_opendir) continue;
            std::string path;
            for (std::size_t i = 8; i < frame.size() && frame[i] != 0; ++i) path += static_cast<char>(frame[i]);
            out.insert(path);
        }
        return out;
    }
};

TEST_F(Filters, PullExcludeLeavesOutWhatItMatchesAtAnyDepth) {
    lay_out(phone_root, {"efs/a.txt", "efs/run.log", "efs/sub/deep/b.log", "efs/sub/deep/c.txt"});
    fs::create_symlink("a.txt", phone_root / "efs/latest.log");
    const result r = lumo({"pull", "--exclude", "*.log", "/efs", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(paths_below(work / "out"), (names{"/a.txt", "/sub", "/sub/deep", "/sub/deep/c.txt"}))
        << listed(paths_below(work / "out"));
    // Left out as if not there: not counted (the link would be a skipped one), not named.
    EXPECT_TRUE(contains(r.err, "pulled 2 files")) << r.err;
    EXPECT_TRUE(contains(r.err, "0 skipped, 0 failed")) << r.err;
    for (const char* name : {"run.log", "b.log", "latest.log"}) {
        EXPECT_FALSE(contains(r.out + r.err, name)) << r.out << r.err;
        EXPECT_FALSE(phone_asked_about(std::string("/") + name)) << name;
    }
    EXPECT_TRUE(fs::exists(phone_root / "efs/run.log")) << "a pull changes nothing on the phone";
}

// The first rule that matches decides, --exclude and --include alike, in the order given.
TEST_F(Filters, PushKeepsTheOrderOfTheRules) {
    lay_out(work / "src", {"notes.txt", "data.bin", "sub/inner.txt", "sub/inner.bin"});
    ASSERT_EQ(::mkfifo((work / "src/pipe").c_str(), 0600), 0);
    struct rule_case {
        std::vector<std::string> rules;
        names pushed;
        bool pipe_named;  // the pipe reached: skipped, named and counted
    };
    const rule_case cases[] = {
        // "sub" is left out by "*" like any other name: nothing below it is looked at.
        {{"--include", "*.txt", "--exclude", "*"}, {"/notes.txt"}, false},
        {{"--include", "*/", "--include", "*.txt", "--exclude", "*"}, {"/notes.txt", "/sub", "/sub/inner.txt"}, false},
        {{"--exclude", "*", "--include", "*.txt"}, {}, false},
        {{"--exclude=*.bin"}, {"/notes.txt", "/sub", "/sub/inner.txt"}, true},
        {{"--include", "inner.*", "--exclude", "*.bin", "--exclude", "pipe"},
         {"/notes.txt", "/sub", "/sub/inner.txt", "/sub/inner.bin"}, false},
    };
    int run = 0;
    for (const rule_case& c : cases) {
        const std::string to = "/back" + std::to_string(++run);
        SCOPED_TRACE(to);
        std::vector<std::string> args = {"push"};
        args.insert(args.end(), c.rules.begin(), c.rules.end());
        args.insert(args.end(), {"src", to});
        const result r = lumo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(paths_below(phone_root / to.substr(1)), c.pushed) << listed(paths_below(phone_root / to.substr(1)));
        const std::size_t files = c.pushed.size() - c.pushed.count("/sub");
        EXPECT_TRUE(contains(r.err, "pushed " + std::to_string(files) + (files == 1 ? " file" : " files"))) << r.err;
        EXPECT_EQ(contains(r.err, "pipe"), c.pipe_named) << r.err;
        EXPECT_TRUE(contains(r.err, c.pipe_named ? "1 skipped, 0 failed" : "0 skipped, 0 failed")) << r.err;
    }
}

TEST_F(Filters, AnchoredPatternsMatchFromTheNamedFolderOthersTheEndOfThePath) {
    // A file "cfg" at the top and a folder "cfg" below "sub".
    lay_out(phone_root, {"efs/cfg", "efs/sub/cfg/x", "efs/sub/cfg.bak"});
    const names all = {"/cfg", "/sub", "/sub/cfg", "/sub/cfg/x", "/sub/cfg.bak"};
    struct pattern_case {
        std::string pattern;
        names kept;
    };
    const pattern_case cases[] = {
        {"/cfg", {"/sub", "/sub/cfg", "/sub/cfg/x", "/sub/cfg.bak"}},
        {"cfg", {"/sub", "/sub/cfg.bak"}},
        {"/sub/cfg", {"/cfg", "/sub", "/sub/cfg.bak"}},
        {"sub/cfg*", {"/cfg", "/sub"}},
        {"cfg/", {"/cfg", "/sub", "/sub/cfg.bak"}},
        {"/cfg/", all},
        {"/*/cfg/x", {"/cfg", "/sub", "/sub/cfg", "/sub/cfg.bak"}},
        {"/*/x", all},
        {"/**/x", {"/cfg", "/sub", "/sub/cfg", "/sub/cfg.bak"}},
        {"x", {"/cfg", "/sub", "/sub/cfg", "/sub/cfg.bak"}},
    };
    int run = 0;
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const fs::path out = work / ("out" + std::to_string(++run));
        const result r = lumo({"pull", "--exclude", c.pattern, "/efs", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(paths_below(out), c.kept) << listed(paths_below(out));
    }
}

// A folder left out is not listed, so nothing below it is copied, not even what an
// include matches.
TEST_F(Filters, AFolderLeftOutIsNotWalkedInto) {
    lay_out(phone_root, {"efs/keep/a.txt", "efs/skip/inner.txt", "efs/skip/more/x.txt"});
    const result pulled = lumo({"pull", "--include", "skip/inner.txt", "--exclude", "/skip/", "/efs", "out"});
    ASSERT_EQ(pulled.status, 0) << pulled.err;
    EXPECT_EQ(paths_below(work / "out"), (names{"/keep", "/keep/a.txt"})) << listed(paths_below(work / "out"));
    EXPECT_EQ(folders_listed(), (names{"/efs", "/efs/keep"}));
    EXPECT_FALSE(phone_asked_about("/efs/skip"));
    EXPECT_FALSE(contains(pulled.out + pulled.err, "/skip")) << pulled.out << pulled.err;

    lay_out(work / "src", {"keep/a.txt", "skip/inner.txt", "skip/more/x.txt"});
    const result pushed = lumo({"push", "--include", "skip/inner.txt", "--exclude", "/skip/", "src", "/back"});
    ASSERT_EQ(pushed.status, 0) << pushed.err;
    EXPECT_EQ(paths_below(phone_root / "back"), (names{"/keep", "/keep/a.txt"}))
        << listed(paths_below(phone_root / "back"));
    EXPECT_FALSE(contains(pushed.out + pushed.err, "/skip")) << pushed.out << pushed.err;
}

TEST_F(Filters, AnEmptyPatternIsAUsageError) {
    lay_out(phone_root, {"efs/a.txt"});
    for (const std::string option : {"--exclude", "--include"}) {
        SCOPED_TRACE(option);
        const result r = lumo({"pull", option, "", "/efs", "out"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, option + ": needs a pattern")) << r.err;
        EXPECT_FALSE(fs::exists(work / "out"));
    }
    // Only the tree copies take rules.
    const result listing = lumo({"ls", "--exclude", "*", "/efs"});
    EXPECT_EQ(listing.status, 2) << listing.err;
    EXPECT_TRUE(contains(listing.err, "--exclude")) << listing.err;
}

}  // namespace
}  // namespace lumo
