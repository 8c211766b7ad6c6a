// What the worker tells the user: every failure with its file and reason, a phone
// that does not answer or is gone, the replace question, the totals it cannot read,
// the copies it announces and the ones that are cancelled, and the stat of an entry.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "worker/transfer_cancel.h"
#include "worker_fixture.h"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using reports = worker_test;

struct failing_request {
    const char* name;
    std::function<void(thread_id, message_window*)> post;
    std::string told;
};

TEST_F(reports, EveryFailedRequestNamesItsFileAndTheReason) {
    fs::create_directories("a_folder");
    const failing_request cases[] = {
        {"list", [](thread_id id, message_window*) { post_request(id, WM_EFS_LIST_DIR, new efs_list_request{"/efs/nope", 1}); },
         "Cannot list /efs/nope: No such file or directory (error 2)"},
        {"delete",
         [](thread_id id, message_window*) { post_request(id, WM_EFS_REMOVE_FILE, new std::string("/efs/nope.bin")); },
         "Cannot delete /efs/nope.bin: No such file or directory (error 2)"},
        {"make directory",
         [](thread_id id, message_window*) { post_request(id, WM_EFS_MAKE_DIR, new std::string("/efs/data")); },
         "Cannot create the directory /efs/data: File exists (error 17)"},
        {"remove directory",
         [](thread_id id, message_window*) { post_request(id, WM_EFS_REMOVE_TREE, new std::string("/efs/nope")); },
         "Cannot delete the directory /efs/nope: No such file or directory (error 2)"},
        {"properties",
         [](thread_id id, message_window*) { post_request(id, WM_EFS_STAT, new efs_stat_request{"/efs/nope"}); },
         "Cannot read the properties of /efs/nope: No such file or directory (error 2)"},
        {"copy from a phone file that is not there",
         [](thread_id id, message_window* w) {
             post_request(id, WM_EFS_GET_FILE, new efs_get_request{"/efs/nope.bin", "got.bin", w});
         },
         "/efs/nope.bin: No such file or directory (error 2)"},
        {"copy into a local folder that is not there",
         [](thread_id id, message_window* w) {
             post_request(id, WM_EFS_GET_FILE, new efs_get_request{"/efs/data/one_byte.bin", "no_dir/got.bin", w});
         },
         "cannot write no_dir/got.bin: No such file or directory"},
        {"copy onto a local folder",
         [](thread_id id, message_window* w) {
             post_request(id, WM_EFS_GET_FILE, new efs_get_request{"/efs/data/one_byte.bin", "a_folder", w});
         },
         "cannot write a_folder: Is a directory"},
        {"copy into a phone directory that is not there",
         [](thread_id id, message_window* w) {
             write_file("small.bin", pattern(10));
             post_request(id, WM_EFS_PUT_FILE,
                          new efs_put_request{.phone_path = "/efs/nope/small.bin", .local_path = "small.bin",
                                              .notify_window = w});
         },
         // The totals of a directory that is not there are no totals: the fixed text,
         // and why below it.
         "Disk space not sufficient\n/efs/nope/small.bin: No such file or directory (error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = box.texts().size();
        c.post(id, &window);
        ASSERT_TRUE(settle());
        const auto texts = box.texts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back(), c.told);
    }
    EXPECT_TRUE(box.unreachable().empty());
}

TEST_F(reports, APhoneRefusalDuringACopyIsTold) {
    write_file("up.bin", pattern(3000));
    phone->set_error(efs_open, efs_eacces);
    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/up.bin", .local_path = "up.bin",
                                              .notify_window = &window});
    ASSERT_TRUE(settle());
    phone->set_error(efs_open, std::nullopt);
    EXPECT_EQ(box.texts(), std::vector<std::string>{"/efs/data/up.bin: Permission denied (error 13)"});

    phone->set_error(efs_write, efs_enospc);
    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/up.bin", .local_path = "up.bin",
                                              .notify_window = &window});
    ASSERT_TRUE(settle());
    ASSERT_EQ(box.texts().size(), 2u);
    EXPECT_EQ(box.texts()[1], "/efs/data/up.bin: No space left on device (error 28)");
}

