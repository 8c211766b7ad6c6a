// lumo-efs mount end to end: a real mount of the simulated phone, used with the tools
// people use on folders (cp, rsync, diff, mv, rm, mkdir, df, cat). Skipped, with the
// reason, on a machine without /dev/fuse or where mounting is not permitted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "folder_names.h"
#include "mounted_fixture.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Mounted;
using test::pattern;
using test::program_result;
using test::said;

TEST_F(Mounted, CopiesTreesInAndOutAndDiffFindsThemEqual) {
    const fs::path tree = make_local_tree("tree");
    fs::create_directories(phone->phone("efs"));

    const program_result in = run({"cp", "-r", tree.string(), phone->mounted("efs").string()});
    ASSERT_EQ(in.status, 0) << said(in);
    expect_same_trees(tree, phone->phone("efs/tree"));    // what the phone holds
    expect_same_trees(tree, phone->mounted("efs/tree"));  // what the mount reads back

    const program_result out = run({"cp", "-r", phone->mounted("efs/tree").string(), (phone->local() / "back").string()});
    ASSERT_EQ(out.status, 0) << said(out);
    expect_same_trees(tree, phone->local() / "back");
}

TEST_F(Mounted, RsyncRoundTrip) {
    const fs::path tree = make_local_tree("tree");
    const program_result in =
        run({"rsync", "-a", "--no-times", tree.string() + "/", phone->mounted("synced").string() + "/"});
    ASSERT_EQ(in.status, 0) << said(in);
    expect_same_trees(tree, phone->phone("synced"));

    const program_result out =
        run({"rsync", "-a", "--no-times", phone->mounted("synced").string() + "/", (phone->local() / "back").string() + "/"});
    ASSERT_EQ(out.status, 0) << said(out);
    expect_same_trees(tree, phone->local() / "back");

    // A second run with -c finds nothing to send, though the phone could not keep the
    // local files' times (here a year old).
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 8760h);
    const program_result again = run({"rsync", "-a", "--no-times", "-c", "--itemize-changes", tree.string() + "/",
                                      phone->mounted("synced").string() + "/"});
    ASSERT_EQ(again.status, 0) << said(again);
    EXPECT_EQ(again.out.find(">f"), std::string::npos) << again.out;
}

TEST_F(Mounted, MoveRemoveAndMakeDirectories) {
    const program_result made = run({"mkdir", "-p", phone->mounted("a/b/c").string()});
    ASSERT_EQ(made.status, 0) << said(made);
    EXPECT_TRUE(fs::is_directory(phone->phone("a/b/c")));
    test::write_local(phone->phone("a/b/c/file"), pattern(500));

    const program_result moved = run({"mv", phone->mounted("a/b/c/file").string(), phone->mounted("a/renamed").string()});
    ASSERT_EQ(moved.status, 0) << said(moved);
    EXPECT_FALSE(fs::exists(phone->phone("a/b/c/file")));
    EXPECT_EQ(test::read_local(phone->phone("a/renamed")), pattern(500));

    const program_result moved_dir = run({"mv", phone->mounted("a/b").string(), phone->mounted("moved").string()});
    ASSERT_EQ(moved_dir.status, 0) << said(moved_dir);
    EXPECT_TRUE(fs::is_directory(phone->phone("moved/c")));
    EXPECT_TRUE(fs::is_directory(phone->mounted("moved/c")));
    EXPECT_FALSE(fs::exists(phone->mounted("a/b")));

    const program_result removed = run({"rm", "-r", phone->mounted("a").string(), phone->mounted("moved").string()});
    ASSERT_EQ(removed.status, 0) << said(removed);
    EXPECT_FALSE(fs::exists(phone->phone("a")));
    EXPECT_FALSE(fs::exists(phone->phone("moved")));
    EXPECT_TRUE(fs::is_empty(phone->mountpoint()));
}

TEST_F(Mounted, DfShowsThePhonesTotals) {
    const program_result df = run({"df", "-B1", "--output=size,avail", phone->mountpoint().string()});
    ASSERT_EQ(df.status, 0) << said(df);
    // The simulator's totals: 65536 blocks of 512 bytes, 40000 of them available.
    EXPECT_NE(df.out.find(std::to_string(65536ull * 512)), std::string::npos) << df.out;
    EXPECT_NE(df.out.find(std::to_string(40000ull * 512)), std::string::npos) << df.out;
}

