// lumo-efs end to end: the real program in a child process, the simulated phone in
// this one, talking over a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "folder_names.h"
#include "other_process.h"
#include "pty_peer.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"
#include "sysfs_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::bytes;

using result = test::cli_result;
using test::run_cli;

// Runs the real program against a simulated phone and judges each run by its exit status, its two
// output streams and the files it leaves on either side. A test seeds the phone's folder and the
// working folder on disk, sets a fault, limit or hook on the simulator if it needs one, and then
// starts the program through `lumo`, which adds the port. The simulator records the requests it
// receives, so a test can also check what was asked of the phone and in which order. That record
// grows over the whole test, so exact counts need `clear_requests` before the run they describe. A
// few cases call `run_cli` directly, where the port, the environment or the absence of a phone is
// itself the subject.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        phone_root = local.path() / "phone";
        work = local.path() / "work";
        fs::create_directories(phone_root);
        fs::create_directories(work);
        sim::sim_options options;
        options.root = phone_root.string();
        // With the 512-byte blocks that `df` reports, 1000 free blocks are 512000 bytes. The `df`
        // test expects exactly that figure, and the "full phone" case relies on 614400 bytes not
        // fitting, so a change here affects both.
        options.avail_blocks = 1000;
        sim = std::make_unique<sim::phone_simulator>(options);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
        // without a running phone.
        ASSERT_TRUE(sim->start());
    }
    // `rel` has no leading slash: joining an absolute path to `phone_root` would discard the root
    // and write to the real file system. "efs/a.txt" here is "/efs/a.txt" to the program.
    void put_phone(const std::string& rel, const bytes& data) {
        fs::create_directories((phone_root / rel).parent_path());
        test::write_local(phone_root / rel, data);
    }
    // The port goes in front of the whole argument list, before the sub-command, so `args` may
    // begin with global options such as `-q` or `--chunk`.
    std::vector<std::string> with_port(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", sim->slave_path()});
        return args;
    }
    // The child runs in `work`, so relative local names in the arguments and in expected messages
    // ("data.bin", "out/f") refer to files there.
    result lumo(std::vector<std::string> args) { return run_cli(with_port(std::move(args)), work); }
    result lumo(std::vector<std::string> args, const test::cli_setup& setup) {
        return run_cli(with_port(std::move(args)), work, setup);
    }
    // The sub-commands the phone received since the last clear.
    std::vector<int> subcommands() {
        // Only frames of at least eight bytes that begin 7E 01 count; others are passed over. The
        // number is read low byte first: bytes 6 and 7 holding 0x02 0x01 give 0x02 | 0x01 << 8 =
        // 258.
        std::vector<int> out;
        for (const auto& frame : sim->requests())
            if (frame.size() >= 8 && frame[0] == 0x7E && frame[1] == 0x01) out.push_back(frame[6] | frame[7] << 8);
        return out;
    }
    // Counts requests by what was sent, whatever the phone answered, so a refused request counts
    // as much as a granted one.
    std::size_t count_of(int subcommand) {
        const std::vector<int> sent = subcommands();
        return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), subcommand));
    }

    // Members are destroyed in reverse order, so the simulator goes before the scratch folder it
    // serves files from. Keep this one first.
    test::scratch_dir local;
    fs::path phone_root, work;
    // Held by pointer because its options need `phone_root`, which is known only once SetUp has
    // run.
    std::unique_ptr<sim::phone_simulator> sim;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The files are made in the order b, a, and the listing must still give a, b, sub in the plain,
// long and JSON forms alike.
TEST_F(Cli, ListsInThePhonesOrderInEachForm) {
    put_phone("efs/b.bin", bytes(300, 1));
    put_phone("efs/a.txt", bytes(7, 2));
    fs::create_directories(phone_root / "efs/sub");

    result plain = lumo({"ls", "/efs"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "a.txt\nb.bin\nsub\n");

    result wide = lumo({"ls", "-l", "/efs"});
    EXPECT_EQ(wide.status, 0);
    // The mode column is ten characters: "-rw" and seven more. The size is checked exactly, while
    // the date is checked only for its shape, since it depends on when the test runs.
    EXPECT_TRUE(std::regex_search(wide.out, std::regex(R"(^-rw.{7} +7 \d{4}-\d\d-\d\d \d\d:\d\d a\.txt\n)")))
        << wide.out;
    // The pattern ends in a newline and the end of the text, so "sub" must be the last line, with
    // nothing printed after it.
    EXPECT_TRUE(std::regex_search(wide.out, std::regex(R"(\nd.{9} +\d+ \S+ \S+ sub\n$)"))) << wide.out;

    result json = lumo({"ls", "--json", "/efs"});
    EXPECT_EQ(json.status, 0);
    const nlohmann::json entries = nlohmann::json::parse(json.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1]["name"], "b.bin");
    EXPECT_EQ(entries[1]["type"], "file");
    EXPECT_EQ(entries[1]["size"], 300);
    // Masks out the permission bits and compares only the file type: 0100644 & 0170000 is 0100000,
    // a regular file. The permissions depend on how the test created the file.
    EXPECT_EQ(entries[1]["mode"].get<int>() & 0170000, 0100000);
    EXPECT_EQ(entries[2]["name"], "sub");
    EXPECT_EQ(entries[2]["type"], "directory");
}

// A long listing needs sizes, modes and times, which come either with the directory replies or
// from one stat per entry. The test checks that both sources print the same text and that the
// stats are sent only when they are needed or asked for.
TEST_F(Cli, ListingsStatOnlyWhatTheDirectoryRepliesDoNotTell) {
    put_phone("efs/b.bin", bytes(300, 1));
    put_phone("efs/a.txt", bytes(7, 2));
    fs::create_directories(phone_root / "efs/sub");
    // Counts the stat requests and then empties the record, so each call tells about the runs
    // since the previous call. Skipping a call after a run would add that run's stats to the next
    // count.
    auto stats = [this] {
        std::size_t n = 0;
        for (const auto& frame : sim->requests()) n += frame.size() > 6 && frame[6] == efs_stat;
        sim->clear_requests();
        return n;
    };
    // Unlike `lumo`, this takes environment variables. The arguments may start with global
    // options, which then land between the port and the command.
    auto run = [this](std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), {"--port", sim->slave_path(), "--no-log"});
        return run_cli(args, work, env);
    };

    // With empty details in the directory replies, the program has to stat each of the three
    // entries. That output serves as the reference for the later cases, whose details come from
    // the replies.
    sim->set_readdir_details(sim::readdir_details::zero);
    const result reference = run({"ls", "-l", "/efs"}, {});
    EXPECT_EQ(reference.status, 0) << reference.err;
    // This call also clears the record, so the zero expected for the plain listing below is that
    // run's own count.
    EXPECT_EQ(stats(), 3u);
    const result names = run({"ls", "/efs"}, {});
    EXPECT_EQ(names.out, "a.txt\nb.bin\nsub\n");
    EXPECT_EQ(stats(), 0u) << "names alone need no details";

    sim->set_readdir_details(sim::readdir_details::filled);
    // The option, where given, wins over the variable.
    struct { std::vector<std::string> env; std::vector<std::string> options; std::size_t stats; } cases[] = {
        {{}, {}, 0},
        {{"LUMO_LISTING=reply"}, {}, 0},
        {{"LUMO_LISTING=stat"}, {}, 3},
        {{"LUMO_LISTING=bogus"}, {}, 0},
        {{}, {"--listing", "stat"}, 3},
        {{"LUMO_LISTING=stat"}, {"--listing", "reply"}, 0}};
    // An unknown value of the variable behaves like "reply": no stats, the same listing and exit
    // status 0, plus a warning.
    for (const auto& c : cases) {
        // `options` is either empty or a pair of option and value, so index 1 is present whenever
        // the list is not empty.
        SCOPED_TRACE((c.env.empty() ? "no variable" : c.env[0]) + (c.options.empty() ? "" : " " + c.options[1]));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"ls", "-l", "/efs"});
        const result wide = run(args, c.env);
        EXPECT_EQ(wide.status, 0) << wide.err;
        EXPECT_EQ(wide.out, reference.out);
        EXPECT_EQ(stats(), c.stats);
        // Compares two truth values, so the warning must appear in the bogus case and must be
        // absent in the five others.
        EXPECT_EQ(wide.err.find("LUMO_LISTING=bogus is neither \"stat\" nor \"reply\"") != std::string::npos,
                  !c.env.empty() && c.env[0] == "LUMO_LISTING=bogus")
            << wide.err;
    }
}

