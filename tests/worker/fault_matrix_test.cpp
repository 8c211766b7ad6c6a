// Every request of the worker against every fault the simulated phone can play: the
// phone falls silent (at once or part-way), garbles, splits or delays its replies,
// refuses any one sub-command, or disappears part-way; and against phones that
// misbehave: stray frames, late repeats of earlier replies, short reads and writes,
// directories and files that never end. In every cell the request ends within its
// bound: a failed listing leaves the panes alone, a transfer that began also ends,
// no local file is damaged or left half-written, nothing on the phone outside the
// request's target changes, and the next request works again. Where a misbehaving
// phone still answers everything the request needs, the request does exactly what it
// does against a well-behaved phone; a listing the phone never ends is cut short, and
// the user is told, as of every failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "tree_snapshot.h"
#include "unchanged_outside.h"
#include "worker_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct request_case {
    const char* name;
    std::string phone_target;  // what the request may change on the phone ("" none)
    // Posts the request; `local` is a scratch folder on the PC.
    std::function<void(thread_id, message_window*, const fs::path& local)> post;
};

// Test names show the request's name, not the bytes of the record.
void PrintTo(const request_case& r, std::ostream* out) { *out << r.name; }

const bytes phone_data = pattern(5000);
const bytes old_local(700, 0x5A);

const request_case requests[] = {
    {"list", "",
     [](thread_id id, message_window*, const fs::path&) {
         post_request(id, WM_EFS_LIST_DIR, new efs_list_request{"/efs", 7});
     }},
    {"put", "/efs/new.bin",
     [](thread_id id, message_window* w, const fs::path& local) {
         post_request(id, WM_EFS_PUT_FILE,
                      new efs_put_request{.phone_path = "/efs/new.bin",
                                          .local_path = (local / "src.bin").string(),
                                          .notify_window = w});
     }},
    {"get", "",
     [](thread_id id, message_window* w, const fs::path& local) {
         post_request(id, WM_EFS_GET_FILE, new efs_get_request{"/efs/a.bin", (local / "dst.bin").string(), w});
     }},
    {"remove_file", "/efs/a.bin",
     [](thread_id id, message_window*, const fs::path&) {
         post_request(id, WM_EFS_REMOVE_FILE, new std::string("/efs/a.bin"));
     }},
    {"make_dir", "/efs/newdir",
     [](thread_id id, message_window*, const fs::path&) {
         post_request(id, WM_EFS_MAKE_DIR, new std::string("/efs/newdir"));
     }},
    {"remove_tree", "/efs/tree",
     [](thread_id id, message_window*, const fs::path&) {
         post_request(id, WM_EFS_REMOVE_TREE, new std::string("/efs/tree"));
     }},
    {"query_space", "",
     [](thread_id id, message_window* w, const fs::path&) {
         post_request(id, WM_EFS_QUERY_SPACE, new efs_space_request{"/", w});
     }},
    {"clear_scrub", "/efs_public/fs_scrub/1",
     [](thread_id id, message_window*, const fs::path&) { post_request(id, WM_EFS_CLEAR_SCRUB); }},
    {"connect", "", [](thread_id id, message_window*, const fs::path&) { post_request(id, WM_EFS_CONNECT); }},
};

struct fault {
    std::string name;
    std::function<void(sim::phone_simulator&)> apply;
    bool disconnects = false;
    bool backlog = false;  // the phone still works off late replies afterwards
    bool endless_listing = false;  // the phone lists more than the directory holds
};

class WorkerFaultMatrix : public worker_test, public ::testing::WithParamInterface<request_case> {
protected:
    void SetUp() override {
        local = scratch / "local";
        worker_test::SetUp();
    }

    void lay_out() {
        fs::remove_all(scratch);
        fs::create_directories(scratch / "phone/efs/tree/sub");
        fs::create_directories(scratch / "phone/efs_public/fs_scrub/1");
        fs::create_directories(local);
        write_file((scratch / "phone/efs/a.bin").string(), phone_data);
        write_file((scratch / "phone/efs/keep.bin").string(), phone_data);
        write_file((scratch / "phone/efs/tree/f1").string(), pattern(1500));
        write_file((scratch / "phone/efs/tree/sub/f2").string(), pattern(10));
        write_file((scratch / "phone/efs_public/fs_scrub/1/s").string(), pattern(20));
        write_file((local / "src.bin").string(), pattern(3000));
        write_file((local / "dst.bin").string(), old_local);
        sim::sim_options options;
        options.root = (scratch / "phone").string();
        start_phone(options);
    }

