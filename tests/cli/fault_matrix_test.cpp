// Every command of lumo-efs against every fault the simulated phone can play: the
// phone falls silent (at once or part-way), garbles, splits or delays its replies,
// refuses any one sub-command, or disappears part-way; and against phones that
// misbehave: stray frames, late repeats of earlier replies, short reads and writes,
// directories and files that never end. In every cell the program ends within its
// bound with a clear message and a fitting exit status, leaves no local file destroyed
// or half-written under its real name, changes nothing on the phone outside its
// target, and the next command works again. Where a misbehaving phone still answers
// everything the command needs, the command does exactly what it does against a
// well-behaved phone.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "cli_runner.h"
#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"
#include "tree_snapshot.h"
#include "unchanged_outside.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::cli_result;

const std::vector<std::uint8_t> phone_data = test::pattern(5000, 11);
const std::vector<std::uint8_t> local_data = test::pattern(3000, 12);
const std::vector<std::uint8_t> old_local = test::pattern(700, 13);

using outcomes = std::map<int, std::set<int>>;  // sub-command -> fitting exit statuses

struct command_case {
    const char* name;
    std::vector<std::string> args;
    std::string phone_target;  // what the command may change on the phone ("" none)
    std::string local_target;  // what it may create or change locally ("" none)
    // Where a refused or garbled reply to one sub-command does not fail the command
    // (1 for a refusal, 3 for garbage otherwise): what it was asked to do got done.
    outcomes on_error = {};
    outcomes on_garbage = {};
};

// Test names show the command's name, not the bytes of the record.
void PrintTo(const command_case& c, std::ostream* out) { *out << c.name; }

// The phone's error field of a directory entry is not consulted: a refused read ends
// the listing like its end.
const outcomes readdir_refused = {{efs_readdir, {0, 1}}};
// A file that was read to its end is complete whatever its close, fstat or stat say.
const outcomes read_done = {{efs_close, {0, 1}}, {efs_fstat, {0, 1}}, {efs_stat, {0, 1}}, {efs_readdir, {0, 1}}};
const outcomes read_done_garbled = {{efs_close, {0, 3}}, {efs_fstat, {0, 3}}, {efs_stat, {0, 3}}};

outcomes with(outcomes base, const outcomes& more) {
    for (const auto& [sub, statuses] : more) base[sub] = statuses;
    return base;
}

const outcomes stale_listing_refused = {{efs_opendir, {0}}, {efs_readdir, {0}}, {efs_closedir, {0}}};
const outcomes stale_listing_garbled = {{efs_opendir, {0}}, {efs_readdir, {0}}, {efs_closedir, {0}}};