TEST_F(reports, ALostLinkIsToldAsSuchAndNotAsTheRequestsFailure) {
    // The phone disappears in the middle of a listing; the requests behind it find
    // the port failed too (the window closes it at the first report).
    phone->set_disconnect_after(3);
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/data", 1});
    post(WM_EFS_REMOVE_FILE, new std::string("/efs/data/one_byte.bin"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(box.texts().empty());
    const auto unreachable = box.unreachable();
    ASSERT_FALSE(unreachable.empty());
    for (const auto why : unreachable) EXPECT_EQ(why, phone_unreachable_reason::link_lost);
    EXPECT_TRUE(panes.calls().empty());

    // Once the port is closed (as the window does), later failures add nothing.
    port_disconnect();
    const std::size_t told = box.unreachable().size();
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs", 1});
    ASSERT_TRUE(settle());
    EXPECT_EQ(box.unreachable().size(), told);
    EXPECT_TRUE(box.texts().empty());

    // A new phone on a new port works.
    phone->reset_faults();
    phone->stop();
    ASSERT_TRUE(phone->start());
    ASSERT_TRUE(port_connect(phone->slave_path().c_str()));
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs", 1});
    ASSERT_TRUE(settle());
    EXPECT_EQ(panes.calls().size(), 2u);

}

TEST_F(reports, AnUnansweredHandshakeIsWarnedAboutAndOnlyASilentPhoneIsUnreachable) {
    // A port already switched answers its file-system requests: warn and go on, as the
    // tool does.
    phone->set_ignore_handshake(true);
    post_request(id, WM_EFS_CONNECT);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(box.unreachable().empty());
    EXPECT_EQ(box.warnings(), std::vector<std::string>{"The phone did not answer the start-up handshake; going on"});

    // Nothing answers at all: the phone is unreachable.
    phone->set_silent(true);
    post_request(id, WM_EFS_CONNECT);
    ASSERT_TRUE(settle());
    EXPECT_EQ(box.unreachable(), std::vector<phone_unreachable_reason>{phone_unreachable_reason::no_answer});

    phone->reset_faults();
    post_request(id, WM_EFS_CONNECT);
    ASSERT_TRUE(settle());
    EXPECT_EQ(box.unreachable().size(), 1u);  // a handshake that works says nothing
    EXPECT_EQ(box.warnings().size(), 1u);
}

TEST_F(reports, AListingBrokenOffByABadReplyIsToldAsNotWhole) {
    phone->set_garbage(efs_readdir, true);
    post(WM_EFS_LIST_DIR, new efs_list_request{"/efs/data", 1});
    ASSERT_TRUE(settle());
    ASSERT_EQ(box.texts().size(), 1u);
    EXPECT_EQ(box.texts()[0], "The phone's reply broke off the listing of /efs/data: it may hold more than the 0 "
                              "entries shown.");
    EXPECT_TRUE(box.unreachable().empty());
}

TEST_F(reports, FailedTotalsAreZeroAndTheStatusSaysTheyAreUnknown) {
    phone->set_error(efs_statfs, efs_eio);
    post(WM_EFS_QUERY_SPACE, new efs_space_request{"/", &window});
    ASSERT_TRUE(settle());
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_EQ(window.messages()[0].totals.block_size, 0u);
    // The settling query failed too.
    // The status follows the zero totals (so the settling query's may still be coming).
    ASSERT_FALSE(box.statuses().empty());
    EXPECT_EQ(box.statuses()[0], "Free space unknown: Input/output error (error 5)");
    EXPECT_TRUE(box.texts().empty());
}

TEST_F(reports, AnExistingPhoneFileIsReplacedOnlyWhenTheUserAgrees) {
    const std::string target = "/efs/data/odd_2500.bin";
    const bytes old_contents = read_file(host(target));
    write_file("new.bin", pattern(700, 3));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        box.answer_replace(yes);
        post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = target, .local_path = "new.bin",
                                                  .notify_window = &window, .ask_before_replacing = true});
        ASSERT_TRUE(settle());
        EXPECT_EQ(read_file(host(target)), yes ? pattern(700, 3) : old_contents);
    }
    // Each time about the file as it was: 2,500 bytes.
    EXPECT_EQ(box.questions(), (std::vector<std::string>{target + " 2500", target + " 2500"}));

    // Nothing to replace, nothing asked; and a request that does not ask replaces.
    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/fresh.bin", .local_path = "new.bin",
                                              .notify_window = &window, .ask_before_replacing = true});
    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/one_byte.bin", .local_path = "new.bin",
                                              .notify_window = &window});
    ASSERT_TRUE(settle());
    EXPECT_EQ(box.questions().size(), 2u);
    EXPECT_EQ(read_file(host("/efs/data/fresh.bin")), pattern(700, 3));
    EXPECT_EQ(read_file(host("/efs/data/one_byte.bin")), pattern(700, 3));
    EXPECT_TRUE(box.texts().empty());
}

