// lumo-efs end to end: the real program in a child process, the simulated phone in
// this one, talking over a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli_runner.h"
#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "sim/phone_simulator.h"
#include "pty_peer.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::bytes;

using result = test::cli_result;
using test::run_cli;

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        phone_root = local.path() / "phone";
        work = local.path() / "work";
        fs::create_directories(phone_root);
        fs::create_directories(work);
        sim::sim_options options;
        options.root = phone_root.string();
        options.avail_blocks = 1000;
        sim = std::make_unique<sim::phone_simulator>(options);
        ASSERT_TRUE(sim->start());
    }
    void put_phone(const std::string& rel, const bytes& data) {
        fs::create_directories((phone_root / rel).parent_path());
        test::write_local(phone_root / rel, data);
    }
    result lumo(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", sim->slave_path(), "--no-log"});
        return run_cli(args, work);
    }

    test::scratch_dir local;
    fs::path phone_root, work;
    std::unique_ptr<sim::phone_simulator> sim;
};

TEST_F(Cli, ListsInThePhonesOrderInEachForm) {
    put_phone("efs/b.bin", bytes(300, 1));
    put_phone("efs/a.txt", bytes(7, 2));
    fs::create_directories(phone_root / "efs/sub");

    result plain = lumo({"ls", "/efs"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "a.txt\nb.bin\nsub\n");

    result wide = lumo({"ls", "-l", "/efs"});
    EXPECT_EQ(wide.status, 0);
    EXPECT_TRUE(std::regex_search(wide.out, std::regex(R"(^-rw.{7} +7 \d{4}-\d\d-\d\d \d\d:\d\d a\.txt\n)")))
        << wide.out;
    EXPECT_TRUE(std::regex_search(wide.out, std::regex(R"(\nd.{9} +\d+ \S+ \S+ sub\n$)"))) << wide.out;

    result json = lumo({"ls", "--json", "/efs"});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(std::regex_search(json.out, std::regex(R"(\{"name": "b.bin", "type": "file", "size": 300, "mode": \d+)")))
        << json.out;
    EXPECT_NE(json.out.find(R"("name": "sub", "type": "directory")"), std::string::npos);
}

TEST_F(Cli, ListingsStatOnlyWhatTheDirectoryRepliesDoNotTell) {
    put_phone("efs/b.bin", bytes(300, 1));
    put_phone("efs/a.txt", bytes(7, 2));
    fs::create_directories(phone_root / "efs/sub");
    auto stats = [this] {
        std::size_t n = 0;
        for (const auto& frame : sim->requests()) n += frame.size() > 6 && frame[6] == efs_stat;
        sim->clear_requests();
        return n;
    };
    auto run = [this](std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), {"--port", sim->slave_path(), "--no-log"});
        return run_cli(args, work, env);
    };

    sim->set_readdir_details(sim::readdir_details::zero);
    const result reference = run({"ls", "-l", "/efs"}, {});
    EXPECT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(stats(), 3u);
    const result names = run({"ls", "/efs"}, {});
    EXPECT_EQ(names.out, "a.txt\nb.bin\nsub\n");
    EXPECT_EQ(stats(), 0u) << "names alone need no details";

    sim->set_readdir_details(sim::readdir_details::filled);
    struct { std::vector<std::string> env; std::size_t stats; } cases[] = {
        {{}, 0}, {{"LUMO_LISTING=reply"}, 0}, {{"LUMO_LISTING=stat"}, 3}, {{"LUMO_LISTING=bogus"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "no variable" : c.env[0]);
        const result wide = run({"ls", "-l", "/efs"}, c.env);
        EXPECT_EQ(wide.status, 0) << wide.err;
        EXPECT_EQ(wide.out, reference.out);
        EXPECT_EQ(stats(), c.stats);
        EXPECT_EQ(wide.err.find("LUMO_LISTING=bogus is neither \"stat\" nor \"reply\"") != std::string::npos,
                  !c.env.empty() && c.env[0] == "LUMO_LISTING=bogus")
            << wide.err;
    }
}

TEST_F(Cli, StatAndDfAsJson) {
    put_phone("f", bytes(1234, 0));
    result st = lumo({"stat", "--json", "/f"});
    EXPECT_EQ(st.status, 0);
    EXPECT_TRUE(std::regex_match(st.out, std::regex(R"(\{"mode": \d+, "size": 1234, "nlink": 1, "atime": \d+, "mtime": \d+, "ctime": \d+\}\n)")))
        << st.out;
    result df = lumo({"df", "--json"});
    EXPECT_EQ(df.status, 0);
    EXPECT_EQ(df.out, "{\"block_size\": 512, \"total_blocks\": 65536, \"avail_blocks\": 1000, "
                      "\"total_bytes\": 33554432, \"avail_bytes\": 512000}\n");
}