const command_case commands[] = {
    // A listing whose details the phone would not give fails, whatever the reason.
    {"ls", {"ls", "-l", "/efs"}, "", "", readdir_refused, {{efs_stat, {1, 3}}}},
    {"stat", {"stat", "/efs/a.bin"}, "", ""},
    {"df", {"df"}, "", ""},
    {"get", {"get", "/efs/a.bin", "dst.bin"}, "", "dst.bin", read_done, read_done_garbled},
    // Before it writes, a put clears away the temporary files that cut-off uploads to
    // the same name left: a listing that fails only leaves them.
    {"put", {"put", "src.bin", "/efs/new.bin"}, "/efs/new.bin", "", stale_listing_refused, stale_listing_garbled},
    // Replacing a file: its temporary file lies beside it, in the same directory.
    {"put_over", {"put", "src.bin", "/efs/over/a.bin"}, "/efs/over", "", stale_listing_refused, stale_listing_garbled},
    {"cat", {"cat", "/efs/a.bin"}, "", "", {{efs_close, {0, 1}}, {efs_fstat, {0, 1}}},
     {{efs_close, {0, 3}}, {efs_fstat, {0, 3}}}},
    {"mv", {"mv", "/efs/tree/f1", "/efs/tree/f1.moved"}, "/efs/tree", ""},
    {"mkdir", {"mkdir", "/efs/newdir"}, "/efs/newdir", ""},
    {"rm", {"rm", "/efs/a.bin"}, "/efs/a.bin", ""},
    // The removal is judged by looking afterwards: a garbled reply to a removal the
    // phone carried out, or a refused close of a walked directory, leaves nothing behind.
    {"rm_r", {"rm", "-r", "/efs/tree"}, "/efs/tree", "", {{efs_readdir, {0, 1}}, {efs_closedir, {0, 1}}},
     {{efs_unlink, {0}}, {efs_rmdir, {0}}, {efs_opendir, {1, 3}}, {efs_readdir, {1, 3}}, {efs_closedir, {0, 1, 3}}}},
    {"pull", {"pull", "/efs/tree", "out"}, "", "out", read_done, read_done_garbled},
    // A refused directory read ends the listing as an empty one (its error field is not
    // read): each file is then made only where nothing has its name, which goes well.
    {"push", {"push", "srcdir", "/efs/pushed"}, "/efs/pushed", "", {{efs_readdir, {0, 1}}}},
    // A backup reads the tree as a pull does, and writes its archive only when whole.
    // Without the phone's totals the manifest has none: the archive is whole all the same.
    {"backup", {"backup", "/efs/tree", "out.tar"}, "", "out.tar", with(read_done, {{efs_statfs, {0}}}),
     with(read_done_garbled, {{efs_statfs, {0}}})},
    // The folder tree_copy holds what /efs/tree holds.
    // A refused directory read ends the listing as an empty one: the phone's folder then
    // differs from the backup, and says so.
    {"diff", {"diff", "tree_copy", "/efs/tree"}, "", "", read_done, read_done_garbled},
    {"restore", {"restore", "srcdir", "/efs/restored"}, "/efs/restored", "", {{efs_readdir, {0, 1}}}},
};

struct fault {
    std::string name;
    std::function<void(sim::phone_simulator&)> apply;
    std::set<int> allowed;  // exit statuses that fit
    bool disconnects = false;
    // The phone still works off a backlog of late replies when the command gives up;
    // the next command can only work once it is through.
    bool backlog = false;
};

class FaultMatrix : public ::testing::TestWithParam<command_case> {
protected:
    void SetUp() override {
        phone_root = scratch.path() / "phone";
        work = scratch.path() / "work";
    }

    // A fresh phone and local folder for one cell.
    void lay_out() {
        fs::remove_all(phone_root);
        fs::remove_all(work);
        fs::create_directories(phone_root / "efs/tree/sub");
        fs::create_directories(work / "srcdir/inner");
        test::write_local(phone_root / "efs/a.bin", phone_data);
        test::write_local(phone_root / "efs/keep.bin", phone_data);
        fs::create_directories(phone_root / "efs/over");
        test::write_local(phone_root / "efs/over/a.bin", phone_data);
        test::write_local(phone_root / "efs/tree/f1", test::pattern(1500, 1));
        test::write_local(phone_root / "efs/tree/sub/f2", test::pattern(10, 2));
        test::write_local(work / "src.bin", local_data);
        test::write_local(work / "dst.bin", old_local);
        test::write_local(work / "srcdir/x", local_data);
        test::write_local(work / "srcdir/inner/y", local_data);
        fs::create_directories(work / "tree_copy/sub");
        test::write_local(work / "tree_copy/f1", test::pattern(1500, 1));
        test::write_local(work / "tree_copy/sub/f2", test::pattern(10, 2));
        sim::sim_options options;
        options.root = phone_root.string();
        phone = std::make_unique<sim::phone_simulator>(options);
        ASSERT_TRUE(phone->start());
    }

    cli_result lumo(const std::vector<std::string>& args) {
        std::vector<std::string> full{"--port", phone->slave_path(), "--no-log"};
        full.insert(full.end(), args.begin(), args.end());
        return test::run_cli(full, work);
    }

    // What a clean run of the command leaves and says.
    struct clean_result {
        std::set<int> subcommands;
        std::uint64_t frames = 0;
        test::tree phone, local;
        std::string out;
    };