TEST_F(Mounted, AFileOfOneMebibyteAndOneByteComesBackByteForByte) {
    const auto data = pattern((1u << 20) + 1, 7);
    test::write_local(phone->local() / "big", data);
    const program_result in = run({"cp", (phone->local() / "big").string(), phone->mounted("big").string()});
    ASSERT_EQ(in.status, 0) << said(in);
    EXPECT_EQ(test::read_local(phone->phone("big")), data);
    EXPECT_EQ(fs::file_size(phone->mounted("big")), data.size());

    const program_result out = run({"cp", phone->mounted("big").string(), (phone->local() / "back").string()});
    ASSERT_EQ(out.status, 0) << said(out);
    EXPECT_EQ(test::read_local(phone->local() / "back"), data);
}

TEST_F(Mounted, ThePhonesRefusalsReadAsTheirErrors) {
    fs::create_directories(phone->phone("full/inside"));
    struct refusal {
        std::vector<std::string> argv;
        const char* message;
    };
    const refusal refusals[] = {
        {{"cat", phone->mounted("missing").string()}, "No such file or directory"},
        {{"mkdir", phone->mounted("full").string()}, "File exists"},
        {{"rmdir", phone->mounted("full").string()}, "Directory not empty"},
    };
    for (const refusal& r : refusals) {
        const program_result result = run(r.argv);
        EXPECT_NE(result.status, 0) << r.argv[0];
        EXPECT_NE(result.err.find(r.message), std::string::npos) << said(result);
    }

    phone->sim().set_error(efs_open, efs_enospc);
    test::write_local(phone->local() / "f", pattern(10));
    const program_result full = run({"cp", (phone->local() / "f").string(), phone->mounted("f").string()});
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << said(full);
}

// The phone has no request for times, hard links or truncating to a size: they fail
// plainly and change nothing.
TEST_F(Mounted, WhatThePhoneCannotDoFailsAsNotSupported) {
    test::write_local(phone->phone("f"), pattern(100));
    const std::vector<std::vector<std::string>> unsupported = {
        {"ln", phone->mounted("f").string(), phone->mounted("hard").string()},
        {"touch", "-d", "2020-01-01", phone->mounted("f").string()},
        {"truncate", "-s", "10", phone->mounted("f").string()},
        {"mkfifo", phone->mounted("fifo").string()},
    };
    for (const auto& argv : unsupported) {
        const program_result result = run(argv);
        EXPECT_NE(result.status, 0) << argv[0];
        EXPECT_NE(result.err.find("Operation not supported"), std::string::npos) << said(result);
    }
    EXPECT_EQ(test::read_local(phone->phone("f")), pattern(100));
    EXPECT_EQ(test::names_in(phone->phone_root()), std::vector<std::string>{"f"});
}

// ls -l of a large directory costs one listing: the details of each entry come with
// it, and no entry is asked about again. The same request count as a listing of an
// equal directory by plain `ls -f`, which looks at no entry's details.
class ListingMount : public Mounted {
protected:
    std::vector<std::string> mount_args() override { return {"--attr-timeout", "30", "--dir-timeout", "30"}; }
    void prepare_phone() override {
        for (const char* dir : {"names", "details"})
            for (int i = 0; i < 200; ++i) {
                fs::create_directories(phone->phone(dir));
                test::write_local(phone->phone(dir) / ("f" + std::to_string(i)), pattern(i));
            }
    }
};

TEST_F(ListingMount, LsLOfALargeDirectoryCostsOneListing) {
    // The mount's root is looked at once, whatever comes first.
    ASSERT_EQ(run({"stat", phone->mountpoint().string()}).status, 0);
    phone->sim().clear_requests();
    const program_result names = run({"ls", "-f", phone->mounted("names").string()});
    ASSERT_EQ(names.status, 0) << said(names);
    const std::size_t listing_cost = phone->request_total();

    phone->sim().clear_requests();
    const program_result details = run({"ls", "-l", phone->mounted("details").string()});
    ASSERT_EQ(details.status, 0) << said(details);
    EXPECT_NE(details.out.find(" 199 "), std::string::npos) << details.out;  // f199's size
    EXPECT_EQ(phone->requests_of(efs_opendir), 1u);
    EXPECT_EQ(phone->request_total(), listing_cost);

    // Within the time-outs, listing again asks nothing.
    phone->sim().clear_requests();
    const program_result again = run({"ls", "-l", phone->mounted("details").string()});
    ASSERT_EQ(again.status, 0) << said(again);
    EXPECT_EQ(again.out, details.out);
    EXPECT_EQ(phone->request_total(), 0u);
}