TEST_F(reports, CopiesAreAnnouncedWithANumberThatCancelsOnlyThem) {
    // Slow enough that the copy is still running when the cancel comes.
    phone->set_reply_delay(std::chrono::milliseconds(5));
    write_local("old_local.bin", bytes{'o', 'l', 'd'});
    post(WM_EFS_GET_FILE, new efs_get_request{"/efs/data/large_64k.bin", "old_local.bin", &window});
    ASSERT_TRUE(box.wait_for_transfer());
    const std::uint64_t transfer = box.last_transfer();
    cancel_transfer(transfer + 1);  // another copy's number: this one goes on
    ASSERT_TRUE(window.wait_for_count(3));  // begin and two steps
    cancel_transfer(transfer);
    ASSERT_TRUE(settle());

    EXPECT_EQ(box.transfers(), std::vector<std::string>{"/efs/data/large_64k.bin -> old_local.bin"});
    EXPECT_TRUE(box.texts().empty()) << "a cancelled copy is no failure to tell";
    EXPECT_EQ(read_file("old_local.bin"), (bytes{'o', 'l', 'd'}));
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".lumo-"), std::string::npos) << e.path();
    const auto messages = window.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().message, WM_EFS_PROGRESS_END);
    EXPECT_LT(messages.size(), 2u + 64u) << "it stopped before the end";

    // The next copy has a number of its own, and runs whole.
    phone->set_reply_delay(std::chrono::milliseconds(0));
    post(WM_EFS_GET_FILE, new efs_get_request{"/efs/data/large_64k.bin", "old_local.bin", &window});
    ASSERT_TRUE(settle());
    EXPECT_GT(box.last_transfer(), transfer);
    EXPECT_EQ(read_file("old_local.bin"), read_file(host("/efs/data/large_64k.bin")));
    // Each copy's end was told, the cancelled one's too.
    EXPECT_EQ(box.ended(), (std::vector<std::uint64_t>{transfer, box.last_transfer()}));
}

TEST_F(reports, TheStatOfAnEntryGoesToTheUser) {
    post(WM_EFS_STAT, new efs_stat_request{"/efs/data/odd_2500.bin"});
    ASSERT_TRUE(settle());
    const auto shown = box.properties();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "/efs/data/odd_2500.bin");
    EXPECT_EQ(shown[0].second.size, 2500);
    struct stat st {};
    ASSERT_EQ(::stat(host("/efs/data/odd_2500.bin").c_str(), &st), 0);
    EXPECT_EQ(shown[0].second.mode, static_cast<std::int32_t>(st.st_mode));
    EXPECT_EQ(shown[0].second.mtime, static_cast<std::int32_t>(st.st_mtime));
}

}  // namespace
}  // namespace lumo::test
