// The simulator's request decoder and file system on a host folder, called directly.
#include "sim/efs_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sim/phone_simulator.h"
#include "sim/sim_test_util.h"

using namespace lumo::sim;
using namespace sim_test;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder. The service gets root_, while outside.txt lies one level above
// it in base_, so a path that escapes has something real to reach and the tests can see whether it
// was touched.
class EfsService : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/lumo-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base_ = templ;
        root_ = base_ + "/root";
        fs::create_directories(root_ + "/efs/sub");
        fs::create_directories(root_ + "/empty");
        write(root_ + "/efs/b.bin", "0123456789");
        write(root_ + "/efs/a.txt", "hello");
        write(base_ + "/outside.txt", "secret");
        // Two kinds of escape are set up: out_link is a link to a file outside, and escape_dir is
        // a directory link that can stand in the middle of a path. in_link is the counterpart that
        // stays inside.
        fs::create_symlink(base_ + "/outside.txt", root_ + "/efs/out_link");
        fs::create_symlink("a.txt", root_ + "/efs/in_link");
        fs::create_directory_symlink(base_, root_ + "/escape_dir");
    }
    // remove_all deletes symlinks without following them, so escape_dir, which points back at
    // base_, does not send it round in circles.
    void TearDown() override { fs::remove_all(base_); }

    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Joins the sub-command's header and the arguments in the order given, and returns the framed
    // reply. The offsets used in the tests count from the start of that frame.
    bytes call(efs_service& s, std::uint16_t sub, std::initializer_list<bytes> args = {}) {
        return s.handle(payload(sub, args));
    }

    std::string base_, root_;
};

// The Linux values of O_WRONLY (0x1), O_CREAT (0x40) and O_TRUNC (0x200) added together. They are
// written as a number because the request carries the phone's flags, not the host's constants.
constexpr std::uint32_t wronly_creat_trunc = 0x241;

}  // namespace

TEST_F(EfsService, RepliesEchoTheRequestHeader) {
    efs_service s(root_);
    const bytes r = call(s, efs_cmd::stat, {str0("/efs")});
    ASSERT_GE(r.size(), 9u);
    // Four bytes of framing come first: 0x7E, 0x01 and the payload length, low byte first. With
    // the end marker that makes five bytes outside the payload, hence size - 5: a stat reply of 37
    // bytes gives 32. The next four are the request's command, subsystem and sub-command 15, so
    // reply fields start at offset 8.
    EXPECT_EQ(bytes(r.begin(), r.begin() + 8), (bytes{0x7E, 0x01, static_cast<std::uint8_t>(r.size() - 5), 0x00, 0x4B, 0x3E, 0x0F, 0x00}));
    EXPECT_EQ(r.back(), 0x7E);
}