TEST_F(Cli, CopiesRoundTripByteForByte) {
    bytes data = test::pattern(5000, 4);
    put_phone("efs/data.bin", data);
    result get = lumo({"get", "/efs/data.bin"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(test::read_local(work / "data.bin"), data);
    EXPECT_TRUE(std::regex_search(get.err, std::regex(R"(5000 bytes in [0-9.]+ s \(\d+ KiB/s\))"))) << get.err;

    fs::create_directories(work / "into");
    EXPECT_EQ(lumo({"get", "/efs/data.bin", "into"}).status, 0);
    EXPECT_EQ(test::read_local(work / "into/data.bin"), data);

    EXPECT_EQ(lumo({"put", "data.bin", "/efs/copy.bin"}).status, 0);
    EXPECT_EQ(test::read_local(phone_root / "efs/copy.bin"), data);
    result to_root = lumo({"put", "data.bin", "/"});
    EXPECT_EQ(to_root.status, 0) << to_root.err;
    EXPECT_EQ(test::read_local(phone_root / "data.bin"), data);
}

TEST_F(Cli, DirectoriesAreMadeAndRemoved) {
    EXPECT_EQ(lumo({"mkdir", "/newdir"}).status, 0);
    EXPECT_TRUE(fs::is_directory(phone_root / "newdir"));
    put_phone("newdir/deep/x", {1});
    put_phone("single", {1});
    EXPECT_EQ(lumo({"rm", "/single"}).status, 0);
    EXPECT_FALSE(fs::exists(phone_root / "single"));
    result plain = lumo({"rm", "/newdir"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("error 21"), std::string::npos) << plain.err;
    EXPECT_EQ(lumo({"rm", "-r", "/newdir"}).status, 0);
    EXPECT_FALSE(fs::exists(phone_root / "newdir"));
}

TEST_F(Cli, PullAndPushWholeTrees) {
    put_phone("tree/a", test::pattern(10, 1));
    put_phone("tree/sub/b", test::pattern(2000, 2));
    fs::create_directories(phone_root / "tree/empty");
    EXPECT_EQ(lumo({"pull", "/tree", "copy"}).status, 0);
    EXPECT_EQ(test::read_local(work / "copy/a"), test::pattern(10, 1));
    EXPECT_EQ(test::read_local(work / "copy/sub/b"), test::pattern(2000, 2));
    EXPECT_TRUE(fs::is_directory(work / "copy/empty"));

    fs::create_symlink("/etc/passwd", work / "copy/link");
    result push = lumo({"push", "copy", "/back"});
    EXPECT_EQ(push.status, 0) << push.err;
    EXPECT_EQ(test::read_local(phone_root / "back/sub/b"), test::pattern(2000, 2));
    EXPECT_FALSE(fs::exists(phone_root / "back/link"));
    EXPECT_NE(push.err.find("neither a regular file nor a folder"), std::string::npos);
}

struct failure_case {
    const char* name;
    std::function<void(sim::phone_simulator&)> fault;
    std::vector<std::string> args;
    int status;
    const char* message;
};

TEST_F(Cli, FailuresNameTheirCauseAndExitStatus) {
    test::write_local(work / "big", bytes(600 * 1024, 1));
    test::write_local(work / "small", bytes(3000, 1));
    fs::create_directories(work / "folder");
    put_phone("f", {1});
    const std::string no_reply = "no valid reply from the phone on " + sim->slave_path();
    const failure_case cases[] = {
        {"missing file", nullptr, {"get", "/nope"}, 1, "/nope: No such file or directory (error 2)"},
        {"silent phone", [](sim::phone_simulator& s) { s.set_silent(true); }, {"stat", "/"}, 3, no_reply.c_str()},
        {"garbage", [](sim::phone_simulator& s) { s.set_garbage(efs_opendir, true); }, {"ls", "/"}, 3,
         no_reply.c_str()},
        {"full phone", nullptr, {"put", "big", "/x"}, 1, "Disk space not sufficient"},
        {"refused write", [](sim::phone_simulator& s) { s.set_error(efs_write, efs_enospc); }, {"put", "small", "/y"},
         1, "/y: No space left on device (error 28)"},
        {"missing local folder", nullptr, {"get", "/f", "no-such-folder/f"}, 1,
         "cannot write no-such-folder/f: No such file or directory"},
        {"missing local file", nullptr, {"put", "absent", "/z"}, 1, "cannot read absent: No such file or directory"},
        {"local folder to put", nullptr, {"put", "folder", "/z"}, 1, "cannot read folder: not a regular file"},
        {"unknown command", nullptr, {"frobnicate"}, 2, "unknown command frobnicate"},
        {"bad option", nullptr, {"ls", "-z", "/"}, 2, "unknown option -z"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->reset_faults();
        if (c.fault) c.fault(*sim);
        result r = lumo(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(phone_root / "x")) << "a refused copy touches nothing";
}

TEST_F(Cli, PortThatCannotBeOpenedAndNoPortFound) {
    result r = run_cli({"--no-log", "--port", "/dev/lumo-missing", "ls", "/"}, work);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot open /dev/lumo-missing"), std::string::npos) << r.err;

    fs::create_directories(local.path() / "sysfs/class/tty");
    std::string root = "LUMO_SYSFS_ROOT=" + (local.path() / "sysfs").string();
    r = run_cli({"--no-log", "ls", "/"}, work, {root});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no DM port found"), std::string::npos) << r.err;
    r = run_cli({"ports"}, work, {root});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(Cli, PortMustBeASerialDevice) {
    const bytes data = test::pattern(1 << 20, 6);
    test::write_local(work / "notes.bin", data);
    fs::create_directories(work / "folder");
    fs::create_symlink(sim->slave_path(), work / "by-id-link");
    for (const char* name : {"notes.bin", "folder"}) {
        SCOPED_TRACE(name);
        const std::string port = (work / name).string();
        result r = run_cli({"--no-log", "--port", port, "ls", "/"}, work);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("cannot open " + port + ": not a serial port"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::read_local(work / "notes.bin"), data);

    put_phone("seen", {1});
    result linked = run_cli({"--no-log", "--port", (work / "by-id-link").string(), "ls", "/"}, work);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, "seen\n");
}

TEST_F(Cli, TraceLogNeverFollowsASymlink) {
    test::write_local(local.path() / "victim", {'o', 'l', 'd'});
    fs::create_symlink(local.path() / "victim", work / "log.txt");
    put_phone("seen", {1});
    result r = run_cli({"--port", sim->slave_path(), "ls", "/"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "seen\n");
    EXPECT_EQ(test::read_local(local.path() / "victim"), (bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::is_symlink(work / "log.txt"));
    EXPECT_NE(r.err.find("lumo-efs: warning: the trace log log.txt is not written (it is a symbolic link); "
                         "logging is off for this run\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Cli, HostileNamesNeverLeaveTheLocalFolder) {
    put_phone("d/good", {1, 2});
    // The phone claims /d holds "..", "../../escape", "." and "good".
    sim->set_reply_hook([](const sim::request_info& r) -> std::optional<bytes> {
        if (r.sub_command != efs_readdir) return std::nullopt;
        static const char* names[] = {"..", "../../escape", ".", "good"};
        const bytes request(r.frame.begin(), r.frame.end());
        std::uint32_t seq = test::get_u32(request, 12);
        if (seq < 1 || seq > 4) return test::readdir_reply(request, 0, "");
        return test::readdir_reply(request, seq == 4 ? 0 : 1, names[seq - 1]);
    });
    result r = lumo({"pull", "/d", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(work / "out/good"), (bytes{1, 2}));
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(local.path()))
        if (e.path().filename() == "escape") made.push_back(e.path());
    EXPECT_TRUE(made.empty());
    EXPECT_NE(r.err.find("warning: /d: left out 3 entries"), std::string::npos) << r.err;

    result ls = lumo({"ls", "/d"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, "good\n");

    sim->set_reply_hook(nullptr);
    result get = lumo({"get", "/d/.."});
    EXPECT_EQ(get.status, 1);
    EXPECT_NE(get.err.find("cannot name a local file"), std::string::npos) << get.err;
}

TEST(CliSimulate, WorksWithNoOtherSetUp) {
    test::scratch_dir dir;
    result r = run_cli({"--simulate", "--no-log", "ls", "/efs_public/fs_scrub/1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
}

}  // namespace
}  // namespace lumo