    clean_result clean_run(const command_case& c) {
        clean_result clean;
        lay_out();
        cli_result r = lumo(c.args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        clean.frames = phone->request_count();
        for (const auto& f : phone->requests())
            if (f.size() >= 8 && f[0] == 0x7E && f[1] == 0x01) clean.subcommands.insert(f[6] | f[7] << 8);
        clean.phone = test::tree_snapshot(phone_root);
        clean.local = comparable(test::tree_snapshot(work));
        clean.out = without_times(r.out);
        return clean;
    }

    // A local tree as two runs can agree on it: an archive stands for its members, less
    // the manifest, which records when and through which port the backup was made.
    static test::tree comparable(test::tree local) {
        for (auto& [path, data] : local) {
            if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tar") != 0) continue;
            std::string members;
            struct archive* a = archive_read_new();
            archive_read_support_format_tar(a);
            if (archive_read_open_memory(a, data.data(), data.size()) == ARCHIVE_OK) {
                archive_entry* e = nullptr;
                while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
                    const std::string name = archive_entry_pathname(e);
                    if (name == ".lumo-manifest.json") continue;
                    members += name + " " + std::to_string(archive_entry_mode(e)) + " ";
                    char block[4096];
                    for (la_ssize_t n; (n = archive_read_data(a, block, sizeof block)) > 0;) members.append(block, n);
                    members += "\n";
                }
            }
            archive_read_free(a);
            data.assign(members.begin(), members.end());
        }
        return local;
    }