TEST_F(EfsService, PathErrors) {
    efs_service s(root_);
    struct path_case {
        std::uint16_t sub;
        bytes args;
        std::int32_t error;
    };
    using namespace efs_errno;
    // All rows share one service and one folder. The requests here that would change something are
    // all expected to fail, so later rows still find the tree as SetUp made it. A ".." in a
    // request is EINVAL even where it would stay inside, while a link leading out looks like a
    // missing file.
    const std::vector<path_case> cases = {
        {efs_cmd::stat, str0("/efs"), 0},
        {efs_cmd::stat, str0("//efs"), 0},
        {efs_cmd::stat, str0("/efs/"), 0},
        {efs_cmd::stat, str0("/efs//a.txt"), 0},
        {efs_cmd::stat, str0("/"), 0},
        {efs_cmd::stat, str0("/missing"), enoent},
        {efs_cmd::stat, str0(""), enoent},
        {efs_cmd::stat, str0("/efs/../efs"), einval},
        {efs_cmd::stat, str0("/.."), einval},
        {efs_cmd::stat, str0("/efs/out_link"), enoent},       // symlink leading out
        {efs_cmd::stat, str0("/escape_dir/outside.txt"), enoent},
        {efs_cmd::stat, str0("/efs/in_link"), 0},             // symlink staying inside
        {efs_cmd::stat, str0("/efs/a.txt/x"), enotdir},
        {efs_cmd::stat, bytes{'/', 'e', 'f', 's'}, einval},   // no terminator
        {efs_cmd::lstat, str0("/efs/out_link"), 0},           // the link itself is inside
        {efs_cmd::readlink, str0("/efs/in_link"), 0},
        {efs_cmd::readlink, str0("/efs/a.txt"), einval},      // not a link
        {efs_cmd::readlink, str0("/efs/missing"), enoent},
        {efs_cmd::chmod, cat({u16(0600), str0("/escape_dir/outside.txt")}), enoent},
        {efs_cmd::chmod, cat({u16(0600), str0("/efs/out_link")}), enoent},
        {efs_cmd::symlink, cat({str0("x"), str0("/efs")}), eexist},
        {efs_cmd::symlink, cat({str0("x"), str0("/nope/l")}), enoent},
        {efs_cmd::symlink, cat({str0(""), str0("/efs/l")}), enoent},
        {efs_cmd::mkdir, cat({u16(0), str0("/efs")}), eexist},
        {efs_cmd::mkdir, cat({u16(0), str0("/efs/a.txt/d")}), enotdir},
        {efs_cmd::mkdir, cat({u16(0), str0("/nope/d")}), enoent},
        {efs_cmd::mkdir, cat({u16(0), str0("/escape_dir/d")}), enoent},
        {efs_cmd::rmdir, str0("/efs"), enotempty},
        {efs_cmd::rmdir, str0("/efs/a.txt"), enotdir},
        {efs_cmd::rmdir, str0("/"), ebusy},
        {efs_cmd::unlink, str0("/efs/sub"), eisdir},
        {efs_cmd::unlink, str0("/efs/missing"), enoent},
        {efs_cmd::unlink, str0("/escape_dir/outside.txt"), enoent},
        {efs_cmd::statfs, str0("/missing/"), enoent},
        {efs_cmd::opendir, str0("/efs/a.txt"), enotdir},
        {efs_cmd::opendir, str0("/missing"), enoent},
        {efs_cmd::close, u32(99), ebadf},
        {efs_cmd::closedir, u32(99), ebadf},
        {efs_cmd::fstat, u32(99), ebadf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sub " + std::to_string(c.sub) + " " + std::string(c.args.begin(), c.args.end()));
        const bytes r = s.handle(cat({payload(c.sub), c.args}));
        // An opendir reply has the handle at 8 and the error after it; the other sub-commands in
        // the table start with the error.
        const std::size_t error_offset = c.sub == efs_cmd::opendir ? 12 : 8;
        EXPECT_EQ(err_at(r, error_offset), c.error);
    }
    // The unlink through escape_dir and the rmdir of "/" are the rows that could do lasting
    // damage, so their targets are checked on the host too.
    EXPECT_TRUE(fs::exists(base_ + "/outside.txt"));
    EXPECT_TRUE(fs::exists(root_));
}

TEST_F(EfsService, LinksAreFollowedWithThePhonesMeaningAndNeverLeaveTheFolder) {
    efs_service s(root_);
    fs::create_symlink("/efs/a.txt", root_ + "/efs/absolute");  // a phone path
    fs::create_symlink("../../../..", root_ + "/efs/up");       // ".." stops at "/"
    fs::create_symlink("loop_b", root_ + "/efs/loop_a");
    fs::create_symlink("loop_a", root_ + "/efs/loop_b");
    // The link's "/" is the served folder, so this reaches a.txt, whose "hello" gives the size 5.
    EXPECT_EQ(at32(call(s, efs_cmd::stat, {str0("/efs/absolute")}), 16), 5u);
    // Four steps up from /efs end at the phone's "/", so each "/efs/up" is the root again and the
    // path comes down to /efs/b.bin with its 10 bytes.
    EXPECT_EQ(at32(call(s, efs_cmd::stat, {str0("/efs/up/efs/up/efs/b.bin")}), 16), 10u);
    EXPECT_EQ(err_at(call(s, efs_cmd::stat, {str0("/efs/loop_a")}), 8), efs_errno::eloop);
    EXPECT_EQ(err_at(call(s, efs_cmd::lstat, {str0("/efs/loop_a")}), 8), 0) << "the link itself is there";

    // chmod goes through the link to what it names inside the folder.
    EXPECT_EQ(err_at(call(s, efs_cmd::chmod, {u16(0604), str0("/efs/absolute")}), 8), 0);
    EXPECT_EQ(fs::status(root_ + "/efs/a.txt").permissions() & fs::perms::all, fs::perms(0604));

    // A link is made with its text as it is, and read back the same.
    EXPECT_EQ(err_at(call(s, efs_cmd::symlink, {str0("/efs/../../x"), str0("/efs/made")}), 8), 0);
    // The rule against ".." holds for paths in requests, not for the text stored in a link.
    EXPECT_EQ(fs::read_symlink(root_ + "/efs/made"), "/efs/../../x");
    EXPECT_EQ(text_at(call(s, efs_cmd::readlink, {str0("/efs/made")}), 12), "/efs/../../x");
    // Opening it to write makes its target inside the folder, never outside it.
    const bytes opened = call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0644), str0("/efs/made")});
    // From /efs the first ".." leads to "/" and the second stays there, so the target is /x in the
    // folder. Simply joining the text to root_ would give base_/x, the file that must not appear
    // below.
    EXPECT_EQ(err_at(opened, 12), 0);
    EXPECT_TRUE(fs::exists(root_ + "/x"));
    EXPECT_FALSE(fs::exists(base_ + "/x"));
}

// Covers two ways of lacking the link requests: not knowing the command at all, answered with a
// bad command, and knowing it but refusing with EINVAL in an ordinary reply.
TEST_F(EfsService, APhoneWithoutTheRequestsOfLinksAnswersAsOlderPhonesDo) {
    efs_service s(root_);
    service_quirks quirks;
    quirks.link_requests = link_request_support::unknown;
    s.set_quirks(quirks);
    // symlink and chmod get a lone path here, which is not their argument layout. The answer has
    // to be the same bad command, so it must not depend on the arguments.
    for (std::uint16_t sub : {efs_cmd::lstat, efs_cmd::readlink, efs_cmd::symlink, efs_cmd::chmod}) {
        const bytes r = call(s, sub, {str0("/efs/in_link")});
        ASSERT_GE(r.size(), 5u);
        EXPECT_EQ(r[4], 0x13) << "bad command for " << sub;
    }
    quirks.link_requests = link_request_support::invalid;
    s.set_quirks(quirks);
    EXPECT_EQ(err_at(call(s, efs_cmd::lstat, {str0("/efs")}), 8), efs_errno::einval);
    EXPECT_EQ(err_at(call(s, efs_cmd::stat, {str0("/efs")}), 8), 0) << "the others are served";
    EXPECT_TRUE(fs::is_symlink(root_ + "/efs/in_link"));
}