    // What a run of the request leaves: the phone's files and the PC's, what the panes
    // were given and what the user was told.
    struct outcome {
        test::tree phone, local;
        std::vector<std::vector<std::string>> pane_names;
        std::vector<std::string> told;
    };
    outcome outcome_now(std::size_t texts_before) {
        outcome o{test::tree_snapshot(scratch / "phone"), test::tree_snapshot(local), {}, box.texts()};
        o.told.erase(o.told.begin(), o.told.begin() + static_cast<long>(texts_before));
        for (const auto& call : panes.calls()) o.pane_names.push_back(call.names);
        return o;
    }

    // Runs the request once without a fault: its sub-commands and frame count.
    outcome clean_run(const request_case& r, std::set<int>& subs, std::uint64_t& frames) {
        lay_out();
        panes.clear();
        const std::size_t texts_before = box.texts().size();
        r.post(id, &window, local);
        EXPECT_TRUE(settle());
        frames = phone->request_count() - 1;  // the settling totals query is not the request's
        auto all = phone->requests();
        all.pop_back();
        for (const auto& f : all)
            if (f.size() >= 8 && f[0] == 0x7E && f[1] == 0x01) subs.insert(f[6] | f[7] << 8);
        return outcome_now(texts_before);
    }

    // Runs the request against the phone as the fault leaves it and checks what must
    // hold whatever the outcome; returns the outcome (taken before the next request).
    outcome check_cell(const request_case& r, const fault& f) {
        SCOPED_TRACE(std::string(r.name) + " / " + f.name);
        lay_out();
        auto phone_before = test::tree_snapshot(scratch / "phone");
        const std::size_t messages_before = window.messages().size();
        const std::size_t texts_before = box.texts().size();
        panes.clear();
        f.apply(*phone);
        r.post(id, &window, local);
        EXPECT_TRUE(settle()) << "the request did not end in time";

        // A transfer that began has ended.
        std::vector<window_message> seen = window.messages();
        seen.erase(seen.begin(), seen.begin() + messages_before);
        int open_transfers = 0;
        for (const auto& m : seen) {
            if (m.message == WM_EFS_PROGRESS_BEGIN) ++open_transfers;
            if (m.message == WM_EFS_PROGRESS_END) --open_transfers;
            EXPECT_GE(open_transfers, 0);
        }
        EXPECT_EQ(open_transfers, 0);

        // A listing either failed and left the panes alone, or gave the tree and the
        // list the same entries, in the phone's order (a bad reply may end it early).
        auto calls = panes.calls();
        if (!calls.empty()) {
            EXPECT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls.front().names, calls.back().names);
            const std::vector<std::string> whole{"a.bin", "keep.bin", "tree"};
            const auto& names = calls.front().names;
            const std::size_t shared = std::min(names.size(), whole.size());
            EXPECT_TRUE(std::equal(names.begin(), names.begin() + static_cast<long>(shared), whole.begin()))
                << "not a prefix of the directory";
            EXPECT_TRUE(names.size() <= whole.size() || f.endless_listing) << "more than the directory";
        }

        // Local files: the download's destination is whole, old or new.
        bytes dst = read_file((local / "dst.bin").string());
        EXPECT_TRUE(dst == old_local || dst == phone_data) << "dst.bin damaged";
        for (const auto& e : fs::directory_iterator(local))
            EXPECT_EQ(e.path().filename().string().find(".lumo-"), std::string::npos) << e.path();

        // Nothing outside the target changed on the phone.
        phone->reset_faults();
        const outcome result = outcome_now(texts_before);
        test::expect_unchanged_outside(phone_before, test::tree_snapshot(scratch / "phone"), r.phone_target, "phone");

        // The next request works again.
        if (f.backlog) std::this_thread::sleep_for(std::chrono::seconds(1));
        if (f.disconnects || !phone->running()) {
            phone->stop();
            if (!phone->start() || !port_connect(phone->slave_path().c_str())) {
                ADD_FAILURE() << "the phone did not start again";
                return result;
            }
        }
        panes.clear();
        post_request(id, WM_EFS_LIST_DIR, new efs_list_request{"/", 1});
        EXPECT_TRUE(settle());
        auto after = panes.calls();
        EXPECT_EQ(after.size(), 2u) << "the next listing failed";
        if (after.size() == 2) {
            EXPECT_EQ(after[1].names, (std::vector<std::string>{"efs", "efs_public"}));
        }
        return result;
    }

    fs::path scratch = fs::temp_directory_path() / ("lumo-worker-matrix-" + std::to_string(::getpid()));
    fs::path local;
};

