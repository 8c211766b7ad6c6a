// Copies in both directions through the running worker, against the simulated phone.
#include <filesystem>

#include "worker_fixture.h"

namespace lumo::test {
namespace {

using transfer = worker_test;

// Runs copies through the worker's queue and compares what the window was told, which sub-commands
// reached the phone and what the files hold afterwards. The worker runs on its own thread, so each
// test posts its request and calls settle() before it looks at any result. Both directions move
// 1024 bytes at a time and report running totals. A copy to the phone also steps the short last
// chunk, while a copy to the PC steps full chunks only.
TEST_F(transfer, CopyToThePhoneAnnouncesTheSizeStepsEachChunkThenSyncsEndsAndCloses) {
    const bytes data = pattern(2500);
    write_file("upload.bin", data);
    // The wire list below is compared exactly, so anything sent earlier would stand in front of
    // the copy's own lstat.
    phone->clear_requests();

    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/upload.bin",
                                              .local_path = "upload.bin",
                                              .notify_window = &window});
    ASSERT_TRUE(settle());

    // Steps carry the bytes done so far, not the chunk size: 2500 is 1024 + 1024 + 452, which
    // gives 1024, 2048 and 2500.
    const std::vector<window_message> expected = {
        posted(WM_EFS_PROGRESS_BEGIN, 2500), posted(WM_EFS_PROGRESS_STEP, 1024), posted(WM_EFS_PROGRESS_STEP, 2048),
        posted(WM_EFS_PROGRESS_STEP, 2500), posted(WM_EFS_PROGRESS_END)};
    EXPECT_EQ(window.messages(), expected);
    EXPECT_EQ(read_file(host("/efs/data/upload.bin")), data);
    // A look at the target (none there), the totals of its folder, a free temporary
    // name that gets the data and then the file's name; the last statfs is settle()'s.
    const std::vector<int> wire = {efs_lstat, efs_statfs, efs_stat,  efs_open,   efs_write, efs_write,
                                   efs_write, efs_sync,   efs_close, efs_rename, efs_statfs};
    // Sync and close come before the rename, so the target's name goes only to a file whose data
    // has been written out.
    EXPECT_EQ(sub_commands(), wire);
    EXPECT_TRUE(box.texts().empty());
}

TEST_F(transfer, CopyToThePhoneOfAnEmptyFileSendsNoStep) {
    write_file("empty.bin", {});
    // The target starts with 100 bytes, so finding it empty at the end shows that the old contents
    // were replaced.
    write_file(host("/efs/data/target.bin"), pattern(100));
    post(WM_EFS_PUT_FILE, new efs_put_request{.phone_path = "/efs/data/target.bin",
                                              .local_path = "empty.bin",
                                              .notify_window = &window});
    ASSERT_TRUE(settle());
    // Begin and end are still sent as a pair when there is no chunk between them.
    const std::vector<window_message> expected = {posted(WM_EFS_PROGRESS_BEGIN, 0), posted(WM_EFS_PROGRESS_END)};
    EXPECT_EQ(window.messages(), expected);
    EXPECT_TRUE(read_file(host("/efs/data/target.bin")).empty());
}

struct get_case {
    const char* name;
    const char* phone_path;
    const char* local_path;
    bool fstat_fails;
    std::vector<window_message> messages;
    // A phone file that cannot be opened gets no close, whereas one that was opened is closed even
    // if the PC file cannot be made.
    std::vector<int> wire;  // ends with settle()'s statfs
    bool local_file_made;
};

TEST_F(transfer, CopyToThePc) {
    // A short read ends the copy. 2500 bytes take three reads, the last giving 452; exact_1k.bin
    // takes two, since its full first chunk does not yet show the end.
    const std::vector<get_case> cases = {
        {"full chunks are stepped, the short last one is not", "/efs/data/odd_2500.bin", "got.bin", false,
         {posted(WM_EFS_PROGRESS_BEGIN, 2500), posted(WM_EFS_PROGRESS_STEP, 1024),
          posted(WM_EFS_PROGRESS_STEP, 2048), posted(WM_EFS_PROGRESS_END)},
         {efs_open, efs_fstat, efs_read, efs_read, efs_read, efs_close, efs_statfs},
         true},
        {"a failed fstat announces 0 and copies all the same", "/efs/data/exact_1k.bin", "got_1k.bin", true,
         {posted(WM_EFS_PROGRESS_BEGIN, 0), posted(WM_EFS_PROGRESS_STEP, 1024), posted(WM_EFS_PROGRESS_END)},
         {efs_open, efs_fstat, efs_read, efs_read, efs_close, efs_statfs},
         true},
        {"a phone file that cannot be opened: nothing at all", "/efs/data/no_such.bin", "never.bin", false,
         {},
         {efs_open, efs_statfs},
         false},
        {"a PC folder that does not exist: begin, end and close still", "/efs/data/one_byte.bin",
         "no_such_dir/got.bin", false,
         {posted(WM_EFS_PROGRESS_BEGIN, 1), posted(WM_EFS_PROGRESS_END)},
         {efs_open, efs_fstat, efs_close, efs_statfs},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each row keeps the messages of earlier rows out of the comparison. It
        // has to live until settle() returns, as the worker posts to it.
        recording_window frame;
        phone->clear_requests();
        // Set on every row, because nullopt takes back the error of the second row; the last row
        // needs a working fstat to announce 1.
        phone->set_error(efs_fstat, c.fstat_fails ? std::optional<std::int32_t>(efs_eio) : std::nullopt);

        post(WM_EFS_GET_FILE, new efs_get_request{c.phone_path, c.local_path, &frame});
        ASSERT_TRUE(settle());

        EXPECT_EQ(frame.messages(), c.messages);
        EXPECT_EQ(sub_commands(), c.wire);
        EXPECT_EQ(std::filesystem::exists(c.local_path), c.local_file_made);
        if (c.local_file_made) {
            // This also covers the row that announced 0: the size shown does not limit how much is
            // copied.
            EXPECT_EQ(read_file(c.local_path), read_file(host(c.phone_path)));
        }
    }
}

}  // namespace
}  // namespace lumo::test
