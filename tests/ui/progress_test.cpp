// The worker's answers: totals in the status pane, the progress window.
#include <QMenuBar>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "efs/efs_types.h"
#include "platform/messages.h"
#include "ui/dialog_process.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"
#include "worker/efs_requests.h"
#include "worker/efs_thread.h"

namespace lumo {
namespace {

using test::wait_until;

class AnswerTest : public ::testing::Test {
protected:
    test::sysfs_fixture sysfs;
    test::scoped_env env{"LUMO_SYSFS_ROOT", sysfs.root()};
    CMainFrame frame;
};

TEST_F(AnswerTest, TotalsAreShownIn64BitArithmetic) {
    struct totals_case {
        std::uint32_t block_size, total_blocks, avail_blocks;
        const char* text;
    };
    const totals_case cases[] = {
        {0, 0, 0, "Total = 0.00 KB, Avail = 0.00 KB"},  // what a failed query sends
        {512, 65536, 1000, "Total = 32768.00 KB, Avail = 500.00 KB"},
        {4096, 1048576, 1048575, "Total = 4194304.00 KB, Avail = 4194300.00 KB"},  // 4 GiB
        {0xFFFFFFFF, 0xFFFFFFFF, 1, "Total = 18014398501093376.00 KB, Avail = 4194304.00 KB"},
        {100, 3, 1, "Total = 0.29 KB, Avail = 0.10 KB"},
    };
    for (const auto& c : cases) {
        efs_statfs_info info;
        info.block_size = c.block_size;
        info.total_blocks = c.total_blocks;
        info.avail_blocks = c.avail_blocks;
        // Sent from another thread, as the worker does: handled on the interface thread
        // while the sender waits, so the record may live on the sender's stack.
        std::thread sender([&] { frame.send_message(WM_EFS_SPACE_INFO, reinterpret_cast<wparam_t>(&info), 0); });
        ASSERT_TRUE(wait_until([&] { return frame.status_text() == c.text; })) << frame.status_text().toStdString();
        sender.join();
    }
}

TEST_F(AnswerTest, ProgressPercentIsExactForLargeTransfersAndFullForAnEmptyOne) {
    struct step_case {
        std::uint64_t total, done;
        int percent;
    };
    const step_case cases[] = {
        {1000, 0, 0},
        {1000, 999, 99},
        {1000, 1000, 100},
        {100'000'000, 99'999'999, 99},   // done * 100 no longer fits 32 bits
        {100'000'000, 50'000'000, 50},
        {4'294'967'295u, 4'294'967'295u, 100},
        {6'000'000'000, 3'000'000'000, 50},  // more than 32 bits
        {0, 0, 100},                       // an empty file: complete, no division
        {0, 10, 100},
        {10, 20, 100},                     // more than announced stays at the end
    };
    QProgressBar* bar = frame.progress_dialog()->progress_bar();
    for (const auto& c : cases) {
        bar->setValue(37);
        ASSERT_TRUE(frame.post_message(WM_EFS_PROGRESS_BEGIN, c.total, 0));
        ASSERT_TRUE(frame.post_message(WM_EFS_PROGRESS_STEP, c.done, 0));
        ASSERT_TRUE(wait_until([&] { return bar->value() != 37; })) << c.total << " " << c.done;
        EXPECT_EQ(bar->value(), c.percent) << c.total << " " << c.done;
        EXPECT_EQ(frame.progress_dialog()->total, c.total);
    }
}

TEST_F(AnswerTest, ProgressWindowShowsCentredKeepsItsLastPositionAndHides) {
    frame.show();
    ASSERT_TRUE(wait_until([&] { return frame.isVisible(); }));
    CDialogProcess* progress = frame.progress_dialog();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->parentWidget(), &frame);
    EXPECT_FALSE(progress->isWindow());  // a child of the frame, not a window of its own
    QProgressBar* bar = test::control<QProgressBar>(progress, IDC_PROGRESS);
    ASSERT_EQ(bar, progress->progress_bar());

    frame.post_message(WM_EFS_PROGRESS_BEGIN, 2048, 0);
    frame.post_message(WM_EFS_PROGRESS_STEP, 2048, 0);
    ASSERT_TRUE(wait_until([&] { return bar->value() == 100; }));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    frame.post_message(WM_EFS_PROGRESS_END, 0, 0);
    ASSERT_TRUE(wait_until([&] { return !progress->isVisible(); }));