TEST_F(ListingMount, TheMountsOwnChangesShowAtOnceDespiteTheCaches) {
    ASSERT_EQ(run({"ls", "-l", phone->mounted("details").string()}).status, 0);
    test::write_local(phone->local() / "f", pattern(5000));
    ASSERT_EQ(run({"cp", (phone->local() / "f").string(), phone->mounted("details/f3").string()}).status, 0);
    ASSERT_EQ(run({"rm", phone->mounted("details/f4").string()}).status, 0);
    ASSERT_EQ(run({"mkdir", phone->mounted("details/new").string()}).status, 0);

    EXPECT_EQ(fs::file_size(phone->mounted("details/f3")), 5000u);
    EXPECT_FALSE(fs::exists(phone->mounted("details/f4")));
    EXPECT_TRUE(fs::is_directory(phone->mounted("details/new")));
    const program_result listed = run({"ls", phone->mounted("details").string()});
    EXPECT_EQ(listed.out.find("f4\n"), std::string::npos);
    EXPECT_NE(listed.out.find("new\n"), std::string::npos);
}

class ReadOnlyMount : public Mounted {
protected:
    std::vector<std::string> mount_args() override { return {"--read-only"}; }
    void prepare_phone() override { test::write_local(phone->phone("f"), pattern(10)); }
};

TEST_F(ReadOnlyMount, ReadsButRefusesEveryChange) {
    const program_result read = run({"cmp", phone->mounted("f").string(), phone->phone("f").string()});
    EXPECT_EQ(read.status, 0) << said(read);
    for (const auto& argv : std::vector<std::vector<std::string>>{{"touch", phone->mounted("new").string()},
                                                                  {"rm", phone->mounted("f").string()},
                                                                  {"mkdir", phone->mounted("d").string()},
                                                                  {"ln", "-s", "f", phone->mounted("l").string()},
                                                                  {"chmod", "600", phone->mounted("f").string()}}) {
        const program_result result = run(argv);
        EXPECT_NE(result.status, 0) << argv[0];
        EXPECT_NE(result.err.find("Read-only file system"), std::string::npos) << said(result);
    }
    EXPECT_EQ(test::names_in(phone->phone_root()), std::vector<std::string>{"f"});
}

// The link is lost while a file is read: the read fails with EIO within the link's
// time-outs (no hang), so does every later call, and the folder unmounts cleanly.
struct lost_link_case {
    const char* name;
    bool phone_vanishes;  // the port goes away; otherwise the phone falls silent
};

class LostLink : public Mounted, public ::testing::WithParamInterface<lost_link_case> {
protected:
    // Nothing is answered from the caches: every call below asks the phone.
    std::vector<std::string> mount_args() override { return {"--attr-timeout", "0", "--dir-timeout", "0"}; }
    void prepare_phone() override { test::write_local(phone->phone("big"), pattern(256 * 1024)); }
};

// The longest a call may take once the link is gone: a few of the longest waits for
// a reply (about four seconds, for a write), with room for a loaded machine.
constexpr double link_bound_s = 15;

TEST_P(LostLink, MidReadGivesEioPromptlyAndUnmountsCleanly) {
    std::atomic<bool> cut{false};
    test::mounted_phone& p = *phone;
    const bool vanish = GetParam().phone_vanishes;
    phone->sim().set_reply_hook([&p, &cut, vanish](const sim::request_info& r) -> std::optional<sim::bytes> {
        // A read at 64 KiB or beyond: the offset is at 16 of the request frame.
        if (r.sub_command != efs_read || r.frame.size() < 20) return std::nullopt;
        const std::uint32_t offset = r.frame[16] | r.frame[17] << 8 | r.frame[18] << 16 | std::uint32_t{r.frame[19]} << 24;
        if (offset < 64 * 1024 || cut.exchange(true)) return std::nullopt;
        if (vanish) {
            p.sim().disconnect();  // the reply is not sent
            return std::nullopt;
        }
        p.sim().set_silent(true);
        return sim::bytes{};  // nothing, now or later
    });

    const program_result read = run({"cat", phone->mounted("big").string()});
    EXPECT_TRUE(cut);
    EXPECT_NE(read.status, 0);
    EXPECT_NE(read.err.find("Input/output error"), std::string::npos) << said(read);
    EXPECT_LT(read.seconds, link_bound_s);

    const program_result look = run({"stat", phone->mounted("big").string()});
    EXPECT_NE(look.status, 0);
    EXPECT_NE(look.err.find("Input/output error"), std::string::npos) << said(look);
    EXPECT_LT(look.seconds, link_bound_s);

    const auto unmount_start = std::chrono::steady_clock::now();
    EXPECT_TRUE(phone->unmount());
    const std::optional<int> status = phone->server()->wait(std::chrono::seconds(static_cast<int>(link_bound_s)));
    ASSERT_TRUE(status) << "still serving after the unmount";
    EXPECT_EQ(*status, 0) << phone->server()->err();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - unmount_start).count(), link_bound_s);
    EXPECT_FALSE(phone->is_mounted());
}