TEST_F(Cli, StatAndDfAsJson) {
    put_phone("f", bytes(1234, 0));
    result st = lumo({"stat", "--json", "/f"});
    EXPECT_EQ(st.status, 0);
    const nlohmann::json info = nlohmann::json::parse(st.out);
    EXPECT_EQ(info["size"], 1234);
    EXPECT_EQ(info["nlink"], 1);
    // Mode and times depend on when and how the file was made, so only their JSON type is checked:
    // numbers, not formatted text.
    for (const char* key : {"mode", "atime", "mtime", "ctime"}) EXPECT_TRUE(info[key].is_number()) << key;
    result df = lumo({"df", "--json"});
    EXPECT_EQ(df.status, 0);
    // Compares the whole object, so an added or missing key fails too. The byte figures follow
    // from the blocks: 65536 * 512 = 33554432 and 1000 * 512 = 512000.
    EXPECT_EQ(nlohmann::json::parse(df.out),
              (nlohmann::json{{"block_size", 512}, {"total_blocks", 65536}, {"avail_blocks", 1000},
                              {"total_bytes", 33554432}, {"avail_bytes", 512000}}));
}

TEST_F(Cli, CopiesRoundTripByteForByte) {
    bytes data = test::pattern(5000, 4);
    put_phone("efs/data.bin", data);
    // Without a local name the file takes the last part of the phone path and lands in the current
    // folder.
    result get = lumo({"get", "/efs/data.bin"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(test::read_local(work / "data.bin"), data);
    // `regex_match` must cover the whole text, so the summary line is the only thing on standard
    // error. No progress bar is drawn when that stream is a file.
    EXPECT_TRUE(std::regex_match(get.err, std::regex(R"(/efs/data\.bin: 5000 bytes in \d+\.\d{3} s \(\d+\.\d (B|KiB|MiB)/s\)\n)")))
        << get.err;

    fs::create_directories(work / "into");
    // An existing local folder as the target means "into it, under the same name". The put to "/"
    // further down checks the same rule on the phone's side.
    EXPECT_EQ(lumo({"get", "/efs/data.bin", "into"}).status, 0);
    EXPECT_EQ(test::read_local(work / "into/data.bin"), data);

    EXPECT_EQ(lumo({"put", "data.bin", "/efs/copy.bin"}).status, 0);
    EXPECT_EQ(test::read_local(phone_root / "efs/copy.bin"), data);
    result to_root = lumo({"put", "data.bin", "/"});
    EXPECT_EQ(to_root.status, 0) << to_root.err;
    EXPECT_EQ(test::read_local(phone_root / "data.bin"), data);

    result quiet = lumo({"-q", "get", "/efs/data.bin", "quiet.bin"});
    EXPECT_EQ(quiet.status, 0);
    // For a single file, `-q` drops the summary as well, so a successful copy says nothing at all.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(test::read_local(work / "quiet.bin"), data);
}

// Follows one replacement in three ways: a rename onto the old file, a phone that refuses such a
// rename, and writing in place. The request counts tell the ways apart, because the final contents
// are the same.
TEST_F(Cli, PutReplacesAnExistingFileSafely) {
    const bytes old_data = test::pattern(700, 1), new_data = test::pattern(3000, 2);
    put_phone("efs/cfg.bin", old_data);
    // A mode unlike the usual default, so that the check below can tell a mode carried over from
    // the old file from one given to a new file.
    fs::permissions(phone_root / "efs/cfg.bin", fs::perms(0600));
    test::write_local(work / "new.bin", new_data);

    // The counts below are exact, so the record has to start empty before each of the three runs.
    sim->clear_requests();
    result r = lumo({"put", "new.bin", "/efs/cfg.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/cfg.bin"), new_data);
    // The folder must hold this one name and nothing else, which shows that no temporary file was
    // left behind.
    EXPECT_EQ(test::names_in(phone_root / "efs"), std::vector<std::string>{"cfg.bin"});
    EXPECT_EQ(fs::status(phone_root / "efs/cfg.bin").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(count_of(efs_rename), 1u);

    // A phone that will not rename onto a file: the old one makes way first.
    put_phone("efs/cfg.bin", old_data);
    // From here the phone refuses to rename onto an existing name. The result must be the same, at
    // the price of one more rename and one unlink.
    sim->set_rename_keeps_existing(true);
    sim->clear_requests();
    r = lumo({"put", "new.bin", "/efs/cfg.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/cfg.bin"), new_data);
    EXPECT_EQ(test::names_in(phone_root / "efs"), std::vector<std::string>{"cfg.bin"});
    EXPECT_EQ(count_of(efs_rename), 2u);
    EXPECT_EQ(count_of(efs_unlink), 1u);

    // The old way, writing into the file itself.
    put_phone("efs/cfg.bin", old_data);
    sim->clear_requests();
    r = lumo({"put", "--in-place", "new.bin", "/efs/cfg.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/cfg.bin"), new_data);
    // No rename at all shows that the data went straight into the existing file.
    EXPECT_EQ(count_of(efs_rename), 0u);
}

TEST_F(Cli, VerifyCatchesAPhoneThatCorruptsOneByte) {
    const bytes old_data = test::pattern(700, 1), data = test::pattern(5000, 3);
    test::write_local(work / "data.bin", data);
    put_phone("efs/cfg.bin", old_data);
    // Spoils the byte at offset 1500 in what the phone sends back, not in what it stores. An
    // upload alone therefore succeeds, and only `--verify`, which reads the file back, can notice.
    // The offset must lie inside the 5000 bytes copied.
    sim->set_corrupt_read(1500);

    // Without reading back, the upload cannot tell.
    result unchecked = lumo({"put", "data.bin", "/efs/unchecked.bin"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;

    result put = lumo({"put", "--verify", "data.bin", "/efs/cfg.bin"});
    EXPECT_EQ(put.status, 1);
    EXPECT_TRUE(contains(put.err, "lumo-efs: verify failed: /efs/cfg.bin and data.bin differ at byte 1500\n")) << put.err;
    // The check has to come before the old file is given up: a failed verification leaves the 700
    // old bytes in place.
    EXPECT_EQ(test::read_local(phone_root / "efs/cfg.bin"), old_data) << "the old file stays";
    // "unchecked.bin" stems from the first, successful upload. That nothing else is listed shows
    // that the rejected copy was removed.
    EXPECT_EQ(test::names_in(phone_root / "efs"), (std::vector<std::string>{"cfg.bin", "unchecked.bin"}));

    // The corruption set above lasts until it is reset, so without this the repeat of the same
    // command would fail again.
    sim->reset_faults();
    EXPECT_EQ(lumo({"put", "--verify", "data.bin", "/efs/cfg.bin"}).status, 0);
    EXPECT_EQ(test::read_local(phone_root / "efs/cfg.bin"), data);

    // A byte that arrives wrong once: the second reading of a download tells.
    sim->set_corrupt_read(4000, 1);
    // "cfg.bin" holds the 5000 new bytes by now, so offset 4000 exists. The fault strikes a single
    // time, which makes the two readings of the file differ at that byte.
    result get = lumo({"get", "--verify", "/efs/cfg.bin", "got.bin"});
    EXPECT_EQ(get.status, 1);
    EXPECT_TRUE(contains(get.err, "verify failed: /efs/cfg.bin and got.bin differ at byte 4000")) << get.err;

    // The one-time fault before this was used up by the download, so the push needs its own.
    sim->set_corrupt_read(10, 1);
    fs::create_directories(work / "tree");
    test::write_local(work / "tree/f", data);
    result push = lumo({"push", "--verify", "tree", "/pushed"});
    EXPECT_EQ(push.status, 1);
    EXPECT_TRUE(contains(push.err, "verify failed: /pushed/f and tree/f differ at byte 10")) << push.err;
    // A file that fails verification is not counted as pushed and adds no bytes. It appears under
    // "failed" and turns the exit status into 1.
    EXPECT_TRUE(contains(push.err, "pushed 0 files: 0 bytes in")) << push.err;
    EXPECT_TRUE(contains(push.err, "; 0 skipped, 1 failed\n")) << push.err;
}

TEST_F(Cli, NoClobberSkipsWhatExistsAndSaysSo) {
    // The two sides differ in length, 100 against 200 bytes, so an overwrite in either direction
    // would show.
    const bytes phone_data = test::pattern(100, 1), local_data = test::pattern(200, 2);
    put_phone("d/f", phone_data);
    put_phone("d/g", phone_data);
    test::write_local(work / "f", local_data);
    fs::create_directories(work / "out");
    test::write_local(work / "out/f", local_data);

    result put = lumo({"put", "-n", "f", "/d/f"});
    EXPECT_EQ(put.status, 0);
    // The comparison is exact: a skipped single file gets this one line and no byte summary, and
    // skipping is a success.
    EXPECT_EQ(put.err, "skipped /d/f: it exists\n");
    EXPECT_EQ(test::read_local(phone_root / "d/f"), phone_data);

    result get = lumo({"get", "--no-clobber", "/d/f", "f"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.err, "skipped f: it exists\n");
    EXPECT_EQ(test::read_local(work / "f"), local_data);

    // "out" already has f but not g, so one run covers both outcomes: g is copied with its 100
    // bytes and f is skipped.
    result pull = lumo({"pull", "-n", "/d", "out"});
    EXPECT_EQ(pull.status, 0) << pull.err;
    EXPECT_TRUE(contains(pull.err, "skipped out/f: it exists\n")) << pull.err;
    EXPECT_TRUE(contains(pull.err, "pulled 1 file: 100 bytes in")) << pull.err;
    EXPECT_TRUE(contains(pull.err, "; 1 skipped, 0 failed\n")) << pull.err;
    EXPECT_EQ(test::read_local(work / "out/f"), local_data);
    EXPECT_EQ(test::read_local(work / "out/g"), phone_data);

    // After the pull, "out" holds both f and g and the phone has both as well, so both are
    // skipped.
    result push = lumo({"push", "-n", "out", "/d"});
    EXPECT_EQ(push.status, 0) << push.err;
    EXPECT_TRUE(contains(push.err, "; 2 skipped, 0 failed\n")) << push.err;
    EXPECT_EQ(test::read_local(phone_root / "d/f"), phone_data);
}

TEST_F(Cli, PullAndPushWholeTrees) {
    put_phone("tree/a", test::pattern(10, 1));
    put_phone("tree/sub/b", test::pattern(2000, 2));
    fs::create_directories(phone_root / "tree/empty");
    // Moves the time 30 hours back. A copy stamped with the time of the run would then be off by
    // about 108000 seconds and could not pass the check below by chance.
    const auto phone_time = fs::last_write_time(phone_root / "tree/sub/b") - std::chrono::hours(30);
    fs::last_write_time(phone_root / "tree/sub/b", phone_time);

    result pull = lumo({"pull", "/tree", "copy"});
    EXPECT_EQ(pull.status, 0) << pull.err;
    EXPECT_EQ(test::read_local(work / "copy/a"), test::pattern(10, 1));
    EXPECT_EQ(test::read_local(work / "copy/sub/b"), test::pattern(2000, 2));
    EXPECT_TRUE(fs::is_directory(work / "copy/empty"));
    // The cast to whole seconds drops fractions, so a difference below one second passes.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(work / "copy/sub/b") - phone_time)
                  .count(),
              0)
        << "the phone's modification time is kept";
    // Files are reported in the order they are copied, and the total is 10 + 2000 = 2010 bytes.
    // The empty folder is created, but counts neither as a file nor as skipped.
    EXPECT_TRUE(std::regex_match(pull.err, std::regex(R"(/tree/a: 10 bytes in \S+ s \(.*\)\n)"
                                                      R"(/tree/sub/b: 2000 bytes in \S+ s \(.*\)\n)"
                                                      R"(pulled 2 files: 2010 bytes in \S+ s \(.*\); 0 skipped, 0 failed\n)")))
        << pull.err;

    // Placed in the pulled copy, so that the push meets a link in its source tree. Neither the
    // link nor the contents of its target may reach the phone.
    fs::create_symlink("/etc/passwd", work / "copy/link");
    // An unusual mode, so that the push with `--preserve` and the one without can be told apart:
    // 0751 is kept in the first, and the phone's file gets 0666 in the second.
    fs::permissions(work / "copy/a", fs::perms(0751));
    result push = lumo({"push", "--preserve", "copy", "/back"});
    EXPECT_EQ(push.status, 0) << push.err;
    EXPECT_EQ(test::read_local(phone_root / "back/sub/b"), test::pattern(2000, 2));
    EXPECT_FALSE(fs::exists(phone_root / "back/link"));
    EXPECT_TRUE(contains(push.err, "skipping link copy/link (links are kept with -a)")) << push.err;
    EXPECT_EQ(fs::status(phone_root / "back/a").permissions() & fs::perms::all, fs::perms(0751));

    result quiet = lumo({"-q", "push", "copy", "/quiet"});
    EXPECT_EQ(quiet.status, 0) << "a skipped link is no failure";
    // For whole trees `-q` drops only the lines for each file. Warnings and the final summary
    // stay, and the skipped link is counted there.
    EXPECT_TRUE(std::regex_match(quiet.err, std::regex(R"(lumo-efs: warning: skipping link copy/link \(links are kept with -a\)\n)"
                                                       R"(pushed 2 files: 2010 bytes in \S+ s \(.*\); 1 skipped, 0 failed\n)")))
        << quiet.err;
    EXPECT_EQ(fs::status(phone_root / "quiet/a").permissions() & fs::perms::all, fs::perms(0666));
}

TEST_F(Cli, PullThatFailsBeforeItsFirstFileCreatesNothing) {
    result missing = lumo({"pull", "/absent", "out"});
    EXPECT_EQ(missing.status, 1);
    // An error reported by the phone gives status 1, while a phone that does not answer gives 3,
    // as below.
    EXPECT_TRUE(contains(missing.err, "lumo-efs: /absent: No such file or directory (error 2)\n")) << missing.err;
    EXPECT_FALSE(fs::exists(work / "out"));

    put_phone("d/f", {1});
    sim->set_silent(true);
    result silent = lumo({"pull", "/d", "out"});
    EXPECT_EQ(silent.status, 3);
    // The local folder may be created only once the phone has delivered something to put in it.
    // Otherwise a failed pull would leave an empty "out".
    EXPECT_FALSE(fs::exists(work / "out"));
}

TEST_F(Cli, RenamesOnThePhone) {
    put_phone("efs/a.bin", {1, 2, 3});
    fs::create_directories(phone_root / "efs/dir");
    EXPECT_EQ(lumo({"mv", "/efs/a.bin", "/efs/b.bin"}).status, 0);
    EXPECT_EQ(test::read_local(phone_root / "efs/b.bin"), (bytes{1, 2, 3}));
    // The trailing slash names a folder to move into, so the file keeps its own name and ends up
    // as /efs/dir/b.bin.
    result into = lumo({"mv", "/efs/b.bin", "/efs/dir/"});
    EXPECT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(test::names_in(phone_root / "efs/dir"), std::vector<std::string>{"b.bin"});
    // /efs/b.bin has just been moved away, so the source is what is missing here, and the message
    // names it.
    result missing = lumo({"mv", "/efs/b.bin", "/efs/c.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lumo-efs: /efs/b.bin: No such file or directory (error 2)\n");
    // Into a folder that is not there: that folder is named, not the file.
    result no_folder = lumo({"mv", "/efs/dir/b.bin", "/efs/nope/b.bin"});
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "lumo-efs: cannot move /efs/dir/b.bin to /efs/nope/b.bin: the folder /efs/nope does not exist\n");
    // The refused move must not have touched the source.
    EXPECT_TRUE(fs::exists(phone_root / "efs/dir/b.bin"));
}

TEST_F(Cli, MvReplacesAFileAsRenameDoesEvenWhereThePhoneRefusesTo) {
    // A phone that will not rename onto an existing entry, and one that will.
    for (const bool keeps_existing : {false, true}) {
        SCOPED_TRACE(keeps_existing);
        sim->set_rename_keeps_existing(keeps_existing);
        // Both files are written anew in each pass, because the move in the previous pass used up
        // new.cfg.
        put_phone("efs/new.cfg", {7, 7});
        put_phone("efs/old.cfg", {1});
        const result r = lumo({"mv", "/efs/new.cfg", "/efs/old.cfg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::read_local(phone_root / "efs/old.cfg"), (bytes{7, 7}));
        EXPECT_FALSE(fs::exists(phone_root / "efs/new.cfg"));
        // A folder in the way is never removed to make way.
        fs::create_directories(phone_root / "efs/folder/inside");
        // The target folder is not empty. Both kinds of phone must refuse the move, and both the
        // folder's content and the source file must still be there afterwards.
        put_phone("efs/f.cfg", {3});
        const result onto_folder = lumo({"mv", "/efs/f.cfg", "/efs/folder"});
        EXPECT_EQ(onto_folder.status, 1) << onto_folder.err;
        EXPECT_TRUE(fs::exists(phone_root / "efs/folder/inside"));
        EXPECT_TRUE(fs::exists(phone_root / "efs/f.cfg"));
    }
}

TEST_F(Cli, CatWritesTheBytesAndKeepsBinaryDataOffATerminal) {
    const bytes binary = test::pattern(3000, 5);
    put_phone("efs/blob", binary);
    // 0xC3 0xA9 is a valid two-byte UTF-8 character, so this file counts as text although it has
    // bytes above 0x7F.
    put_phone("efs/text", {'h', 'i', ' ', 0xC3, 0xA9, '\n'});

    result piped = lumo({"cat", "/efs/blob"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Standard output is a file here, so the binary bytes must pass through unchanged and without
    // a question.
    EXPECT_EQ(bytes(piped.out.begin(), piped.out.end()), binary);
    EXPECT_EQ(piped.err, "");

    test::cli_setup terminal;
    // Makes the child see a terminal on standard output, which is what brings the check for binary
    // data into play. Standard error stays a file.
    terminal.stdout_terminal = true;
    result text = lumo({"cat", "/efs/text"}, terminal);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "hi \xc3\xa9\n");

    result refused = lumo({"cat", "/efs/blob"}, terminal);
    EXPECT_EQ(refused.status, 1);
    // The decision has to be made before the first byte is written, so not even the start of the
    // file shows.
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(contains(refused.err, "/efs/blob: binary data, not written to a terminal")) << refused.err;

    result forced = lumo({"cat", "--force", "/efs/blob"}, terminal);
    EXPECT_EQ(forced.status, 0);
    // `--force` lifts the refusal, and even on a terminal the bytes arrive without escaping.
    EXPECT_EQ(bytes(forced.out.begin(), forced.out.end()), binary);

    result missing = lumo({"cat", "/efs/none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lumo-efs: /efs/none: No such file or directory (error 2)\n");
}

TEST_F(Cli, DirectoriesAreMadeAndRemoved) {
    EXPECT_EQ(lumo({"mkdir", "/newdir"}).status, 0);
    EXPECT_TRUE(fs::is_directory(phone_root / "newdir"));
    // A folder with something two levels down, so that `rm -r` has to descend and remove the
    // contents first. Plain `rm` must refuse the same folder before that.
    put_phone("newdir/deep/x", {1});
    put_phone("single", {1});
    EXPECT_EQ(lumo({"rm", "/single"}).status, 0);
    EXPECT_FALSE(fs::exists(phone_root / "single"));
    result plain = lumo({"rm", "/newdir"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(contains(plain.err, "error 21")) << plain.err;
    EXPECT_EQ(lumo({"rm", "-r", "/newdir"}).status, 0);
    EXPECT_FALSE(fs::exists(phone_root / "newdir"));

    EXPECT_EQ(lumo({"mkdir", "-p", "/a/b/c"}).status, 0);
    EXPECT_TRUE(fs::is_directory(phone_root / "a/b/c"));
    EXPECT_EQ(lumo({"mkdir", "-p", "/a/b"}).status, 0) << "what is there already is fine";
    EXPECT_EQ(lumo({"mkdir", "/a/b"}).status, 1) << "but not without -p";
    // `-f` turns a missing target into success. Without it the same removal fails, as the cases of
    // "rm of nothing" check.
    EXPECT_EQ(lumo({"rm", "-f", "/absent"}).status, 0);
    EXPECT_EQ(lumo({"rm", "-rf", "/absent"}).status, 0);
}

struct failure_case {
    const char* name;
    // Sets up the phone's misbehaviour for one case; null means a phone that behaves.
    std::function<void(sim::phone_simulator&)> fault;
    std::vector<std::string> args;
    // 1 stands for an operation that failed, 2 for a wrong command line, and 3 for a phone that
    // gives no valid answer.
    int status;
    // Looked for anywhere in standard error, not compared as a whole. It is a bare pointer, so a
    // text built at run time must outlive the table, as `no_reply` does.
    const char* message;
};

TEST_F(Cli, FailuresNameTheirCauseAndExitStatus) {
    // 600 * 1024 = 614400 bytes against the 512000 the phone has free, so the upload is refused
    // for lack of space without any fault being set.
    test::write_local(work / "big", bytes(600 * 1024, 1));
    // 3000 bytes fit easily, so the cases with this file fail for their own reason and not for
    // want of space.
    test::write_local(work / "small", bytes(3000, 1));
    test::write_local(work / "plain-file", bytes(3, 1));
    fs::create_directories(work / "folder");
    put_phone("f", {1});
    fs::create_directories(phone_root / "dir");
    const std::string no_reply = "no valid reply from the phone on " + sim->slave_path();
    const failure_case cases[] = {
        {"missing file", nullptr, {"get", "/nope"}, 1, "lumo-efs: /nope: No such file or directory (error 2)\n"},
        {"silent phone", [](sim::phone_simulator& s) { s.set_silent(true); }, {"stat", "/"}, 3, no_reply.c_str()},
        {"garbage", [](sim::phone_simulator& s) { s.set_garbage(efs_opendir, true); }, {"ls", "/"}, 3,
         no_reply.c_str()},
        {"full phone", nullptr, {"put", "big", "/x"}, 1, "lumo-efs: /x: Disk space not sufficient\n"},
        {"missing phone folder", nullptr, {"put", "small", "/no/dir/y"}, 1,
         "lumo-efs: /no/dir/y: No such file or directory (error 2)\n"},
        {"relative phone path", nullptr, {"put", "small", "efs/y"}, 2, "lumo-efs: efs/y: phone paths start with /\n"},
        {"relative ls", nullptr, {"ls", "efs"}, 2, "lumo-efs: efs: phone paths start with /\n"},
        {"refused totals", [](sim::phone_simulator& s) { s.set_error(efs_statfs, efs_eio); }, {"put", "small", "/y"},
         1, "lumo-efs: the free space of / could not be read: Input/output error (error 5)\n"},
        {"refused write", [](sim::phone_simulator& s) { s.set_error(efs_write, efs_enospc); }, {"put", "small", "/y"},
         1, "/y: No space left on device (error 28)"},
        {"missing local folder", nullptr, {"get", "/f", "no-such-folder/f"}, 1,
         "lumo-efs: cannot write no-such-folder/f: No such file or directory\n"},
        {"local file as a folder", nullptr, {"get", "/f", "plain-file/f"}, 1,
         "lumo-efs: cannot write plain-file/f: Not a directory\n"},
        {"local file as a pull folder", nullptr, {"pull", "/", "plain-file"}, 1, "lumo-efs: cannot create plain-file: "},
        {"missing local file", nullptr, {"put", "absent", "/z"}, 1, "cannot read absent: No such file or directory"},
        {"local folder to put", nullptr, {"put", "folder", "/z"}, 1, "cannot read folder: not a regular file"},
        {"rm of a directory without -r", nullptr, {"rm", "/dir"}, 1,
         "lumo-efs: /dir: Is a directory (error 21) (rm -r removes it with everything below it)\n"},
        {"rm -r of nothing", nullptr, {"rm", "-r", "/nope"}, 1, "lumo-efs: /nope: No such file or directory (error 2)\n"},
        {"rm of nothing", nullptr, {"rm", "/nope"}, 1, "lumo-efs: /nope: No such file or directory (error 2)\n"},
        {"mkdir -p through a file", nullptr, {"mkdir", "-p", "/f/sub"}, 1, "lumo-efs: /f: File exists (error 17)\n"},
        {"unknown command", nullptr, {"frobnicate"}, 2, "lumo-efs: unknown command frobnicate"},
        {"bad option", nullptr, {"ls", "-z", "/"}, 2, "lumo-efs: unknown option -z (see lumo-efs ls --help)\n"},
        {"bad option before the command", nullptr, {"--frob", "ls", "/"}, 2, "unknown option --frob"},
        {"missing operand", nullptr, {"mv", "/f"}, 2, "NEW is required"},
        {"extra operand", nullptr, {"rm", "/f", "/g"}, 2, "unexpected argument /g for rm"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay in force until reset. Without this line the silent phone of one case would
        // make the following ones fail with status 3.
        sim->reset_faults();
        // An empty `std::function` tests false, and calling it would throw.
        if (c.fault) c.fault(*sim);
        result r = lumo(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    // "/x" is the target of the upload that was too large. "/y" is the target of two cases: one
    // stops at the free-space query, the other at the first refused write.
    EXPECT_FALSE(fs::exists(phone_root / "x")) << "a refused copy touches nothing";
    EXPECT_FALSE(fs::exists(phone_root / "y")) << "nor does a failed one";
    // Several cases name /f, among them `rm /f /g`. A wrong command line must be turned down
    // before anything is sent, or the file would be gone.
    EXPECT_TRUE(fs::exists(phone_root / "f"));
}

TEST_F(Cli, EveryCommandHasItsOwnHelpAndOptionsMayFollowIt) {
    // Asking for help needs no phone: no port is given, and each command must still exit with 0
    // and print to standard output.
    for (const char* command : {"ports", "ls", "stat", "df", "get", "put", "cat", "mkdir", "rm", "mv", "pull", "push"}) {
        SCOPED_TRACE(command);
        result help = run_cli({command, "--help"}, work);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(contains(help.out, std::string("Usage: lumo-efs ") + command)) << help.out;
    }
    result help = run_cli({"--help"}, work);
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"ls", "cat", "mv", "pull", "push"}) EXPECT_TRUE(contains(help.out, command));
    result version = run_cli({"--version"}, work);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "lumo-efs 1.0\n");

    put_phone("efs/f", {1});
    // Global and command options may both follow the operand. The port comes last here, unlike in
    // `lumo`, which puts it first.
    result after = run_cli({"ls", "/efs", "-l", "--port", sim->slave_path()}, work);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_TRUE(std::regex_match(after.out, std::regex(R"(-rw\S+ +1 .* f\n)"))) << after.out;
}

TEST_F(Cli, TraceLogIsOffUnlessAskedFor) {
    put_phone("seen", {1});
    result quiet = run_cli({"--port", sim->slave_path(), "ls", "/"}, work);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The working folder must be empty after the run: a log file made by default would appear in
    // it.
    EXPECT_EQ(test::names_in(work), std::vector<std::string>{}) << "no log.txt";

    result logged = lumo({"--log", "trace.txt", "ls", "/"});
    EXPECT_EQ(logged.status, 0);
    const std::string log = test::read_file((work / "trace.txt").string());
    EXPECT_TRUE(contains(log, "INFO: function: tx_data:")) << log;

    // `-v` sends the log to standard error, so the listing on standard output stays clean enough
    // to be piped.
    result verbose = lumo({"ls", "/", "-v"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, "seen\n");
    std::istringstream lines(verbose.err);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} (INFO|ERROR|WARNING): function: \w+:\d+ .*)")))
            << line;
    // The loop above would pass with no lines at all. This asks for at least nine, so the format
    // check has something to work on.
    EXPECT_GT(count, 8u);
    EXPECT_TRUE(contains(verbose.err, " INFO: function: tx_data:")) << verbose.err;
}

TEST_F(Cli, NamesFromThePhoneNeverReachTheTerminalRaw) {
    // Contains an escape sequence that clears the screen and one that sets the window title,
    // ending in a bell character.
    const std::string hostile = "clear\x1b[2J\x1b]0;title\x07";
    put_phone("d/" + hostile, {1});
    put_phone("d/two\nlines", {2});
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x9b31"
    // would be read as one oversized character. 0xC2 0x9B is U+009B, a control character in valid
    // UTF-8.
    put_phone("d/c1\xc2\x9b" "31m", {3});
    put_phone("d/caf\xe9", {4});
    put_phone("d/caf\xc3\xa9", {5});

    result ls = lumo({"ls", "/d"});
    EXPECT_EQ(ls.status, 0);
    // A readable UTF-8 name is printed as it is. Control characters become escapes: ESC \033, bell
    // \a, newline \n, and U+009B its two bytes in octal, \302\233. A lone byte 0xE9 is not UTF-8
    // and becomes \xe9. The order is by bytes, so 0xC3 comes before 0xE9.
    EXPECT_EQ(ls.out, "c1\\302\\23331m\ncaf\xc3\xa9\ncaf\\xe9\nclear\\033[2J\\033]0;title\\a\ntwo\\nlines\n");
    result wide = lumo({"ls", "-l", "/d"});
    EXPECT_TRUE(contains(wide.out, " clear\\033[2J\\033]0;title\\a\n")) << wide.out;
    // Five entries must give exactly five lines; a raw newline in a name would add a sixth.
    EXPECT_EQ(std::count(wide.out.begin(), wide.out.end(), '\n'), 5);

    // Errors and summaries name files the same way, whether the name came from the
    // phone or from the command line.
    result missing = lumo({"stat", "/d/" + hostile + "x"});
    EXPECT_EQ(missing.err, "lumo-efs: /d/clear\\033[2J\\033]0;title\\ax: No such file or directory (error 2)\n");
    result pull = lumo({"pull", "/d", "out"});
    EXPECT_EQ(pull.status, 0) << pull.err;
    EXPECT_TRUE(contains(pull.err, "/d/two\\nlines: 1 bytes in ")) << pull.err;
    // Checks byte by byte that nothing below 0x20 except newline, and no 0x7F, gets through. Bytes
    // from 0x80 up have to be allowed because of the é; the control character U+009B is covered by
    // the exact comparisons above.
    for (const std::string* text : {&ls.out, &wide.out, &missing.err, &pull.err})
        for (unsigned char c : *text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);

    // Device names too: a product string with a C1 control and a byte that is not UTF-8.
    test::sysfs_fixture sysfs;
    test::fake_usb_device module;
    module.product = "Modem\xc2\x9b" "31m caf\xe9";
    sysfs.add_serial_module(module, 0, 1);
    result ports = run_cli({"ports"}, work, {"LUMO_SYSFS_ROOT=" + sysfs.root()});
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_TRUE(contains(ports.out, "Modem\\302\\23331m caf\\xe9")) << ports.out;
}

TEST_F(Cli, JsonCarriesEveryNameExactlyForAParser) {
    put_phone("d/caf\xc3\xa9", {1});
    put_phone("d/caf\xe9", {2});
    // Split for the same reason as any hex escape followed by a hex digit: the "c" of "c1" would
    // otherwise become part of "\x1b".
    put_phone("d/esc\x1b" "c1\xc2\x85", {3});

    result r = lumo({"ls", "--json", "/d"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The JSON text itself must be free of raw control characters. The ESC in the third name
    // travels as a JSON escape and comes back when parsed.
    for (unsigned char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
    const nlohmann::json entries = nlohmann::json::parse(r.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["name"], "caf\xc3\xa9");
    EXPECT_EQ(entries[0]["name_hex"], "636166c3a9");
    EXPECT_EQ(entries[1]["name"], "caf\\xe9");
    // JSON text cannot hold the lone byte 0xE9, so "name" shows it as four printable characters.
    // "name_hex" carries the true bytes: 63 61 66 e9.
    EXPECT_EQ(entries[1]["name_hex"], "636166e9");
    EXPECT_EQ(entries[2]["name"], "esc\x1b" "c1\xc2\x85");
}

TEST_F(Cli, EntriesWithoutDetailsAreStillListed) {
    put_phone("d/good", {1, 2});
    put_phone("d/refused", {3});
    // A directory whose entries' paths are longer than 255 bytes: listed with their details.
    const std::string deep = "/e/" + std::string(200, 'x') + "/" + std::string(40, 'y');
    // The folder path is 3 + 200 + 1 + 40 = 244 characters, and with "/" and 30 more the entry's
    // path reaches 275. Each single part stays within the 255 bytes that file systems commonly
    // allow. `substr(1)` drops the leading slash, as `put_phone` needs.
    put_phone(deep.substr(1) + "/" + std::string(30, 'z'), {4});
    // Directory replies without details: each entry is stat'ed, and one stat is refused.
    sim->set_readdir_details(sim::readdir_details::zero);
    // Steps in for the phone on one request only: a stat of /d/refused. Returning no value leaves
    // the request to the simulator's own answer.
    sim->set_reply_hook([](const sim::request_info& r) -> std::optional<bytes> {
        const bytes frame(r.frame.begin(), r.frame.end());
        if (r.sub_command != efs_stat || test::sim_phone::path_of(frame, 8) != "/d/refused") return std::nullopt;
        // The reply is seven 32-bit fields. The first is set to the error code and the others stay
        // zero.
        bytes fields(7 * 4, 0);
        test::put_u32(fields, 0, efs_eacces);
        return test::reply_frame(efs_stat, fields);
    });

    result wide = lumo({"ls", "-l", "/d"});
    // The listing is printed in full, but the exit status tells a script that some details are
    // missing.
    EXPECT_EQ(wide.status, 1);
    EXPECT_TRUE(std::regex_match(wide.out, std::regex(R"(-rw\S+ +2 \S+ \S+ good\n-\?{9} +\? +\? +refused\n)"))) << wide.out;
    EXPECT_EQ(wide.err, "lumo-efs: warning: /d: the phone did not give the details of 1 entry: refused\n");

    result json = lumo({"ls", "--json", "/d"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json entries = nlohmann::json::parse(json.out);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["name"], "refused");
    // Unknown values are null and not 0, so a reader of the JSON cannot take the entry for an
    // empty file.
    for (const char* key : {"size", "mode", "mtime", "atime", "ctime"}) EXPECT_TRUE(entries[1][key].is_null()) << key;
    EXPECT_EQ(entries[0]["size"], 2);

    result plain = lumo({"ls", "/d"});
    EXPECT_EQ(plain.status, 0) << "names alone need no details";

    result far = lumo({"ls", "-l", deep});
    // Details are still switched off in the directory replies, so this listing has to stat the
    // entry by its path of 275 characters.
    EXPECT_EQ(far.status, 0) << far.err;
    EXPECT_TRUE(std::regex_match(far.out, std::regex(R"(-rw\S+ +1 \S+ \S+ z{30}\n)"))) << far.out;
}

TEST_F(Cli, PortThatCannotBeOpenedAndNoPortFound) {
    result r = run_cli({"--port", "/dev/lumo-missing", "ls", "/"}, work);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "cannot open /dev/lumo-missing")) << r.err;

    // An empty device tree keeps ports attached to the test machine out of the search, so "none
    // found" is certain.
    fs::create_directories(local.path() / "sysfs/class/tty");
    std::string root = "LUMO_SYSFS_ROOT=" + (local.path() / "sysfs").string();
    r = run_cli({"ls", "/"}, work, {root});
    EXPECT_EQ(r.status, 3) << "no phone";
    EXPECT_TRUE(contains(r.err, "no DM port found")) << r.err;
    r = run_cli({"ports"}, work, {root});
    // Finding nothing is a failure only for a command that needs a phone. Listing the ports then
    // succeeds with empty output.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    test::sysfs_fixture two;
    test::fake_usb_device first, second;
    // The second device needs its own name and number, or both would describe the same device in
    // the fake tree.
    second.name = "1-2";
    second.devnum = "3";
    two.add_serial_module(first, 0, 1);
    two.add_serial_module(second, 1, 1);
    r = run_cli({"ls", "/"}, work, {"LUMO_SYSFS_ROOT=" + two.root()});
    // Status 2, as for a wrong command line, because the cure is to name a port. With no port at
    // all the status is 3.
    EXPECT_EQ(r.status, 2) << "a choice for the user";
    EXPECT_TRUE(contains(r.err, "several DM ports found")) << r.err;
}

// Each field of a `ports -l` line: the columns are two or more spaces apart.
std::vector<std::string> fields_of(const std::string& line) {
    // Two or more spaces separate the columns, so a single space inside a cell does not split it:
    // "LTE Module (ttyUSB0)" stays one field. The -1 below asks for the text between the matches.
    static const std::regex gap(" {2,}");
    return {std::sregex_token_iterator(line.begin(), line.end(), gap, -1), std::sregex_token_iterator()};
}

TEST_F(Cli, PortsLongListingTellsEachModulesPortIdentityAndAccess) {
    test::sysfs_fixture sysfs;
    test::fake_usb_device first;
    first.product = "LTE Module";
    sysfs.add_serial_module(first, 0, 4);
    test::fake_usb_device second;
    second.name = "1-2";
    second.devnum = "7";
    // Given in lower case here and expected as "2C7C" in the listing, which prints identifiers in
    // upper case.
    second.id_vendor = "2c7c";
    second.id_product = "0125";
    second.product = std::string("Caf\xe9");  // a device's own name is printed escaped
    sysfs.add_serial_module(second, 4, 4);
    test::pty_peer node;
    // Gives the first module a real device node that can be opened, so its access column says
    // "yes". The second module's node is left out to bring out the "no" with its reason.
    sysfs.make_link("dev/ttyUSB0", node.slave_path());  // ttyUSB4 has no node
    const std::string dev = sysfs.root() + "/dev";

    // Both roots have to be redirected: one says which modules exist, the other where their device
    // nodes are looked up.
    result r = run_cli({"ports", "-l"}, work, {"LUMO_SYSFS_ROOT=" + sysfs.root(), "LUMO_DEV_ROOT=" + dev});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // A heading and one line for each module, although each module has several serial ports.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(fields_of(lines[0]),
              (std::vector<std::string>{"PORT", "USB", "INTERFACE", "SERIAL", "ACCESS", "NAME", "BY-ID"}));
    EXPECT_EQ(fields_of(lines[1]), (std::vector<std::string>{dev + "/ttyUSB0", "05C6:9091", "00", "-", "yes",
                                                             "LTE Module (ttyUSB0)", "-"}));
    EXPECT_EQ(fields_of(lines[2]), (std::vector<std::string>{dev + "/ttyUSB4", "2C7C:0125", "00", "-",
                                                             "no (no " + dev + "/ttyUSB4)", "Caf\\xe9 (ttyUSB4)", "-"}));
    // The columns line up.
    EXPECT_EQ(lines[0].find("USB "), lines[1].find("05C6"));
    // The second module's access cell, "no (no .../ttyUSB4)", is much wider than "yes". The
    // heading lines up with its name only if the column is padded to the widest cell.
    EXPECT_EQ(lines[0].find("NAME"), lines[2].find("Caf"));

    // Without -l: the display names, as before.
    r = run_cli({"ports"}, work, {"LUMO_SYSFS_ROOT=" + sysfs.root()});
    EXPECT_EQ(r.out, "LTE Module (ttyUSB0)\nCaf\\xe9 (ttyUSB4)\n");
}

// Takes three causes in turn: a port in use, a port that is not there and a port the user may not
// open. None of them needs a phone that answers, so the fixture is not used.
TEST(CliPortAccess, APortThatDoesNotOpenSaysWhyAndWhatToDo) {
    test::scratch_dir local;
    const fs::path work = local.path();

    // Held by a second process: named, with its pid.
    test::pty_peer held;
    {
        // The inner block ends the holding process before the next cases begin.
        test::port_holding_process holder(held.slave_path(), "lumo-holder");
        // The run below only means something once the other process really has the port open.
        ASSERT_TRUE(holder.holding());
        const result r = run_cli({"--port", held.slave_path(), "ls", "/"}, work);
        EXPECT_EQ(r.status, 3);
        // This test keeps the pty open too (its far end), so it is named beside the holder.
        EXPECT_TRUE(contains(r.err, "cannot open " + held.slave_path() + ": Device or resource busy\n"
                                    "  The port is in use: held by "))
            << r.err;
        EXPECT_TRUE(contains(r.err, "lumo-holder (pid " + std::to_string(holder.pid()) + ")")) << r.err;
    }

    // Not there: the DM ports that are.
    test::sysfs_fixture sysfs;
    test::fake_usb_device module;
    module.product = "LTE Module";
    sysfs.add_serial_module(module, 2, 3);
    // The fake device tree makes the list of ports in the message predictable: exactly the one
    // module added above.
    const result missing =
        run_cli({"--port", "/dev/lumo-missing", "ls", "/"}, work, {"LUMO_SYSFS_ROOT=" + sysfs.root()});
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(contains(missing.err, "cannot open /dev/lumo-missing: no such port (looked for /dev/lumo-missing)\n"
                                      "  The port does not exist: the module is not attached, or the port name is "
                                      "wrong.\n  DM ports found:\n    LTE Module (ttyUSB2)\n"))
        << missing.err;

    // Not allowed: the group that may open it, and the user that is not in it.
    test::pty_peer forbidden;
    const std::string group = test::forbid_to_unprivileged(forbidden.slave_path());
    const fs::path open_folder = work / "for-anyone";  // where the unprivileged run may write its output
    fs::create_directories(open_folder);
    // The run below happens as another user, who must be able to enter this folder to reach what
    // lies in it. It gets 0755, and only the subfolder is open for writing.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(open_folder, fs::perms::all);
    // A copy of the program where the unprivileged user can reach it: the build folder
    // may lie below one that only its owner may enter.
    test::cli_setup unprivileged;
    unprivileged.program = work / "lumo-efs";
    fs::copy_file(LUMO_EFS_PATH, unprivileged.program);
    fs::permissions(unprivileged.program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    // Status and error text are packed into one string because the helper hands back a single
    // string; "3|lumo-efs: ..." is checked as one piece.
    const std::optional<std::string> refused = test::run_unprivileged([&] {
        const result r = run_cli({"--port", forbidden.slave_path(), "ls", "/"}, open_folder, unprivileged);
        return std::to_string(r.status) + "|" + r.err;
    });
    // Has to be fatal: the checks that follow read the value.
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(contains(*refused, "3|lumo-efs: cannot open " + forbidden.slave_path() + ": Permission denied\n"))
        << *refused;
    // The helper may return no group name. The hint about group membership is then not checked,
    // only the refusal itself.
    if (!group.empty()) {
        EXPECT_TRUE(contains(*refused, "  The port belongs to group " + group + " and your user (nobody) is not in it"))
            << *refused;
    }
}

TEST_F(Cli, PortMustBeASerialDevice) {
    // One MiB with a recognisable pattern. Its comparison after the runs shows that nothing was
    // written into a file mistaken for a port.
    const bytes data = test::pattern(1 << 20, 6);
    test::write_local(work / "notes.bin", data);
    fs::create_directories(work / "folder");
    // A link to the port is a legitimate way to name it, so what counts is what the link leads to.
    // The last run in this test relies on it.
    fs::create_symlink(sim->slave_path(), work / "by-id-link");
    for (const char* name : {"notes.bin", "folder"}) {
        SCOPED_TRACE(name);
        const std::string port = (work / name).string();
        result r = run_cli({"--port", port, "ls", "/"}, work);
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(contains(r.err, "cannot open " + port + ": not a serial port")) << r.err;
    }
    EXPECT_EQ(test::read_local(work / "notes.bin"), data);

    put_phone("seen", {1});
    result linked = run_cli({"--port", (work / "by-id-link").string(), "ls", "/"}, work);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, "seen\n");
}

TEST_F(Cli, TraceLogNeverFollowsASymlink) {
    test::write_local(local.path() / "victim", {'o', 'l', 'd'});
    fs::create_symlink(local.path() / "victim", work / "log.txt");
    put_phone("seen", {1});
    result r = run_cli({"--port", sim->slave_path(), "--log", "log.txt", "ls", "/"}, work);
    // The command itself goes on without the log, so a log that cannot be written costs a warning
    // and not the listing.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "seen\n");
    EXPECT_EQ(test::read_local(local.path() / "victim"), (bytes{'o', 'l', 'd'}));
    // The link must also still be a link, neither removed nor replaced by a new log file.
    EXPECT_TRUE(fs::is_symlink(work / "log.txt"));
    EXPECT_TRUE(contains(r.err, "lumo-efs: warning: the trace log log.txt is not written (it is a symbolic link); "
                                "logging is off for this run\n"))
        << r.err;
}

TEST_F(Cli, HostileNamesNeverLeaveTheLocalFolder) {
    put_phone("d/good", {1, 2});
    // The phone claims /d holds "..", "../../escape", "." and "good".
    sim->set_reply_hook([](const sim::request_info& r) -> std::optional<bytes> {
        if (r.sub_command != efs_readdir) return std::nullopt;
        static const char* names[] = {"..", "../../escape", ".", "good"};
        const bytes request(r.frame.begin(), r.frame.end());
        // The position asked for is a 32-bit number at byte 12 and starts at 1: position 2 yields
        // names[1], "../../escape". Anything outside 1 to 4 gets an empty name.
        std::uint32_t seq = test::get_u32(request, 12);
        if (seq < 1 || seq > 4) return test::readdir_reply(request, 0, "");
        return test::readdir_reply(request, seq == 4 ? 0 : 1, names[seq - 1]);
    });
    result r = lumo({"pull", "/d", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_local(work / "out/good"), (bytes{1, 2}));
    std::vector<std::string> made;
    // Searches from the scratch folder and not from "out": seen from work/out, "../../escape"
    // would land directly in the scratch folder.
    for (const auto& e : fs::recursive_directory_iterator(local.path()))
        if (e.path().filename() == "escape") made.push_back(e.path());
    EXPECT_TRUE(made.empty());
    // The three are "..", "../../escape" and ".". They are left out with a warning, and the pull
    // still succeeds with "good".
    EXPECT_TRUE(contains(r.err, "warning: /d: left out 3 entries")) << r.err;

    result ls = lumo({"ls", "/d"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out, "good\n");

    // The phone answers for itself again, since the next check is about a name given on the
    // command line.
    sim->set_reply_hook(nullptr);
    // Without a local name the last part of the path would be used, and here that is "..", which
    // must be refused.
    result get = lumo({"get", "/d/.."});
    EXPECT_EQ(get.status, 1);
    EXPECT_TRUE(contains(get.err, "cannot name a local file")) << get.err;
}

// Waits for the phone to have taken about half of a file written 1 KiB a request.
std::function<bool()> halfway(sim::phone_simulator& phone, std::size_t file_bytes) {
    // Holds the simulator by reference, so it may be used only while that lives; the size is
    // copied. Each call looks through the whole record again.
    return [&phone, file_bytes] {
        std::size_t writes = 0;
        for (const auto& frame : phone.requests())
            if (frame.size() >= 8 && frame[6] == efs_write) ++writes;
        // Holds only for runs with `--chunk 1024`: 96 * 1024 bytes make 96 writes, so the
        // condition is met at 98304 / 1024 / 2 = 48.
        return writes >= file_bytes / 1024 / 2;
    };
}

TEST_F(Cli, CtrlCDuringAPutKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const bytes old_data = test::pattern(700, 1), big = test::pattern(96 * 1024, 2);
    put_phone("efs/a.bin", old_data);
    test::write_local(work / "big.bin", big);
    // At 5 ms a reply, 96 writes take about half a second, which leaves the condition, checked
    // every few milliseconds, ample time to strike in the middle of the copy.
    sim->set_reply_delay(std::chrono::milliseconds(5));
    test::cli_setup at_half;
    at_half.when = halfway(*sim, big.size());
    at_half.signal = SIGINT;

    result r = lumo({"--chunk", "1024", "put", "big.bin", "/efs/a.bin"}, at_half);

    // 128 plus the signal number 2. The program ends by its own exit after cleaning up; a death by
    // the signal would be reported as -1.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "lumo-efs: interrupted: copy of big.bin to /efs/a.bin stopped; /efs/a.bin is as it was\n"))
        << r.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/a.bin"), old_data);
    // Only the old name is left on the phone, so the half-written copy is gone.
    EXPECT_EQ(test::names_in(phone_root / "efs"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(test::names_in(work), std::vector<std::string>{"big.bin"});
    const std::vector<int> sent = subcommands();
    // Fewer than the 96 writes of a full copy, which shows that the signal came in time and the
    // transfer really broke off.
    EXPECT_LT(count_of(efs_write), big.size() / 1024) << "stopped part-way";
    EXPECT_EQ(sent.back(), efs_unlink) << "the temporary file was removed last";
}

TEST_F(Cli, SigtermDuringAGetKeepsTheOldLocalFile) {
    const bytes old_data = test::pattern(700, 1), big = test::pattern(96 * 1024, 2);
    put_phone("efs/a.bin", big);
    test::write_local(work / "a.bin", old_data);
    sim->set_reply_delay(std::chrono::milliseconds(5));
    test::cli_setup at_half;
    at_half.when = [this] {
        std::size_t reads = 0;
        for (const auto& frame : sim->requests())
            if (frame.size() >= 8 && frame[6] == efs_read) ++reads;
        // Half of the 96 reads that 96 KiB take at 1 KiB each.
        return reads >= 48;
    };
    at_half.signal = SIGTERM;

    result r = lumo({"--chunk", "1024", "get", "/efs/a.bin", "a.bin"}, at_half);

    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_TRUE(contains(r.err, "interrupted: copy of /efs/a.bin to a.bin stopped; a.bin is as it was\n")) << r.err;
    EXPECT_EQ(test::read_local(work / "a.bin"), old_data);
    EXPECT_EQ(test::names_in(work), std::vector<std::string>{"a.bin"});
    // The last request closes the file on the phone, so an interrupted download does not leave it
    // open there.
    EXPECT_EQ(subcommands().back(), efs_close);
}

TEST_F(Cli, ProgressBarOnATerminalShowsNameBytesRateAndTimeToGo) {
    const bytes big = test::pattern(64 * 1024, 3);
    test::write_local(work / "big.bin", big);
    // Slows the copy down enough for the bar to be drawn while there is still something to do.
    sim->set_reply_delay(std::chrono::milliseconds(5));
    test::cli_setup terminal;
    terminal.stderr_terminal = true;

    result r = lumo({"put", "big.bin", "/big.bin"}, terminal);

    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch bar;
    // The bar starts with a carriage return and ends by clearing the rest of the line, so a
    // shorter update leaves no remains of a longer one. It is 20 cells wide.
    EXPECT_TRUE(std::regex_search(
        r.err, bar, std::regex(R"(\r/big\.bin +\d+% \[[#.]{20}\] \d+/65536 bytes \d+\.\d (B|KiB|MiB)/s ETA \d+:\d\d\x1b\[K)")))
        << r.err;
    // The line is wiped before the summary is printed, so the summary takes the bar's place and is
    // the last thing on the terminal.
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\r\x1b\[K/big\.bin: 65536 bytes in \d+\.\d{3} s \(.*\)\n$)")))
        << r.err;
    EXPECT_EQ(test::read_local(phone_root / "big.bin"), big);
}

TEST(CliSimulate, WorksWithNoOtherSetUp) {
    test::scratch_dir dir;
    // No port, no fixture and no prepared folder: the program brings its own simulated phone.
    result r = run_cli({"--simulate", "ls", "/efs_public/fs_scrub/1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{}) << "no trace log by default";
}

// Phones of each kind: get, put and pull give the very bytes, the log names the size
// learnt, and --chunk 1024 asks for exactly 1 KiB.
TEST_F(Cli, CopiesLearnTheChunkSizeOfEachKindOfPhone) {
    // 70000 bytes are no multiple of a chunk: 8 * 8192 + 4464, or 68 * 1024 + 368. Each copy thus
    // needs several requests and ends with a partial one.
    const bytes data = test::pattern(70000, 5);
    struct kind {
        const char* name;
        std::optional<std::uint32_t> max_read, max_write, refuse_above;
        const char* learnt_read;
    } kinds[] = {{"takes 8 KiB", {}, {}, {}, "8192"},
                 {"caps at 1 KiB", 1024, 1024, {}, "1024"},
                 {"refuses above 1 KiB", {}, {}, 1024, "1024"},
                 {"short reads of 700", 700, 700, {}, "1024"}};
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // All three limits are set in each pass, and an empty value lifts a limit, so nothing
        // carries over from the kind of phone before.
        sim->set_read_limit(k.max_read);
        sim->set_write_limit(k.max_write);
        sim->set_refuse_large(k.refuse_above);
        put_phone("efs/d/a.bin", data);
        test::write_local(work / "up.bin", data);
        // Removes what the previous pass left, the log included, so that neither old files nor an
        // old "learnt" line can satisfy the checks.
        fs::remove_all(work / "pulled");
        const std::string log = (work / "chunk-log.txt").string();
        fs::remove(log);
        const result get = lumo({"--log", log, "get", "/efs/d/a.bin", "got.bin"});
        ASSERT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(test::read_local(work / "got.bin"), data);
        const bytes raw = test::read_local(log);
        const std::string text(raw.begin(), raw.end());
        // The phone that sends 700 bytes at a time is still expected to log 1024: the size learnt
        // is what to ask for, not what one reply brought.
        EXPECT_TRUE(contains(text, std::string("read chunk size learnt: ") + k.learnt_read + " bytes")) << text;
        const result put = lumo({"put", "up.bin", "/efs/d/b.bin"});
        ASSERT_EQ(put.status, 0) << put.err;
        EXPECT_EQ(test::read_local(phone_root / "efs/d/b.bin"), data);
        const result pull = lumo({"pull", "/efs/d", (work / "pulled").string()});
        ASSERT_EQ(pull.status, 0) << pull.err;
        EXPECT_EQ(test::read_local(work / "pulled/a.bin"), data);
        EXPECT_EQ(test::read_local(work / "pulled/b.bin"), data);

        // The loop below looks at each read request in the record, so the reads of the earlier
        // copies have to go first.
        sim->clear_requests();
        const result plain = lumo({"--chunk", "1024", "get", "/efs/d/a.bin", "plain.bin"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(test::read_local(work / "plain.bin"), data);
        for (const auto& f : sim->requests())
            if (f.size() >= 16 && f[6] == efs_read) {
                // The length asked for is in bytes 12 and 13, low byte first: 0x00 0x04 is 1024.
                // It applies to the last request too, although only 368 bytes remain.
                EXPECT_EQ(f[12] | f[13] << 8, 1024);
            }
    }
    sim->set_read_limit({});
    sim->set_write_limit({});
    sim->set_refuse_large({});
}

}  // namespace
}  // namespace lumo
