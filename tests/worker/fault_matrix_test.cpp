// Every request of the worker against every fault the simulated phone can play: the
// phone falls silent (at once or part-way), garbles, splits or delays its replies,
// refuses any one sub-command, or disappears part-way. In every cell the request ends
// within its bound and fails silently where it fails: a failed listing leaves the
// panes alone, a transfer that began also ends, no local file is damaged or left
// half-written, nothing on the phone outside the request's target changes, and the
// next request works again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tree_snapshot.h"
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
         post_request(id, WM_EFS_PUT_FILE, new efs_put_request{"/efs/new.bin", (local / "src.bin").string(), 0x241, 0666, w});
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

    // Runs the request once without a fault: its sub-commands and frame count.
    void clean_run(const request_case& r, std::set<int>& subs, std::uint64_t& frames) {
        lay_out();
        r.post(id, &window, local);
        ASSERT_TRUE(settle());
        frames = phone->request_count() - 1;  // the settling totals query is not the request's
        auto all = phone->requests();
        all.pop_back();
        for (const auto& f : all)
            if (f.size() >= 8 && f[0] == 0x7E && f[1] == 0x01) subs.insert(f[6] | f[7] << 8);
    }

    void check_cell(const request_case& r, const fault& f) {
        SCOPED_TRACE(std::string(r.name) + " / " + f.name);
        lay_out();
        auto phone_before = test::tree_snapshot(scratch / "phone");
        const std::size_t messages_before = window.messages().size();
        panes.clear();
        f.apply(*phone);
        r.post(id, &window, local);
        ASSERT_TRUE(settle()) << "the request did not end in time";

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
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].names, calls[1].names);
            const std::vector<std::string> whole{"a.bin", "keep.bin", "tree"};
            EXPECT_TRUE(std::equal(calls[0].names.begin(), calls[0].names.end(), whole.begin()))
                << "not a prefix of the directory";
        }

        // Local files: the download's destination is whole, old or new.
        bytes dst = read_file((local / "dst.bin").string());
        EXPECT_TRUE(dst == old_local || dst == phone_data) << "dst.bin damaged";
        for (const auto& e : fs::directory_iterator(local))
            EXPECT_EQ(e.path().filename().string().find(".lumo-"), std::string::npos) << e.path();

        // Nothing outside the target changed on the phone.
        phone->reset_faults();
        auto phone_after = test::tree_snapshot(scratch / "phone");
        for (const auto& [path, data] : phone_before) {
            if (!test::inside_target(path, r.phone_target)) {
                EXPECT_EQ(phone_after[path], data) << "phone " << path;
            }
        }
        for (const auto& [path, data] : phone_after) {
            if (!test::inside_target(path, r.phone_target)) {
                EXPECT_TRUE(phone_before.count(path)) << "phone gained " << path;
            }
        }

        // The next request works again.
        if (f.backlog) std::this_thread::sleep_for(std::chrono::seconds(1));
        if (f.disconnects || !phone->running()) {
            phone->stop();
            ASSERT_TRUE(phone->start());
            ASSERT_TRUE(port_connect(phone->slave_path().c_str()));
        }
        panes.clear();
        post_request(id, WM_EFS_LIST_DIR, new efs_list_request{"/", 1});
        ASSERT_TRUE(settle());
        auto after = panes.calls();
        ASSERT_EQ(after.size(), 2u) << "the next listing failed";
        EXPECT_EQ(after[1].names, (std::vector<std::string>{"efs", "efs_public"}));
    }

    fs::path scratch = fs::temp_directory_path() / ("lumo-worker-matrix-" + std::to_string(::getpid()));
    fs::path local;
};

TEST_P(WorkerFaultMatrix, EveryFaultEndsCleanly) {
    const request_case& r = GetParam();
    std::set<int> subs;
    std::uint64_t frames = 0;
    clean_run(r, subs, frames);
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
                          [sub](sim::phone_simulator& s) { s.set_error(static_cast<std::uint16_t>(sub), 5); }});
        faults.push_back({"garbage on " + std::to_string(sub),
                          [sub](sim::phone_simulator& s) { s.set_garbage(static_cast<std::uint16_t>(sub), true); }});
    }
    for (const fault& f : faults) check_cell(r, f);
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Requests, WorkerFaultMatrix, ::testing::ValuesIn(requests),
                         [](const ::testing::TestParamInfo<request_case>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
