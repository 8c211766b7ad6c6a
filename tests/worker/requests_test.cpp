// Listings, changes, totals and the life of the worker, through its queue.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "worker_fixture.h"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using requests = worker_test;

std::set<std::string> host_names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::set<std::string> as_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

TEST_F(requests, AListingFillsTheTreeNodeThenTheList) {
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/data", 42});
    ASSERT_TRUE(settle());

    const auto calls = panes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pane, "tree");
    EXPECT_EQ(calls[0].item, 42u);
    EXPECT_EQ(calls[1].pane, "list");
    EXPECT_EQ(calls[1].path, "/efs/data");  // the list learns which directory it shows
    EXPECT_EQ(calls[0].names, calls[1].names);
    EXPECT_EQ(as_set(calls[1].names), host_names(host("/efs/data")));

    const auto entries = panes.last_entries();
    const auto odd = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "odd_2500.bin"; });
    ASSERT_NE(odd, entries.end());
    EXPECT_EQ(odd->type, entry_file);
    EXPECT_EQ(odd->size, 2500);
}

// Whoever looks at the log after a request finds all of it there, not only what the
// buffer happened to let through.
TEST_F(requests, EachRequestsRecordsAreOnTheDiskBeforeTheNextOneRuns) {
    const std::string log = "requests-flush.txt";
    std::remove(log.c_str());
    trace_log_close();
    trace_log_set_path(log);
    post(WM_EFS_MAKE_DIR, new std::string("/flush"));
    const bool settled = settle();  // its totals query runs once the directory's request is over
    std::ifstream in(log, std::ios::binary);
    const std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(on_disk.find("First few bytes: 7E 01 0D 00 4B 3E 09 00 00 00 2F 66 6C 75 73 68 \n\n"), std::string::npos)
        << on_disk;  // the request, with its path
    EXPECT_NE(on_disk.find("First few bytes: 7E 01 08 00 4B 3E 09 00 00 00 00 00 7E \n\n"), std::string::npos)
        << on_disk;  // the phone's answer, the request's last record
    EXPECT_TRUE(fs::is_directory(host("/flush")));
    trace_log_close();
    trace_log_set_path("log.txt");
    EXPECT_TRUE(settled);
}

TEST_F(requests, AFailedListingLeavesBothPanesAsTheyWere) {
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/no_such_dir", 1});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(panes.calls().empty());

    // Also when the phone fails to close the directory after reading it.
    phone->set_error(efs_closedir, efs_eio);
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/data", 1});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(panes.calls().empty());
}

TEST_F(requests, AListingWithNoTreePaneStillFillsTheList) {
    set_tree_pane(nullptr);
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/sys", 5});
    ASSERT_TRUE(settle());
    const auto calls = panes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pane, "list");
}

// A change posted right before a listing of its folder shows in that listing.
TEST_F(requests, AChangeFollowedByAListingShowsTheChange) {
    write_file("new.bin", pattern(3000));
    struct change_case {
        const char* name;
        std::function<void()> post_change;
        const char* folder;
        const char* entry;
        bool present;
    };
    const std::vector<change_case> cases = {
        {"make a folder", [this] { post(WM_EFS_MAKE_DIR, new std::string("/efs/data/fresh")); }, "/efs/data",
         "fresh", true},
        {"copy a file in",
         [this] {
             post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/new.bin",
                                                       .local_path = "new.bin",
                                                       .notify_window = &window});
         },
         "/efs/data", "new.bin", true},
        {"remove a file", [this] { post(WM_EFS_REMOVE_FILE, new std::string("/efs/data/one_byte.bin")); },
         "/efs/data", "one_byte.bin", false},
        {"remove a folder with all below it", [this] { post(WM_EFS_REMOVE_TREE, new std::string("/efs/data/logs")); },
         "/efs/data", "logs", false},
        {"clear the scrub folder", [this] { EXPECT_TRUE(post_request(id, WM_EFS_CLEAR_SCRUB)); },
         "/efs_public/fs_scrub", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panes.clear();
        c.post_change();
        post(WM_EFS_LIST_DIR, new efs_list_request{c.folder, 9});
        ASSERT_TRUE(settle());

        const auto calls = panes.calls();
        ASSERT_EQ(calls.size(), 2u);
        const auto names = as_set(calls[1].names);
        EXPECT_EQ(names.count(c.entry) == 1, c.present);
        EXPECT_EQ(names, host_names(host(c.folder)));
    }
    EXPECT_FALSE(fs::exists(host("/efs/data/logs/2024")));
    EXPECT_EQ(read_file(host("/efs/data/new.bin")), pattern(3000));
}

