// One progress over a job of many files: one BEGIN with the job's bytes, steps counted
// from the job's start across the files' own copies, one END.
#include <gtest/gtest.h>

#include "worker/job_progress.h"
#include "worker_fixture.h"

namespace lumo {
namespace {

// A file's copy as file_copies posts it: BEGIN with its size, its steps, END.
void copy_of(message_window& progress, std::uint64_t size) {
    progress.post_message(WM_EFS_PROGRESS_BEGIN, size, 0);
    for (std::uint64_t done = 1000; done < size; done += 1000) progress.post_message(WM_EFS_PROGRESS_STEP, done, 0);
    progress.post_message(WM_EFS_PROGRESS_STEP, size, 0);
    progress.post_message(WM_EFS_PROGRESS_END, 0, 0);
}

TEST(JobProgress, TheFilesOfAJobShowAsOneTransferOfAllTheirBytes) {
    test::recording_window window;
    job_progress progress(&window);
    progress.begin(0);  // while the files are found
    progress.begin(4500);
    copy_of(progress, 2500);
    copy_of(progress, 2000);
    EXPECT_EQ(progress.done(), 4500u);
    progress.end();
    progress.end();  // once only

    std::vector<std::pair<std::uint32_t, wparam_t>> seen;
    for (const auto& m : window.messages()) seen.emplace_back(m.message, m.wparam);
    const std::vector<std::pair<std::uint32_t, wparam_t>> expected = {
        {WM_EFS_PROGRESS_BEGIN, 0},    {WM_EFS_PROGRESS_BEGIN, 4500}, {WM_EFS_PROGRESS_STEP, 1000},
        {WM_EFS_PROGRESS_STEP, 2000},  {WM_EFS_PROGRESS_STEP, 2500},  {WM_EFS_PROGRESS_STEP, 3500},
        {WM_EFS_PROGRESS_STEP, 4500},  {WM_EFS_PROGRESS_END, 0},
    };
    EXPECT_EQ(seen, expected);
}

TEST(JobProgress, AFileThatFailsPartWayCountsOnlyWhatItMoved) {
    test::recording_window window;
    job_progress progress(&window);
    progress.begin(3000);
    progress.post_message(WM_EFS_PROGRESS_BEGIN, 2000, 0);
    progress.post_message(WM_EFS_PROGRESS_STEP, 700, 0);
    progress.post_message(WM_EFS_PROGRESS_END, 0, 0);  // the copy failed after 700 bytes
    copy_of(progress, 1000);
    EXPECT_EQ(progress.done(), 1700u);
    EXPECT_EQ(window.messages().back().wparam, 1700u);
}

}  // namespace
}  // namespace lumo
