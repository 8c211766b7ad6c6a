// Closing the window while the worker is busy with a long transfer.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "platform/thread_queue.h"
#include "transport/serial_link.h"
#include <QProgressBar>

#include "ui/dialog_process.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/termination.h"
#include "ui_test_support.h"
#include "worker/efs_requests.h"
#include "worker/efs_thread.h"
#include "worker/panes.h"

namespace lumo {
namespace {

using test::wait_until;

// Every reply waits, so a file of a few hundred chunks takes many seconds.
test::phone_and_frame& slow(test::phone_and_frame& setup) {
    setup.phone().set_reply_delay(std::chrono::milliseconds(20));
    return setup;
}

TEST(Shutdown, ClosingDuringACopyToThePhoneEndsTheWorkerAndUnhooksThePanes) {
    test::phone_and_frame setup;
    ASSERT_TRUE(setup.connect());
    CMainFrame& frame = slow(setup).frame();
    test::scratch_dir local;
    const std::string source = local.path() + "/large.bin";
    test::write_file(source, std::string(400 * 1024, 'x'));  // 400 chunks: 8 s at least

    const thread_id worker = frame.worker_thread();
    post_request(worker, WM_EFS_PUT_FILE, new efs_put_request{"/efs/large.bin", source, 0x241, 0666, &frame});
    // Behind it, requests that must never run once the window is closing.
    post_request(worker, WM_EFS_LIST_DIR, new efs_list_request{"/", frame.tree_view()->root_id()});
    ASSERT_TRUE(wait_until([&] { return frame.progress_dialog()->isVisible(); }));

    // Closing asks first; Cancel keeps the window and the copy going.
    {
        test::box_recorder boxes(box_answer::cancel);
        frame.close();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text.toStdString(),
                  "A copy is running (Copying " + source + " to /efs/large.bin). Stop it and close Lumo?");
        EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok_cancel);
    }
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.progress_dialog()->isVisible());
    EXPECT_TRUE(port_is_open());
    const int moved = frame.progress_dialog()->progress_bar()->value();
    ASSERT_TRUE(wait_until([&] { return frame.progress_dialog()->progress_bar()->value() > moved; }));

    test::box_recorder boxes(box_answer::ok);
    frame.close();
    // close() returns only when the worker has gone: nothing of it is left to touch the
    // window that is about to be destroyed.
    EXPECT_TRUE(wait_for_thread_exit(worker, std::chrono::milliseconds(0)));
    EXPECT_FALSE(port_is_open());
    EXPECT_EQ(current_tree_pane(), nullptr);
    EXPECT_EQ(current_list_pane(), nullptr);
    EXPECT_EQ(current_user_host(), nullptr);
    EXPECT_FALSE(post_request(worker, WM_EFS_LIST_DIR, new efs_list_request{"/", 1}));
    setup.close_frame();
    EXPECT_LT(test::read_file(setup.host_path("/efs/large.bin")).size(), 400u * 1024);  // cut short
}

TEST(Shutdown, ClosingDuringACopyToThePcLeavesTheLocalDestinationIntact) {
    test::phone_and_frame setup;
    test::write_file(setup.host_path("/efs/large.bin"), std::string(300 * 1024, 'y'));
    ASSERT_TRUE(setup.connect());
    CMainFrame& frame = slow(setup).frame();
    test::scratch_dir local;
    const std::string destination = local.path() + "/copy.bin";
    test::write_file(destination, "what was here before");

    const thread_id worker = frame.worker_thread();
    post_request(worker, WM_EFS_GET_FILE, new efs_get_request{"/efs/large.bin", destination, &frame});
    ASSERT_TRUE(wait_until([&] { return frame.progress_dialog()->isVisible(); }));
    test::box_recorder boxes(box_answer::ok);  // stop the copy and close
    setup.close_frame();                       // closes and destroys the window at once
    EXPECT_EQ(boxes.boxes().size(), 1u);

    EXPECT_TRUE(wait_for_thread_exit(worker, std::chrono::milliseconds(0)));
    EXPECT_EQ(test::read_file(destination), "what was here before");
    // Nothing else was left behind in the folder.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(local.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"copy.bin"});
}

TEST(Shutdown, SigtermDuringACopyStopsItAsCancelDoesAndClosesWithoutAsking) {
    test::phone_and_frame setup;
    test::write_file(setup.host_path("/efs/large.bin"), "the old contents");
    ASSERT_TRUE(setup.connect());
    CMainFrame& frame = slow(setup).frame();
    catch_termination([&frame] { frame.terminate_requested(); });
    test::scratch_dir local;
    const std::string source = local.path() + "/large.bin";
    test::write_file(source, std::string(400 * 1024, 'x'));  // 400 chunks: 8 s at least

    const thread_id worker = frame.worker_thread();
    post_request(worker, WM_EFS_PUT_FILE, new efs_put_request{"/efs/large.bin", source, 0x241, 0666, &frame});
    ASSERT_TRUE(wait_until([&] { return frame.progress_dialog()->progress_bar()->value() > 0; }));

    test::box_recorder boxes(box_answer::cancel);  // a question would keep the window
    ASSERT_EQ(::raise(SIGTERM), 0);                // the process lives on: the window takes it
    ASSERT_TRUE(wait_until([&] { return !frame.isVisible(); }));
    release_termination();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(wait_for_thread_exit(worker, std::chrono::milliseconds(0)));
    setup.close_frame();
    // Stopped as Cancel stops it: the old file is whole and no temporary is left.
    EXPECT_EQ(test::read_file(setup.host_path("/efs/large.bin")), "the old contents");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(setup.host_path("/efs")))
        if (entry.path().filename().string().find("~lumo") != std::string::npos)
            names.push_back(entry.path().filename().string());
    EXPECT_TRUE(names.empty()) << names.front();
}

TEST(Shutdown, DestroyingAnIdleConnectedFrameEndsItsWorker) {
    test::phone_and_frame setup;
    ASSERT_TRUE(setup.connect());
    const thread_id worker = setup.frame().worker_thread();
    ASSERT_NE(worker, 0u);
    setup.close_frame();
    EXPECT_TRUE(wait_for_thread_exit(worker, std::chrono::milliseconds(0)));
    EXPECT_FALSE(port_is_open());
}

}  // namespace
}  // namespace lumo