    // A second transfer starts from the first one's final position.
    frame.resize(800, 600);
    frame.post_message(WM_EFS_PROGRESS_BEGIN, 4096, 0);
    ASSERT_TRUE(wait_until([&] { return progress->isVisible(); }));
    EXPECT_EQ(bar->value(), 100);
    const int top = frame.menuBar()->height();
    EXPECT_EQ(progress->x(), (frame.width() - progress->width()) / 2);
    EXPECT_EQ(progress->y(), top + (frame.height() - top) / 2);
}

TEST_F(AnswerTest, AFloodOfStepsIsPacedAndTheBarEndsOnTheLastOne) {
    frame.show();
    ASSERT_TRUE(wait_until([&] { return frame.isVisible(); }));
    QProgressBar* bar = frame.progress_dialog()->progress_bar();
    bar->setValue(0);
    int changes = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++changes; });

    // A copy of 100,000 KiB as the worker reports it: a step per KiB, as fast as it goes.
    const wparam_t total = 100000;
    double posting_ms = 0;
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        frame.post_message(WM_EFS_PROGRESS_BEGIN, total, 0);
        for (wparam_t done = 1; done < total; ++done) frame.post_message(WM_EFS_PROGRESS_STEP, done, 0);
        posting_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        frame.post_message(WM_EFS_PROGRESS_STEP, total - 1, 0);  // held until the end comes
        frame.post_message(WM_EFS_PROGRESS_END, 0, 0);
    });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return bar->value() == 99 && !frame.progress_dialog()->isVisible(); }));
    test::pump(100);  // a timer left running would show itself now
    EXPECT_EQ(bar->value(), 99);
    // Unpaced, the bar would have moved 99 times; paced, once at the start, once per
    // 34 ms of posting and once at the end.
    EXPECT_LE(changes, 3 + static_cast<int>(posting_ms / 34)) << posting_ms << " ms of posting";
}

TEST(ProgressAroundATransfer, WindowShowsMovesAndHidesWhileAFileIsCopied) {
    test::phone_and_frame setup;
    CMainFrame& frame = setup.frame();
    ASSERT_TRUE(setup.connect());
    setup.phone().set_reply_delay(std::chrono::milliseconds(3));

    test::scratch_dir local;
    const std::string contents = test::random_bytes(60 * 1024 + 17, 7);
    const std::string source = local.path() + "/big.bin";
    test::write_file(source, contents);

    std::vector<int> seen;
    bool shown = false;
    CDialogProcess* progress = frame.progress_dialog();
    post_request(frame.worker_thread(), WM_EFS_PUT_FILE,
                 new efs_put_request{"/efs/big.bin", source, 0x241, 0666, &frame});
    ASSERT_TRUE(wait_until([&] {
        shown |= progress->isVisible();
        const int value = progress->progress_bar()->value();
        if (progress->isVisible() && (seen.empty() || seen.back() != value)) seen.push_back(value);
        return shown && !progress->isVisible();
    }));
    ASSERT_GE(seen.size(), 3u);  // it moved while the file went over
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    // The data takes the file's name once it is whole, as the request ends.
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/big.bin")), contents);
}

TEST(WorkerMessages, TheWorkersRefusalIsShownByTheFrameWhileTheWorkerWaits) {
    sim::sim_options options;
    options.avail_blocks = 1;  // 512 bytes free
    test::phone_and_frame setup(options);
    CMainFrame& frame = setup.frame();
    ASSERT_TRUE(setup.connect());
    test::scratch_dir local;
    const std::string source = local.path() + "/too_big.bin";
    test::write_file(source, std::string(513, 'z'));

    test::box_recorder boxes;
    post_request(frame.worker_thread(), WM_EFS_PUT_FILE,
                 new efs_put_request{"/efs/too_big.bin", source, 0x241, 0666, &frame});
    ASSERT_TRUE(setup.drain());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Disk space not sufficient");
    EXPECT_EQ(boxes.boxes()[0].buttons, box_buttons::ok);
    EXPECT_FALSE(frame.progress_dialog()->isVisible());
    EXPECT_TRUE(test::read_file(setup.host_path("/efs/too_big.bin")).empty());
}

}  // namespace
}  // namespace lumo