INSTANTIATE_TEST_SUITE_P(Cases, LostLink,
                         ::testing::Values(lost_link_case{"PhoneVanishes", true}, lost_link_case{"PhoneFallsSilent", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mounted, CtrlCInTheForegroundUnmounts) {
    ASSERT_TRUE(phone->is_mounted());
    phone->server()->signal(SIGINT);
    const std::optional<int> status = phone->server()->wait(10s);
    ASSERT_TRUE(status) << "still serving after Ctrl-C";
    EXPECT_EQ(*status, 0) << phone->server()->err();
    EXPECT_FALSE(phone->is_mounted());
}

// Without -f the command returns once the folder is mounted, and the mount goes on
// in the background until it is unmounted; then the port is free again.
class BackgroundMount : public Mounted {
protected:
    bool foreground() override { return false; }
    void prepare_phone() override { test::write_local(phone->phone("f"), pattern(2000)); }
};

TEST_F(BackgroundMount, ServesUntilUnmountedThenLetsThePortGo) {
    ASSERT_TRUE(phone->is_mounted());
    const program_result read = run({"cmp", phone->mounted("f").string(), phone->phone("f").string()});
    EXPECT_EQ(read.status, 0) << said(read);
    trace_log_set_echo(timestamp_echo::none);
    // The serving process holds the port for itself.
    EXPECT_FALSE(port_connect(phone->sim().slave_path().c_str()));

    ASSERT_TRUE(phone->unmount());
    bool port_free = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !port_free && std::chrono::steady_clock::now() < until;) {
        port_free = static_cast<bool>(port_connect(phone->sim().slave_path().c_str()));
        if (!port_free) std::this_thread::sleep_for(20ms);
    }
    port_disconnect();
    EXPECT_TRUE(port_free) << "the background mount did not end";
}

TEST(MountCommand, ExplainsWhatIsWrongWithTheMountPoint) {
    test::scratch_dir scratch;
    test::write_local(scratch / "file", {});
    struct bad_point {
        std::string path;
        const char* reason;
    };
    for (const bad_point& bad : {bad_point{(scratch / "missing").string(), "No such file or directory"},
                                 bad_point{(scratch / "file").string(), "Not a directory"}}) {
        const program_result r = test::run_program({LUMO_EFS_PATH, "--port", "/dev/null", "mount", bad.path}, scratch.path());
        EXPECT_EQ(r.status, 1) << said(r);
        EXPECT_NE(r.err.find("cannot mount on " + bad.path + ": " + bad.reason), std::string::npos) << said(r);
    }
    // The port is opened by the process that would serve the mount; what went wrong
    // there still reaches the user, with its exit status.
    fs::create_directories(scratch / "mnt");
    const program_result no_port =
        test::run_program({LUMO_EFS_PATH, "--port", (scratch / "no-such-port").string(), "--no-log", "mount",
                           (scratch / "mnt").string()},
                          scratch.path());
    EXPECT_EQ(no_port.status, 3) << said(no_port);
    EXPECT_NE(no_port.err.find("cannot open " + (scratch / "no-such-port").string()), std::string::npos)
        << said(no_port);

    const program_result no_point = test::run_program({LUMO_EFS_PATH, "mount"}, scratch.path());
    EXPECT_EQ(no_point.status, 2) << said(no_point);
    // A time-out is a number of seconds from 0 to an hour; anything else is a usage
    // error naming the option, before any port is looked for.
    for (const char* option : {"--attr-timeout", "--dir-timeout"}) {
        for (const char* seconds : {"soon", "nan", "inf", "-1", "3601"}) {
            const program_result bad_timeout =
                test::run_program({LUMO_EFS_PATH, "--port", "/dev/null", "mount", option, seconds, scratch.path().string()},
                                  scratch.path());
            EXPECT_EQ(bad_timeout.status, 2) << option << " " << seconds << ": " << said(bad_timeout);
            EXPECT_NE(bad_timeout.err.find(option), std::string::npos) << said(bad_timeout);
        }
    }
}

}  // namespace
}  // namespace lumo