TEST_F(EfsService, OpenFlagsAndErrors) {
    efs_service s(root_);
    using namespace efs_errno;
    EXPECT_EQ(err_at(call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/missing")}), 12), enoent);
    // The host's own open() would accept a directory for reading, so EISDIR has to hold for flags
    // 0 as well as for writing.
    EXPECT_EQ(err_at(call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/sub")}), 12), eisdir);
    EXPECT_EQ(err_at(call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/efs/sub")}), 12), eisdir);
    EXPECT_EQ(err_at(call(s, efs_cmd::open, {u32(0xC1), u32(0666), str0("/efs/a.txt")}), 12), eexist);  // O_CREAT|O_EXCL
    EXPECT_EQ(err_at(call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/escape_dir/x")}), 12), enoent);
    const bytes refused = call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/missing")});
    // An open reply has the descriptor at 8 and the error at 12. After a failure the descriptor is
    // -1, so it cannot be taken for a usable one.
    EXPECT_EQ(err_at(refused, 8), -1);

    // Created files take the mode's permission bits.
    const bytes r = call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0640), str0("/efs/new.bin")});
    ASSERT_EQ(err_at(r, 12), 0);
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/efs/new.bin").c_str(), &st), 0);
    // 0640 loses nothing under the common umask 022, whereas 0666 would shrink to 0644, so this
    // value does not depend on that mask.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::uint32_t fd = at32(r, 8);
    // Writing is allowed, reading a write-only fd is refused by the host.
    EXPECT_EQ(err_at(call(s, efs_cmd::write, {u32(fd), u32(0), bytes{1, 2, 3}}), 20), 0);
    EXPECT_EQ(err_at(call(s, efs_cmd::read, {u32(fd), u32(16), u32(0)}), 20), ebadf);
    EXPECT_EQ(err_at(call(s, efs_cmd::close, {u32(fd)}), 8), 0);
    // The first close gave up the descriptor, so the second finds nothing to close.
    EXPECT_EQ(err_at(call(s, efs_cmd::close, {u32(fd)}), 8), ebadf);

    // A read-only fd refuses writes.
    const std::uint32_t ro = at32(call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/a.txt")}), 8);
    EXPECT_EQ(err_at(call(s, efs_cmd::write, {u32(ro), u32(0), bytes{1}}), 20), ebadf);
    // Just the read-only descriptor is left: the first file was closed, and the refused opens must
    // not have kept anything.
    EXPECT_EQ(s.open_files(), 1u);
}

TEST_F(EfsService, ReadWriteStatRoundTrip) {
    efs_service s(root_);
    const bytes r = call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0644), str0("/efs/data.bin")});
    ASSERT_EQ(err_at(r, 12), 0);
    const std::uint32_t fd = at32(r, 8);
    // Includes 0x7E, the byte that also ends a frame, to show that file data comes back unescaped
    // and is not taken for the end of the reply.
    const bytes data = {0x7E, 0x01, 0x7D, 0x00, 0xFF, 0x7E};
    // Writing at offset 4 of an empty file leaves a gap of four zero bytes, so the file is 4 + 6 =
    // 10 bytes long.
    const bytes w = call(s, efs_cmd::write, {u32(fd), u32(4), data});
    EXPECT_EQ(at32(w, 8), fd);
    EXPECT_EQ(at32(w, 12), 4u);
    EXPECT_EQ(at32(w, 16), data.size());
    EXPECT_EQ(err_at(w, 20), 0);
    // Four bytes of framing, four of header, 16 for descriptor, offset, count and error, and the
    // end marker.
    EXPECT_EQ(w.size(), 25u);
    const bytes f = call(s, efs_cmd::fstat, {u32(fd)});
    EXPECT_EQ(err_at(f, 8), 0);
    EXPECT_EQ(at32(f, 16), 10u);
    EXPECT_EQ(at32(f, 12) & S_IFMT, static_cast<std::uint32_t>(S_IFREG));
    call(s, efs_cmd::close, {u32(fd)});

    const std::uint32_t rfd = at32(call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/data.bin")}), 8);
    const bytes rd = call(s, efs_cmd::read, {u32(rfd), u32(1024), u32(2)});
    EXPECT_EQ(at32(rd, 8), rfd);
    EXPECT_EQ(at32(rd, 12), 2u);
    // From offset 2 there are 10 - 2 = 8 bytes left, however many were asked for. The first two
    // still belong to the gap, so the written data starts at 24 + 2 = 26 in the reply.
    EXPECT_EQ(at32(rd, 16), 8u);
    EXPECT_EQ(err_at(rd, 20), 0);
    ASSERT_EQ(rd.size(), 24u + 8 + 1);
    EXPECT_EQ(bytes(rd.begin() + 26, rd.begin() + 32), data);
    // The end of a file is told by a count of 0 with no error, so a reader has to stop on the
    // count.
    const bytes eof = call(s, efs_cmd::read, {u32(rfd), u32(1024), u32(10)});
    EXPECT_EQ(at32(eof, 16), 0u);
    EXPECT_EQ(err_at(eof, 20), 0);

    struct stat st;
    ASSERT_EQ(::stat((root_ + "/efs/data.bin").c_str(), &st), 0);
    const bytes sr = call(s, efs_cmd::stat, {str0("/efs/data.bin")});
    EXPECT_EQ(err_at(sr, 8), 0);
    // Compared with what the host reports for the same file, so mode and times have to be passed
    // on unchanged in their 32-bit fields.
    EXPECT_EQ(at32(sr, 12), static_cast<std::uint32_t>(st.st_mode));
    EXPECT_EQ(at32(sr, 16), 10u);
    EXPECT_EQ(at32(sr, 20), 1u);
    EXPECT_EQ(at32(sr, 24), static_cast<std::uint32_t>(st.st_atime));
    EXPECT_EQ(at32(sr, 28), static_cast<std::uint32_t>(st.st_mtime));
    EXPECT_EQ(at32(sr, 32), static_cast<std::uint32_t>(st.st_ctime));
    EXPECT_EQ(sr.size(), 37u);
    const bytes dir = call(s, efs_cmd::stat, {str0("/efs")});
    EXPECT_TRUE(S_ISDIR(at32(dir, 12)));
    // in_link leads to a regular file, so a link type in the mode shows that lstat did not follow
    // it.
    const bytes link = call(s, efs_cmd::lstat, {str0("/efs/in_link")});
    EXPECT_TRUE(S_ISLNK(at32(link, 12)));
}

TEST_F(EfsService, DirectoryListingIsSortedAndEnds) {
    efs_service s(root_);
    const bytes o = call(s, efs_cmd::opendir, {str0("//efs/")});
    ASSERT_EQ(err_at(o, 12), 0);
    const std::uint32_t h = at32(o, 8);
    EXPECT_NE(h, 0u);
    struct expected_entry {
        const char* name;
        std::uint32_t type;
    };
    // The type codes are 0 for a file, 1 for a directory and 2 for a link. out_link is listed
    // although its target is out of reach, because listing does not follow it.
    const std::vector<expected_entry> expected = {
        {"a.txt", 0}, {"b.bin", 0}, {"in_link", 2}, {"out_link", 2}, {"sub", 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Entries are numbered from 1, and the reply repeats the number it was asked for.
        const bytes r = call(s, efs_cmd::readdir, {u32(h), u32(static_cast<std::uint32_t>(i + 1))});
        EXPECT_EQ(at32(r, 8), h);
        EXPECT_EQ(at32(r, 12), i + 1);
        EXPECT_EQ(err_at(r, 16), 0);
        EXPECT_EQ(at32(r, 20), expected[i].type) << expected[i].name;
        EXPECT_EQ(text_at(r, 44), expected[i].name);
        EXPECT_EQ(r[r.size() - 2], 0);  // terminator before the end marker
    }
    // Asking for entry 1 after the whole list has been read shows that entries are found by number
    // and not by a position that moves on.
    const bytes a = call(s, efs_cmd::readdir, {u32(h), u32(1)});
    EXPECT_EQ(at32(a, 28), 5u);  // size of a.txt
    EXPECT_TRUE(S_ISREG(at32(a, 24)));
    // Entry 6 is one past the five that exist. The end is an empty name without an error, so the
    // reply is just the 44 fixed bytes, the name's terminator and the end marker.
    const bytes end = call(s, efs_cmd::readdir, {u32(h), u32(6)});
    EXPECT_EQ(err_at(end, 16), 0);
    EXPECT_EQ(text_at(end, 44), "");
    EXPECT_EQ(end.size(), 44u + 1 + 1);
    EXPECT_EQ(err_at(call(s, efs_cmd::readdir, {u32(h + 100), u32(1)}), 16), efs_errno::ebadf);
    EXPECT_EQ(err_at(call(s, efs_cmd::closedir, {u32(h)}), 8), 0);
    EXPECT_EQ(err_at(call(s, efs_cmd::closedir, {u32(h)}), 8), efs_errno::ebadf);

    const std::uint32_t eh = at32(call(s, efs_cmd::opendir, {str0("/empty")}), 8);
    // The very first entry is already the end, so "." and ".." are not listed.
    EXPECT_EQ(text_at(call(s, efs_cmd::readdir, {u32(eh), u32(1)}), 44), "");
}

TEST_F(EfsService, MkdirRmdirUnlink) {
    efs_service s(root_);
    // A trailing slash is accepted for a directory that does not exist yet.
    EXPECT_EQ(err_at(call(s, efs_cmd::mkdir, {u16(0), str0("/efs/new_dir/")}), 8), 0);
    EXPECT_TRUE(fs::is_directory(root_ + "/efs/new_dir"));
    EXPECT_EQ(err_at(call(s, efs_cmd::rmdir, {str0("/efs/new_dir")}), 8), 0);
    EXPECT_FALSE(fs::exists(root_ + "/efs/new_dir"));
    EXPECT_EQ(err_at(call(s, efs_cmd::unlink, {str0("//efs//a.txt")}), 8), 0);
    EXPECT_FALSE(fs::exists(root_ + "/efs/a.txt"));
    EXPECT_EQ(err_at(call(s, efs_cmd::unlink, {str0("/efs/out_link")}), 8), 0);  // removes the link only
    EXPECT_TRUE(fs::exists(base_ + "/outside.txt"));
}

TEST_F(EfsService, RenameFollowsPosixInsideTheFolder) {
    efs_service s(root_);
    // Returns the error of one rename. The calls below build on each other: a.txt moves into sub
    // and then over b.bin, which is why b.bin holds "hello" afterwards and serves as the source of
    // later attempts.
    auto rename = [&](const std::string& from, const std::string& to) {
        return err_at(call(s, efs_cmd::rename, {str0(from), str0(to)}), 8);
    };
    EXPECT_EQ(rename("/efs/a.txt", "/efs/sub/moved.txt"), 0);
    EXPECT_TRUE(fs::exists(root_ + "/efs/sub/moved.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/efs/a.txt"));
    EXPECT_EQ(rename("/efs/sub/moved.txt", "/efs/b.bin"), 0) << "replaces an existing file";
    std::ifstream replaced(root_ + "/efs/b.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "hello");

    EXPECT_EQ(rename("/efs/absent", "/efs/x"), efs_errno::enoent);
    EXPECT_EQ(rename("/efs/b.bin", "/no/such/dir/x"), efs_errno::enoent);
    // The root is refused on either side, as the source and as the target.
    EXPECT_EQ(rename("/", "/x"), efs_errno::ebusy);
    EXPECT_EQ(rename("/efs/b.bin", "/"), efs_errno::ebusy);
    EXPECT_EQ(rename("/efs/b.bin", "/../escaped"), efs_errno::einval);
    EXPECT_EQ(rename("/efs/b.bin", "/escape_dir/escaped"), efs_errno::enoent) << "never out of the folder";
    EXPECT_EQ(rename("/efs/sub", "/efs/b.bin"), efs_errno::enotdir) << "a directory over a file";
    EXPECT_FALSE(fs::exists(base_ + "/escaped"));
    EXPECT_EQ(rename("/efs/out_link", "/efs/link_renamed"), 0) << "a link is renamed, not followed";
    EXPECT_TRUE(fs::is_symlink(root_ + "/efs/link_renamed"));
    EXPECT_TRUE(fs::exists(base_ + "/outside.txt"));

    // Only one path, or the second without its terminator: refused, nothing renamed.
    EXPECT_EQ(err_at(call(s, efs_cmd::rename, {str0("/efs/b.bin")}), 8), efs_errno::einval);
    EXPECT_EQ(err_at(call(s, efs_cmd::rename, {str0("/efs/b.bin"), bytes{'/', 'z'}}), 8), efs_errno::einval);
    EXPECT_TRUE(fs::exists(root_ + "/efs/b.bin"));

    service_quirks quirks;
    // Stands for a phone that will not replace a file. The refused source has to stay where it
    // was, and the last rename shows that a free name still works.
    quirks.rename_keeps_existing = true;
    s.set_quirks(quirks);
    EXPECT_EQ(rename("/efs/link_renamed", "/efs/b.bin"), efs_errno::eexist);
    EXPECT_TRUE(fs::is_symlink(root_ + "/efs/link_renamed"));
    EXPECT_EQ(rename("/efs/link_renamed", "/efs/fresh"), 0);
}

TEST_F(EfsService, StatfsAndCapacity) {
    {
        efs_service s(root_);
        const bytes r = call(s, efs_cmd::statfs, {str0("/")});
        EXPECT_EQ(err_at(r, 8), 0);
        EXPECT_EQ(at32(r, 24), 512u);
        EXPECT_EQ(at32(r, 28), 65536u);
        // The 5 and the 10 bytes each round up to a full 512-byte block, while links and
        // directories take nothing from this count.
        EXPECT_EQ(at32(r, 32), 65536u - 2);  // a.txt and b.bin, one block each
        EXPECT_EQ(r.size(), 12u + 40 + 1);
    }
    fs_options small;
    // Here the available count is set by hand, and the reply gives that 3 as it is, not the 4 - 2
    // = 2 that the files would leave. The limit on writing comes from the total, 4 * 1024 bytes.
    small.block_size = 1024;
    small.total_blocks = 4;
    small.avail_blocks = 3;
    efs_service s(root_, small);
    const bytes r = call(s, efs_cmd::statfs, {str0("/efs/")});
    EXPECT_EQ(at32(r, 24), 1024u);
    EXPECT_EQ(at32(r, 28), 4u);
    EXPECT_EQ(at32(r, 32), 3u);
    EXPECT_EQ(at32(r, 36), 4u) << "free: available plus the reserved blocks, at most the total";
    // Capacity 4 KiB, two blocks used: two more fit, a third does not.
    const std::uint32_t fd = at32(call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0644), str0("/big")}), 8);
    const bytes chunk(1024, 0x7E);
    EXPECT_EQ(err_at(call(s, efs_cmd::write, {u32(fd), u32(0), chunk}), 20), 0);
    EXPECT_EQ(err_at(call(s, efs_cmd::write, {u32(fd), u32(1024), chunk}), 20), 0);
    // All four blocks are taken by now, so this passes only if the check looks at how much the
    // file grows and not at how much is written.
    EXPECT_EQ(err_at(call(s, efs_cmd::write, {u32(fd), u32(0), chunk}), 20), 0);  // overwrite: no growth
    const bytes full = call(s, efs_cmd::write, {u32(fd), u32(2048), chunk});
    EXPECT_EQ(err_at(full, 20), efs_errno::enospc);
    // A write that does not fit stores nothing, rather than the part that would.
    EXPECT_EQ(at32(full, 16), 0u);
}

// A sync request with a new number starts a sync, and the same number again asks how it is going.
// The two replies differ in layout: the start has its error at 8 and the number at 12, the poll
// has the number at 8, a done flag at 10 and its error at 11.
TEST_F(EfsService, SyncSequence) {
    efs_service s(root_);
    const bytes first = call(s, efs_cmd::sync, {u16(7), str0("/efs/a.txt")});
    EXPECT_EQ(err_at(first, 8), 0);
    const bytes again = call(s, efs_cmd::sync, {u16(7), str0("/efs/a.txt")});
    EXPECT_EQ(at16(again, 8), 7);
    EXPECT_EQ(again[10], 1);
    EXPECT_EQ(err_at(again, 11), 0);
    const bytes next = call(s, efs_cmd::sync, {u16(8), str0("/efs/a.txt")});
    EXPECT_EQ(err_at(next, 8), 0);
    EXPECT_EQ(at16(next, 12), 8);
}

TEST_F(EfsService, QuirksOfAMisbehavingPhone) {
    efs_service s(root_);
    // Opened before any quirk is set and used under several of them, so changing the quirks must
    // leave open descriptors alone.
    const std::uint32_t fd = at32(call(s, efs_cmd::open, {u32(0), u32(0), str0("/efs/b.bin")}), 8);  // 10 bytes
    auto read_count = [&](std::uint32_t offset) {
        return at32(call(s, efs_cmd::read, {u32(fd), u32(1024), u32(offset)}), 16);
    };

    service_quirks quirks;
    quirks.read_limit = 4;
    s.set_quirks(quirks);
    // At offset 0 the limit of 4 decides; at offset 8 the 2 bytes left in the file do.
    EXPECT_EQ(read_count(0), 4u);
    EXPECT_EQ(read_count(8), 2u);

    // Resetting to the defaults each time keeps one quirk from hiding the effect of another.
    quirks = {};
    quirks.endless_reads = true;
    s.set_quirks(quirks);
    const bytes past_the_end = call(s, efs_cmd::read, {u32(fd), u32(1024), u32(4000)});
    // Offset 4000 is far beyond the 10 bytes, yet the reply is full, so a client that waits for a
    // count of 0 would never finish.
    EXPECT_EQ(at32(past_the_end, 16), 1024u);
    EXPECT_EQ(past_the_end.size(), 24u + 1024 + 1);

    quirks = {};
    quirks.write_limit = 3;
    s.set_quirks(quirks);
    const std::uint32_t out = at32(call(s, efs_cmd::open, {u32(wronly_creat_trunc), u32(0644), str0("/w")}), 8);
    const bytes wrote = call(s, efs_cmd::write, {u32(out), u32(0), bytes{1, 2, 3, 4, 5}});
    // Three of five bytes are taken and the error is still 0: a short write shows in the count
    // alone.
    EXPECT_EQ(at32(wrote, 16), 3u);
    EXPECT_EQ(err_at(wrote, 20), 0);
    // A limit of 0 means that nothing is accepted, not that there is no limit. The file therefore
    // stays at the 3 bytes it had.
    quirks.write_limit = 0;
    s.set_quirks(quirks);
    EXPECT_EQ(at32(call(s, efs_cmd::write, {u32(out), u32(3), bytes{4, 5}}), 16), 0u);
    EXPECT_EQ(fs::file_size(root_ + "/w"), 3u);

    quirks = {};
    quirks.endless_directories = true;
    s.set_quirks(quirks);
    const std::uint32_t dir = at32(call(s, efs_cmd::opendir, {str0("/empty")}), 8);
    // 70000 does not fit in 16 bits, so the name also shows that the entry number is not cut short
    // on the way.
    const bytes invented = call(s, efs_cmd::readdir, {u32(dir), u32(70000)});
    EXPECT_EQ(text_at(invented, 44), "endless-70000");
    EXPECT_EQ(at32(invented, 20), 0u) << "a file";

    quirks = {};
    quirks.sync_polls_pending = 2;
    s.set_quirks(quirks);
    std::vector<int> done;
    call(s, efs_cmd::sync, {u16(9), str0("/efs/a.txt")});
    // The request before the loop starts the sync and the loop polls it. Two polls answer 0 as the
    // quirk says, the third reports it done, and further polls keep saying so.
    for (int poll = 0; poll < 4; ++poll) done.push_back(call(s, efs_cmd::sync, {u16(9), str0("/efs/a.txt")})[10]);
    EXPECT_EQ(done, (std::vector<int>{0, 0, 1, 1}));
    call(s, efs_cmd::sync, {u16(10), str0("/efs/a.txt")});  // a new sync counts again
    EXPECT_EQ(call(s, efs_cmd::sync, {u16(10), str0("/efs/a.txt")})[10], 0);
}

TEST_F(EfsService, HelloQueryAndUnknownCommands) {
    efs_service s(root_);
    EXPECT_EQ(call(s, efs_cmd::hello, {bytes{0xFF}}).size(), 8u + 40 + 1);
    const bytes q = call(s, efs_cmd::query);
    EXPECT_EQ(q.size(), 8u + 24 + 1);
    EXPECT_GT(at32(q, 8), 0u);
    // Unknown sub-command and unknown command: DIAG "bad command" with the request.
    const bytes unknown = call(s, 77, {u32(1)});
    EXPECT_EQ(unknown[4], 0x13);
    // Skips the four framing bytes and the 0x13 in front and the end marker behind; what remains
    // has to be the request, byte for byte.
    EXPECT_EQ(bytes(unknown.begin() + 5, unknown.end() - 1), payload(77, {u32(1)}));
    EXPECT_EQ(s.handle(bytes{0x99, 0x01})[4], 0x13);
    // An empty request has no command byte to look at and must still get an answer.
    EXPECT_EQ(s.handle(bytes{})[4], 0x13);
    // The handshake's framing switch echoes the request with a status 0.
    EXPECT_EQ(s.handle_payload(bytes{0x4B, 0x12, 0x18, 0x02, 0x01}), (bytes{0x4B, 0x12, 0x18, 0x02, 0x01, 0x00}));
}

TEST_F(EfsService, ForcedErrorsSkipTheOperation) {
    efs_service s(root_);
    // The second argument is the error to answer with in place of doing the work, so the file has
    // to be there afterwards.
    const bytes r = s.handle(payload(efs_cmd::unlink, {str0("/efs/a.txt")}), efs_errno::enospc);
    EXPECT_EQ(err_at(r, 8), efs_errno::enospc);
    EXPECT_TRUE(fs::exists(root_ + "/efs/a.txt"));
    // The forced error goes where the sub-command normally has its own, which for open is offset
    // 12.
    EXPECT_EQ(err_at(s.handle(payload(efs_cmd::open, {u32(0), u32(0), str0("/efs/a.txt")}), 5), 12), 5);
    EXPECT_EQ(s.open_files(), 0u);
}

// Every request with an error field, once with an error forced on it and once cut
// short: the reply carries that error (EINVAL when cut short) and neither the folder
// nor the open handles change.
TEST_F(EfsService, ForcedErrorsAndCutShortRequestsAreNotCarriedOut) {
    efs_service s(root_);
    // Opened for reading and writing, so the read and write cases below are stopped by the forced
    // error or the cut and not by the descriptor's mode.
    const std::uint32_t fd = at32(call(s, efs_cmd::open, {u32(2), u32(0), str0("/efs/b.bin")}), 8);  // O_RDWR
    const std::uint32_t dir = at32(call(s, efs_cmd::opendir, {str0("/efs")}), 8);
    ASSERT_EQ(s.open_files(), 1u);
    ASSERT_EQ(s.open_dirs(), 1u);
    // Lists each path with the size of regular files. Sorting is needed because the host gives
    // entries in no fixed order, and the iterator does not enter escape_dir because it does not
    // follow directory links by default.
    auto folder = [&] {
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            entries.push_back(e.path().string() + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : ""));
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = folder();

    struct refused_case {
        std::uint16_t sub;
        bytes args;
        std::size_t error_at;
        std::size_t kept_when_cut;  // argument bytes left in the cut-short request
    };
    // Each cut takes away something the request cannot do without. For open, 4 + 4 + 13 = 21 bytes
    // are cut to 20, which drops the path's terminator. For write the cut goes into the offset,
    // since fewer data bytes would still be a valid request. Writing at offset 10 would lengthen
    // b.bin, so the listing would show it.
    const std::vector<refused_case> cases = {
        {efs_cmd::open, cat({u32(wronly_creat_trunc), u32(0644), str0("/efs/new.bin")}), 12, 20},
        {efs_cmd::close, u32(fd), 8, 3},
        {efs_cmd::read, cat({u32(fd), u32(16), u32(0)}), 20, 11},
        {efs_cmd::write, cat({u32(fd), u32(10), bytes{1, 2, 3}}), 20, 7},
        {efs_cmd::unlink, str0("/efs/a.txt"), 8, 10},
        {efs_cmd::mkdir, cat({u16(0755), str0("/efs/made")}), 8, 11},
        {efs_cmd::rmdir, str0("/empty"), 8, 6},
        {efs_cmd::opendir, str0("/efs/sub"), 12, 8},
        {efs_cmd::readdir, cat({u32(dir), u32(1)}), 16, 7},
        {efs_cmd::closedir, u32(dir), 8, 3},
        {efs_cmd::stat, str0("/efs/a.txt"), 8, 10},
        {efs_cmd::lstat, str0("/efs/a.txt"), 8, 10},
        {efs_cmd::fstat, u32(fd), 8, 3},
        {efs_cmd::statfs, str0("/"), 8, 1},
        {efs_cmd::sync, cat({u16(3), str0("/efs/a.txt")}), 8, 1},  // the same number again would be a poll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sub " + std::to_string(c.sub));
        // Guards the table itself: a row that cut nothing would send a complete request and carry
        // it out.
        ASSERT_LT(c.kept_when_cut, c.args.size());
        const bytes forced = s.handle(cat({payload(c.sub), c.args}), efs_errno::eacces);
        EXPECT_EQ(err_at(forced, c.error_at), efs_errno::eacces);
        const bytes cut(c.args.begin(), c.args.begin() + static_cast<std::ptrdiff_t>(c.kept_when_cut));
        EXPECT_EQ(err_at(s.handle(cat({payload(c.sub), cut})), c.error_at), efs_errno::einval);
        // Checked after each row, so a close or closedir that was carried out after all is
        // reported at its own case.
        EXPECT_EQ(s.open_files(), 1u);
        EXPECT_EQ(s.open_dirs(), 1u);
    }
    EXPECT_EQ(folder(), before);

    // Hello and query have no error field: a forced error leaves their replies alone.
    for (const std::uint16_t sub : {efs_cmd::hello, efs_cmd::query}) {
        EXPECT_EQ(s.handle(payload(sub), efs_errno::eacces), s.handle(payload(sub))) << "sub " << sub;
    }
}

TEST_F(EfsService, TruncatedRequestsAreRefusedSafely) {
    // Every sub-command with every prefix of a plausible argument block: no crash, no
    // read past the payload (the sanitizer build checks), never a reply without header.
    efs_service s(root_);
    const std::vector<std::uint16_t> subs = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 48, 200};
    // The path has no terminator on purpose, so even the full block never holds a complete path.
    const bytes args = cat({u32(1), u32(2), u32(3), {'/', 'e', 'f', 's'}});
    for (auto sub : subs) {
        // From no argument bytes up to all 16, which makes 17 requests for each sub-command.
        for (std::size_t n = 0; n <= args.size(); ++n) {
            const bytes p = cat({payload(sub), bytes(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n))});
            // Exactly sized heap copy so that any overread is caught.
            std::vector<std::uint8_t> exact(p);
            const bytes r = s.handle(exact);
            // Four framing bytes, at least one byte of payload and the end marker.
            ASSERT_GE(r.size(), 6u);
            EXPECT_EQ(r[0], 0x7E);
            EXPECT_EQ(r[1], 0x01);
        }
    }
    const bytes header = payload(efs_cmd::open);
    // Requests shorter than the four-byte header, down to an empty one. The replies are not looked
    // at; it is enough that each call returns.
    for (std::size_t n = 0; n < 4; ++n) s.handle(bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(n)));
    s.close_all();
}