TEST_P(WorkerFaultMatrix, EveryFaultEndsCleanly) {
    const request_case& r = GetParam();
    std::set<int> subs;
    std::uint64_t frames = 0;
    clean_run(r, subs, frames);
    if (HasFailure()) return;
    const std::uint64_t midway = std::max<std::uint64_t>(frames / 2, 1);

    std::vector<fault> faults = {
        {"silent", [](sim::phone_simulator& s) { s.set_silent(true); }},
        {"silent part-way", [=](sim::phone_simulator& s) { s.set_silent_after(midway); }},
        {"split replies", [](sim::phone_simulator& s) { s.set_split_replies(true); }},
        {"replies too late", [](sim::phone_simulator& s) { s.set_reply_delay(std::chrono::milliseconds(600)); },
         false, true},
        {"gone part-way", [=](sim::phone_simulator& s) { s.set_disconnect_after(midway); }, true},
    };
    for (int sub : subs) {
        faults.push_back({"error on " + std::to_string(sub),
                          [sub](sim::phone_simulator& s) { s.set_error(static_cast<std::uint16_t>(sub), efs_eio); }});
        faults.push_back({"garbage on " + std::to_string(sub),
                          [sub](sim::phone_simulator& s) { s.set_garbage(static_cast<std::uint16_t>(sub), true); }});
    }
    for (const fault& f : faults) check_cell(r, f);
    fs::remove_all(scratch);
}

// A phone that misbehaves, and the requests that cannot do against it what they do
// against a well-behaved one.
struct misbehaving_phone {
    std::string name;
    std::function<void(sim::phone_simulator&)> apply;
    std::set<std::string> differing;  // requests whose outcome differs from a clean run
    // Requests that tell the user so, with what their one message holds.
    std::map<std::string, std::string> told;
    bool endless_listing = false;
};

const std::string cut_short = "than can be taken in";

const misbehaving_phone misbehaving_phones[] = {
    {"stray frames", [](sim::phone_simulator& s) { s.set_stray_frames(true); }, {}, {}},
    // A late repeat of an earlier reply comes just ahead of the reply to the next
    // request; where the two carry the same echo the later one is taken, and a sync
    // poll's reply must echo the poll's number: every request does what it does on a
    // well-behaved phone.
    {"repeated replies", [](sim::phone_simulator& s) { s.set_repeated_replies(true); }, {}, {}},
    {"short reads", [](sim::phone_simulator& s) { s.set_read_limit(512); }, {}, {}},
    {"short writes", [](sim::phone_simulator& s) { s.set_write_limit(512); }, {}, {}},
    // The listing shows what it read; the removals remove what they gathered, which
    // here is all there is.
    {"endless directories", [](sim::phone_simulator& s) { s.set_endless_directories(true); }, {"list"},
     {{"list", cut_short}, {"remove_tree", cut_short}, {"clear_scrub", cut_short}}, true},
    // The download fails, and says so: the old local file stays.
    {"endless reads", [](sim::phone_simulator& s) { s.set_endless_reads(true); }, {"get"},
     {{"get", "/efs/a.bin: the phone sent data past the size it gave"}}},
};

TEST_P(WorkerFaultMatrix, MisbehavingPhonesAreSeenThrough) {
    const request_case& r = GetParam();
    std::set<int> subs;
    std::uint64_t frames = 0;
    const outcome clean = clean_run(r, subs, frames);
    if (HasFailure()) return;
    for (const misbehaving_phone& m : misbehaving_phones) {
        SCOPED_TRACE(std::string(r.name) + " / " + m.name);
        fault f{m.name, m.apply};
        f.endless_listing = m.endless_listing;
        const outcome got = check_cell(r, f);
        if (!m.differing.count(r.name)) {
            EXPECT_TRUE(got.phone == clean.phone) << "the phone differs from a clean run";
            EXPECT_TRUE(got.local == clean.local) << "the PC differs from a clean run";
            EXPECT_EQ(got.pane_names, clean.pane_names);
        }
        if (const auto told = m.told.find(r.name); told != m.told.end()) {
            ASSERT_EQ(got.told.size(), 1u);
            EXPECT_NE(got.told[0].find(told->second), std::string::npos) << got.told[0];
        } else {
            EXPECT_EQ(got.told, clean.told);
        }
        if (m.endless_listing && r.name == std::string("list")) {
            ASSERT_EQ(got.pane_names.size(), 2u);
            EXPECT_EQ(got.pane_names[1].size(), efs_mgr::max_directory_entries);
        }
        if (m.differing.count(r.name) && r.name == std::string("get")) {
            EXPECT_EQ(read_file((local / "dst.bin").string()), old_local);
        }
    }
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Requests, WorkerFaultMatrix, ::testing::ValuesIn(requests),
                         [](const ::testing::TestParamInfo<request_case>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