TEST_F(requests, TotalsAreSentWithTheRecordAndZeroAfterAFailure) {
    sim::sim_options options;
    options.block_size = 1024;
    options.total_blocks = 5000;
    options.avail_blocks = 1234;
    start_phone(options);

    post(WM_EFS_QUERY_SPACE, new efs_space_request{"/", &window});
    ASSERT_TRUE(settle());
    phone->set_error(efs_statfs, efs_eio);
    post(WM_EFS_QUERY_SPACE, new efs_space_request{"/", &window});
    ASSERT_TRUE(settle());

    const auto got = window.messages();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& m : got) {
        EXPECT_TRUE(m.sent);
        EXPECT_EQ(m.message, WM_EFS_SPACE_INFO);
    }
    EXPECT_EQ(got[0].totals.block_size, 1024u);
    EXPECT_EQ(got[0].totals.total_blocks, 5000u);
    EXPECT_EQ(got[0].totals.avail_blocks, 1234u);
    const efs_statfs_info zero{};
    EXPECT_EQ(std::memcmp(&got[1].totals, &zero, sizeof zero), 0);
}

TEST_F(requests, RequestsPostedFromAnotherThreadRunInPostingOrder) {
    // Each folder needs the one before it, and the copy needs the last: any other
    // order fails on the phone.
    write_file("deep.bin", pattern(1500));
    std::thread poster([&] {
        post_request(id, WM_EFS_CONNECT);
        std::string dir;
        for (int level = 0; level < 8; ++level) {
            dir += level ? "/" + std::to_string(level) : "/efs/chain";
            post_request(id, WM_EFS_MAKE_DIR, new std::string(dir));
        }
        post_request(id, WM_EFS_PUT_FILE,
                     new efs_put_request{
                         .phone_path = dir + "/deep.bin", .local_path = "deep.bin", .notify_window = &window});
        post_request(id, WM_EFS_LIST_DIR, new efs_list_request{dir, 3});
    });
    poster.join();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(phone->handshake_seen());
    const auto calls = panes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].names, std::vector<std::string>{"deep.bin"});
    EXPECT_EQ(read_file(host("/efs/chain/1/2/3/4/5/6/7/deep.bin")), pattern(1500));
}

TEST_F(requests, QuitRunsWhatCameBeforeItAndFreesWhatCameAfter) {
    // The first request holds the worker in a message box while the rest is queued.
    phone->set_error(efs_statfs, efs_eio);
    write_file("some.bin", pattern(10));
    box.hold();
    post(WM_EFS_PUT_FILE,
         new efs_put_request{.phone_path = "/efs/data/some.bin", .local_path = "some.bin", .notify_window = &window});
    ASSERT_TRUE(box.wait_for_count(1));

    post(WM_EFS_MAKE_DIR, new std::string("/efs/before"));
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs", 1});
    ASSERT_TRUE(post_request(id, WM_QUIT));
    // Still accepted (the worker has not ended yet), never run, freed by the worker.
    post(WM_EFS_MAKE_DIR, new std::string("/efs/after"));
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs", 2});
    post(WM_EFS_PUT_FILE,
         new efs_put_request{.phone_path = "/efs/after.bin", .local_path = "some.bin", .notify_window = &window});
    post(WM_EFS_GET_FILE, new efs_get_request{"/efs/sys/boot_count", "after.bin", &window});
    post(WM_EFS_QUERY_SPACE, new efs_space_request{"/", &window});
    post(WM_EFS_REMOVE_FILE, new std::string("/efs/sys/boot_count"));
    post(WM_EFS_REMOVE_TREE, new std::string("/efs/sys"));
    box.dismiss();

    ASSERT_TRUE(wait_for_thread_exit(id, patience));
    EXPECT_TRUE(fs::is_directory(host("/efs/before")));
    EXPECT_FALSE(fs::exists(host("/efs/after")));
    EXPECT_TRUE(fs::exists(host("/efs/sys/boot_count")));
    EXPECT_TRUE(window.messages().empty());
    const auto calls = panes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].item, 1u);

    // The worker is gone: a post fails and the helper frees the record itself.
    EXPECT_FALSE(post_request(id, WM_EFS_MAKE_DIR, new std::string("/efs/late")));
    EXPECT_FALSE(post_request(id, WM_EFS_CONNECT));
}

TEST_F(requests, UnknownNumbersAndMismatchedRecordsAreRefusedOrIgnored) {
    // A record that does not belong to the number never reaches the worker.
    EXPECT_FALSE(post_request(id, WM_EFS_LIST_DIR, new std::string("/efs")));
    EXPECT_FALSE(post_request(id, WM_EFS_GET_FILE, static_cast<efs_get_request*>(nullptr)));
    // Numbers outside the request range are ignored, and so is a request without its record.
    EXPECT_TRUE(post_request(id, WM_USER + 50));
    EXPECT_TRUE(post_thread_message(id, WM_EFS_LIST_DIR, 0, 0));
    phone->clear_requests();
    ASSERT_TRUE(settle());
    EXPECT_EQ(sub_commands(), std::vector<int>{efs_statfs});  // settle()'s own
    EXPECT_TRUE(panes.calls().empty());
}

}  // namespace
}  // namespace lumo::test