TEST(SampleTree, IsRealisticAndDeterministic) {
    // Two trees are made so that their contents can be compared. Both have to be removed at the
    // end, as nothing else here does it.
    const std::string a = make_sample_tree();
    const std::string b = make_sample_tree();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (const char* dir : {"/efs/factory/calibration/rf/tx", "/nv/item_files/modem/mmode", "/efs_public/fs_scrub/1",
                            "/efs/private_keys", "/efs/safe_mode", "/efs/empty_dir"}) {
        EXPECT_TRUE(fs::is_directory(a + dir)) << dir;
    }
    EXPECT_EQ(fs::file_size(a + "/efs/data/empty.dat"), 0u);
    EXPECT_EQ(fs::file_size(a + "/efs/data/logs/2024/01/modem.log"), 300u * 1024);
    // Counts the entries by walking to the default-constructed iterator, which stands for the end
    // of any directory.
    EXPECT_GE(std::distance(fs::directory_iterator(a + "/efs_public/fs_scrub/1"), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_symlink(a + "/efs/data_link"));
    // Same contents in both trees, and the pattern holds the bytes that need care.
    std::ifstream fa(a + "/efs/data/large_64k.bin", std::ios::binary), fb(b + "/efs/data/large_64k.bin", std::ios::binary);
    const std::string ca((std::istreambuf_iterator<char>(fa)), {}), cb((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_EQ(ca, cb);
    // 0x7E is the frame marker and 0x7D the escape byte of HDLC-style framing, so a transfer of
    // this file exercises both.
    EXPECT_NE(ca.find('\x7E'), std::string::npos);
    EXPECT_NE(ca.find('\x7D'), std::string::npos);
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST(SampleTree, SimulatorRemovesTheTreeItMade) {
    // Declared outside the block because the path is needed after the simulator is gone; leaving
    // the block runs its destructor.
    std::string root;
    {
        phone_simulator sim;
        root = sim.root();
        ASSERT_FALSE(root.empty());
        EXPECT_TRUE(fs::is_directory(root + "/efs"));
    }
    EXPECT_FALSE(fs::exists(root));
}