    // Output with its local times masked: a cell may run in another minute.
    static std::string without_times(const std::string& out) {
        return std::regex_replace(out, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"), "<time>");
    }

    // Runs the command against the phone as `apply` leaves it and checks what must hold
    // whatever the outcome; returns what the program said.
    cli_result check_cell(const command_case& c, const fault& f) {
        SCOPED_TRACE(std::string(c.name) + " / " + f.name);
        lay_out();
        auto phone_before = test::tree_snapshot(phone_root);
        auto local_before = test::tree_snapshot(work);
        f.apply(*phone);
        cli_result r = lumo(c.args);

        EXPECT_NE(r.status, -1) << "crashed or hung";
        EXPECT_TRUE(f.allowed.count(r.status)) << "exit " << r.status << ": " << r.err;
        if (r.status != 0) {
            EXPECT_NE(r.err.find("lumo-efs: "), std::string::npos) << "no message: " << r.err;
        }

        // Nothing outside the targets changed, on either side.
        phone->reset_faults();
        test::expect_unchanged_outside(phone_before, test::tree_snapshot(phone_root), c.phone_target, "phone");
        auto local_after = test::tree_snapshot(work);
        test::expect_unchanged_outside(local_before, local_after, "/" + c.local_target, "local");
        for (const auto& entry : local_after) {
            EXPECT_EQ(entry.first.find(".lumo-"), std::string::npos) << "temporary left: " << entry.first;
        }
        // A download either left the old file or put the whole new one in its place.
        if (c.local_target == "dst.bin") {
            auto now = local_after["/dst.bin"];
            EXPECT_TRUE(now == old_local || (r.status == 0 && now == phone_data)) << "dst.bin damaged";
        }

        // The next command works again (on a new pty when the phone went away).
        if (f.backlog) std::this_thread::sleep_for(std::chrono::seconds(1));
        if (f.disconnects || !phone->running()) {
            phone->stop();
            if (!phone->start()) {
                ADD_FAILURE() << "the phone did not start again";
                return r;
            }
        }
        cli_result next = lumo({"stat", "/efs/keep.bin"});
        EXPECT_EQ(next.status, 0) << "next command: " << next.err;
        return r;
    }

    test::scratch_dir scratch;
    fs::path phone_root, work;
    std::unique_ptr<sim::phone_simulator> phone;
};

TEST_P(FaultMatrix, EveryFaultEndsCleanly) {
    const command_case& c = GetParam();
    const clean_result clean = clean_run(c);
    const std::set<int>& subcommands = clean.subcommands;
    // Part-way: the start-up frames and about half of the command's own requests.
    const std::uint64_t handshake_frames = 4;
    const std::uint64_t midway = handshake_frames + (clean.frames - handshake_frames) / 2;

    std::vector<fault> faults = {
        {"silent", [](sim::phone_simulator& s) { s.set_silent(true); }, {3}},
        {"silent part-way", [=](sim::phone_simulator& s) { s.set_silent_after(midway); }, {3}},
        // Each reply in two pieces, a short pause apart: well inside the pause a reply may
        // take between bytes, also where a loaded sanitizer build oversleeps.
        {"split replies",
         [](sim::phone_simulator& s) { s.set_split_replies(true, std::chrono::milliseconds(2)); }, {0}},
        {"replies too late", [](sim::phone_simulator& s) { s.set_reply_delay(std::chrono::milliseconds(600)); },
         {1, 3}, false, true},
        {"gone part-way", [=](sim::phone_simulator& s) { s.set_disconnect_after(midway); }, {3}, true},
    };
    for (int sub : subcommands) {
        auto fitting = [sub](const outcomes& o, int usual) {
            auto it = o.find(sub);
            return it == o.end() ? std::set<int>{usual} : it->second;
        };
        faults.push_back({"error on " + std::to_string(sub),
                          [sub](sim::phone_simulator& s) { s.set_error(static_cast<std::uint16_t>(sub), efs_eio); },
                          fitting(c.on_error, 1)});
        // Garbage where a reply belongs: a phone that sent nothing readable is gone (3);
        // one whose frames answer other requests is there, but not understood (1).
        faults.push_back({"garbage on " + std::to_string(sub),
                          [sub](sim::phone_simulator& s) { s.set_garbage(static_cast<std::uint16_t>(sub), true); },
                          c.on_garbage.count(sub) ? c.on_garbage.at(sub) : std::set<int>{1, 3}});
    }
    for (const fault& f : faults) check_cell(c, f);
}

// A phone that misbehaves, and the commands it keeps from succeeding.
struct misbehaving_phone {
    std::string name;
    std::function<void(sim::phone_simulator&)> apply;
    std::map<std::string, std::set<int>> failing;  // command -> fitting exit statuses
    std::string message;                            // what such a command says
};

const misbehaving_phone misbehaving_phones[] = {
    {"stray frames", [](sim::phone_simulator& s) { s.set_stray_frames(true); }, {}, ""},
    // A late repeat of an earlier reply comes just ahead of the reply to the next
    // request; where the two carry the same echo (a stat after a stat) the later one is
    // taken, and a sync poll's reply must echo the poll's number: every command works.
    {"repeated replies", [](sim::phone_simulator& s) { s.set_repeated_replies(true); }, {}, ""},
    {"short reads", [](sim::phone_simulator& s) { s.set_read_limit(512); }, {}, ""},
    {"short writes", [](sim::phone_simulator& s) { s.set_write_limit(512); }, {}, ""},
    {"endless directories", [](sim::phone_simulator& s) { s.set_endless_directories(true); },
     {{"ls", {1}}, {"pull", {1}}, {"rm_r", {0, 1}}, {"push", {1}}, {"backup", {1}}, {"diff", {1}}},
     "the listing was cut short"},
    // The phone answers, so it is there (not exit 3): what it sent is told.
    {"endless reads", [](sim::phone_simulator& s) { s.set_endless_reads(true); },
     {{"get", {1}}, {"pull", {1}}, {"cat", {1}}, {"backup", {1}}, {"diff", {1}}},
     "the phone sent data past the size it gave"},
};

TEST_P(FaultMatrix, MisbehavingPhonesAreSeenThrough) {
    const command_case& c = GetParam();
    const clean_result clean = clean_run(c);
    for (const misbehaving_phone& m : misbehaving_phones) {
        SCOPED_TRACE(std::string(c.name) + " / " + m.name);
        const auto failing = m.failing.find(c.name);
        const std::set<int> allowed = failing == m.failing.end() ? std::set<int>{0} : failing->second;
        cli_result r = check_cell(c, {m.name, m.apply, allowed});
        if (r.status != 0) {
            EXPECT_NE(r.err.find(m.message), std::string::npos) << r.err;
        }
        if (r.status == 0) {
            EXPECT_TRUE(test::tree_snapshot(phone_root) == clean.phone) << "the phone differs from a clean run";
            EXPECT_TRUE(comparable(test::tree_snapshot(work)) == clean.local) << "the PC differs from a clean run";
        }
        if (r.status == 0) {
            EXPECT_EQ(without_times(r.out), clean.out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultMatrix, ::testing::ValuesIn(commands),
                         [](const ::testing::TestParamInfo<command_case>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
