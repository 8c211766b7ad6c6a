// Whole copies as the front ends run them, against the simulated phone: the result
// names the step that failed and how, the progress messages frame the copy once the
// phone file is open, and a cancelled copy stops between chunks leaving the old file
// where it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "efs/file_copies.h"
#include "efs/phone_connect.h"
#include "pty_peer.h"
#include "folder_names.h"
#include "recording_window.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::recording_window;
using failure = efs_mgr::failure;
using messages = std::vector<test::recorded_message>;

// Only the end message is built with the default wparam of 0; begin carries the total and a step
// carries the bytes so far.
test::recorded_message posted(std::uint32_t message, wparam_t wparam = 0) { return {message, wparam, false}; }

// The begin message, a step per chunk of `steps`, and the end.
messages framed(wparam_t total, std::vector<wparam_t> steps) {
    // Steps are running totals, not chunk sizes: framed(2500, {1024, 2048, 2500}) gives five
    // messages, while framed(0, {}) is just a begin and an end.
    messages out{posted(WM_EFS_PROGRESS_BEGIN, total)};
    for (wparam_t step : steps) out.push_back(posted(WM_EFS_PROGRESS_STEP, step));
    out.push_back(posted(WM_EFS_PROGRESS_END));
    return out;
}

// GoogleTest makes a new fixture for each test, so phone, window and folder start fresh, while mgr
// refers to the object that instance() returns and isn't owned here. Members are destroyed in
// reverse order, so the phone goes last.
class FileCopies : public ::testing::Test {
protected:
    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    recording_window window;
    test::scratch_dir local;
};

// In chunks of 1024 bytes this is 1024 + 1024 + 452, so a whole copy needs three writes and ends
// on a short one.
const auto upload_data = test::pattern(2500, 4);
const auto old_phone_file = test::pattern(300, 5);
const int sync_and_poll[] = {efs_sync, efs_sync};

struct upload_case {
    const char* name;
    // Null when the case needs no preparation. It runs after src.bin and the old phone file are in
    // place and before the request log is cleared, so it can change both without showing up in
    // `wire`.
    std::function<void(test::sim_phone&, const fs::path& local)> arrange;
    const char* source;  // below the local folder
    copy_step failed;
    // Holds the kind of failure, the phone's error and the local errno, in that order. A refusal
    // by the phone fills the second, a local failure the third.
    efs_mgr::outcome outcome;
    messages progress;
    // The sub-commands in the order the phone got them. The list is compared whole, so an extra,
    // missing or repeated request fails the case.
    std::vector<int> wire;
    // Can be the full size even when the copy failed: with sync or close refused, all 2500 bytes
    // had already been written.
    std::uint64_t bytes_done;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Without it a failing case would be printed as a dump of raw bytes.
void PrintTo(const upload_case& c, std::ostream* out) { *out << c.name; }

// The free space is asked before the open, so a lack of room can't cost the old file. The second
// sync is the poll that follows the first. Globals of one file are initialised in order, so this
// list must stay above the table that copies it.
const std::vector<int> whole_upload = {efs_statfs, efs_open, efs_write, efs_write, efs_write,
                                       efs_sync,   efs_sync, efs_close};

const upload_case upload_cases[] = {
    {"whole", nullptr, "src.bin", copy_step::none, {}, framed(2500, {1024, 2048, 2500}), whole_upload, 2500},
    {"missing_local_file", nullptr, "absent.bin", copy_step::read_local, {failure::local_error, 0, ENOENT}, {}, {}, 0},
    {"local_folder", [](test::sim_phone&, const fs::path& l) { fs::create_directory(l / "folder"); }, "folder",
     copy_step::local_not_regular, {}, {}, {}, 0},
    // Opening a pipe for reading would wait for a writer for ever.
    {"local_pipe", [](test::sim_phone&, const fs::path& l) { ASSERT_EQ(::mkfifo((l / "pipe").c_str(), 0600), 0); },
     "pipe", copy_step::local_not_regular, {}, {}, {}, 0},
    {"totals_refused", [](test::sim_phone& p, const fs::path&) { p.sim().set_error(efs_statfs, efs_eio); }, "src.bin",
     copy_step::no_space, {failure::phone_error, efs_eio, 0}, {}, {efs_statfs}, 0},
    {"totals_refused_empty_file_passes",
     [](test::sim_phone& p, const fs::path& l) {
         p.sim().set_error(efs_statfs, efs_eio);
         // Only src.bin is written by the test itself, so this case makes its own source. An empty
         // file needs no room, which is why unreadable totals don't stop it as they stop src.bin.
         test::write_local(l / "empty.bin", {});
     },
     "empty.bin", copy_step::none, {}, framed(0, {}), {efs_statfs, efs_open, efs_sync, efs_sync, efs_close}, 0},
    {"open_refused", [](test::sim_phone& p, const fs::path&) { p.sim().set_error(efs_open, efs_eacces); }, "src.bin",
     copy_step::open, {failure::phone_error, efs_eacces, 0}, {}, {efs_statfs, efs_open}, 0},
    // Once the phone file is open it is synced and closed, and the progress ends.
    {"write_refused", [](test::sim_phone& p, const fs::path&) { p.sim().set_error(efs_write, efs_enospc); },
     "src.bin", copy_step::copy, {failure::phone_error, efs_enospc, 0}, framed(2500, {}),
     {efs_statfs, efs_open, efs_write, efs_sync, efs_sync, efs_close}, 0},
    {"sync_refused", [](test::sim_phone& p, const fs::path&) { p.sim().set_error(efs_sync, efs_eio); }, "src.bin",
     copy_step::sync, {failure::phone_error, efs_eio, 0}, framed(2500, {1024, 2048, 2500}),
     {efs_statfs, efs_open, efs_write, efs_write, efs_write, efs_sync, efs_close}, 2500},
    {"close_refused", [](test::sim_phone& p, const fs::path&) { p.sim().set_error(efs_close, efs_ebadf); },
     "src.bin", copy_step::close, {failure::phone_error, efs_ebadf, 0}, framed(2500, {1024, 2048, 2500}),
     whole_upload, 2500},
    {"garbled_write", [](test::sim_phone& p, const fs::path&) { p.sim().set_garbage(efs_write, true); }, "src.bin",
     copy_step::copy, {failure::no_reply, 0, 0}, framed(2500, {}),
     {efs_statfs, efs_open, efs_write, efs_sync, efs_sync, efs_close}, 0},
};

// FileCopies already derives from testing::Test, so the parameter comes in through the bare
// interface; TestWithParam would bring in a second Test base.
class Uploads : public FileCopies, public ::testing::WithParamInterface<upload_case> {};

TEST_P(Uploads, ResultNamesTheFailedStepAndHow) {
    const upload_case& c = GetParam();
    test::write_local(local / "src.bin", upload_data);
    phone.write_file("/efs/dst.bin", old_phone_file);
    if (c.arrange) c.arrange(phone, local.path());
    // Has to be the last step before the copy, so that the log holds the copy's own requests and
    // nothing from the preparation.
    phone.sim().clear_requests();

    const copy_result result = copy_file_to_phone(mgr, (local / c.source).string(), "/efs/dst.bin", {&window, {}});

    EXPECT_EQ(static_cast<bool>(result), c.failed == copy_step::none);
    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.outcome.why, c.outcome.why);
    EXPECT_EQ(result.outcome.error, c.outcome.error);
    EXPECT_EQ(result.outcome.local_errno, c.outcome.local_errno);
    EXPECT_EQ(result.bytes_done, c.bytes_done);
    EXPECT_EQ(window.messages(), c.progress);
    EXPECT_EQ(phone.subcommands(), c.wire);
    // Open is the second request of an upload, so with fewer than two the old file must be intact.
    // Once an open was sent, even a refused one, this check is skipped.
    if (c.wire.size() < 2) {
        EXPECT_EQ(phone.read_file("/efs/dst.bin"), old_phone_file) << "refused before the phone file was opened";
    }
    // Covers failures at sync or close too, since all the data was there by then. For the empty
    // source the phone file must be empty, which shows that the old 300 bytes were cut off.
    if (c.failed == copy_step::none || c.bytes_done == upload_data.size()) {
        EXPECT_EQ(phone.read_file("/efs/dst.bin"), fs::file_size(local / c.source) ? upload_data : test::bytes{});
    }
}

// The case name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Uploads, ::testing::ValuesIn(upload_cases),
                         [](const ::testing::TestParamInfo<upload_case>& info) { return info.param.name; });

TEST(FileCopiesSpace, AFileLargerThanTheFreeSpaceIsRefusedWithTheTotalsKnown) {
    sim::sim_options options;
    options.block_size = 512;
    // Four blocks of 512 bytes leave 2048 free: the first file fits to the byte, the second is one
    // byte too large.
    options.avail_blocks = 4;
    test::sim_phone phone(options);
    test::scratch_dir local;
    test::write_local(local / "fits.bin", test::pattern(2048));
    test::write_local(local / "too_big.bin", test::pattern(2049));

    // The refused copy has to run first; after the one that fits, /t would exist and its absence
    // could no longer show that nothing was opened.
    const copy_result refused = copy_file_to_phone(*efs_mgr::instance(), (local / "too_big.bin").string(), "/t", {});
    EXPECT_EQ(refused.failed, copy_step::no_space);
    EXPECT_EQ(refused.outcome.why, failure::none) << "the totals were read: there is just no room";
    EXPECT_FALSE(std::filesystem::exists(phone.host("/t")));

    EXPECT_TRUE(copy_file_to_phone(*efs_mgr::instance(), (local / "fits.bin").string(), "/t", {}));
    EXPECT_EQ(phone.read_file("/t"), test::pattern(2048));
}

// There is no field for the bytes done, because the test derives it: the full size for a copy that
// succeeded, otherwise 0.
struct download_case {
    const char* name;
    std::function<void(test::sim_phone&)> arrange;
    const char* phone_path;
    const char* local_name;
    copy_step failed;
    efs_mgr::outcome outcome;
    messages progress;
    std::vector<int> wire;
};

void PrintTo(const download_case& c, std::ostream* out) { *out << c.name; }

const auto phone_data = test::pattern(2500, 6);
const auto old_local_file = test::pattern(700, 7);
// Nothing is written on the phone, so no sync appears. The size is asked after the open, through
// the descriptor.
const std::vector<int> whole_download = {efs_open, efs_fstat, efs_read, efs_read, efs_read, efs_close};

// A whole download has three reads but two steps: the last 452 bytes bring no step of their own. A
// missing local folder is noticed only after open and fstat, so the phone file is still closed and
// the progress ended. A refused size gives a begin message with total 0.
const download_case download_cases[] = {
    {"whole", nullptr, "/efs/src.bin", "dst.bin", copy_step::none, {}, framed(2500, {1024, 2048}), whole_download},
    {"missing_phone_file", nullptr, "/efs/absent.bin", "dst.bin", copy_step::open,
     {failure::phone_error, efs_enoent, 0}, {}, {efs_open}},
    {"missing_local_folder", nullptr, "/efs/src.bin", "no-such-folder/dst.bin", copy_step::copy,
     {failure::local_error, 0, ENOENT}, framed(2500, {}), {efs_open, efs_fstat, efs_close}},
    {"size_refused_copies_all_the_same",
     [](test::sim_phone& p) { p.sim().set_error(efs_fstat, efs_eio); }, "/efs/src.bin", "dst.bin", copy_step::none, {},
     framed(0, {1024, 2048}), whole_download},
    {"read_refused", [](test::sim_phone& p) { p.sim().set_error(efs_read, efs_eio); }, "/efs/src.bin", "dst.bin",
     copy_step::copy, {failure::phone_error, efs_eio, 0}, framed(2500, {}), {efs_open, efs_fstat, efs_read, efs_close}},
    // A file read whole is a success, whatever its close says.
    {"close_refused", [](test::sim_phone& p) { p.sim().set_error(efs_close, efs_ebadf); }, "/efs/src.bin", "dst.bin",
     copy_step::none, {}, framed(2500, {1024, 2048}), whole_download},
};

class Downloads : public FileCopies, public ::testing::WithParamInterface<download_case> {};

TEST_P(Downloads, ResultNamesTheFailedStepAndHow) {
    const download_case& c = GetParam();
    phone.write_file("/efs/src.bin", phone_data);
    // An older file at the destination lets the last check tell a replaced file from one left
    // alone; 700 bytes can't be mistaken for 2500.
    test::write_local(local / "dst.bin", old_local_file);
    if (c.arrange) c.arrange(phone);
    phone.sim().clear_requests();

    const copy_result result = copy_file_to_pc(mgr, c.phone_path, (local / c.local_name).string(), {&window, {}});

    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.outcome.why, c.outcome.why);
    EXPECT_EQ(result.outcome.error, c.outcome.error);
    EXPECT_EQ(result.outcome.local_errno, c.outcome.local_errno);
    EXPECT_EQ(window.messages(), c.progress);
    EXPECT_EQ(phone.subcommands(), c.wire);
    const bool copied = c.failed == copy_step::none;
    EXPECT_EQ(result.bytes_done, copied ? phone_data.size() : 0u);
    EXPECT_EQ(test::read_local(local / "dst.bin"), copied ? phone_data : old_local_file);
}

INSTANTIATE_TEST_SUITE_P(Cases, Downloads, ::testing::ValuesIn(download_cases),
                         [](const ::testing::TestParamInfo<download_case>& info) { return info.param.name; });

// A cancel check that says stop once the window has seen `steps` progress steps.
cancel_check after_steps(const recording_window& window, std::size_t steps) {
    // The window is captured by reference and must outlive the check. Counting recorded steps
    // instead of time makes the copy stop at the same chunk on each run.
    return [&window, steps] { return window.params_of(WM_EFS_PROGRESS_STEP).size() >= steps; };
}

TEST_F(FileCopies, ACancelledUploadStopsBetweenChunksAndStillSyncsAndCloses) {
    test::write_local(local / "big.bin", test::pattern(10 * 1024, 8));
    // No phone file is placed beforehand in this test, so the target's folder has to be made.
    phone.make_dir("/efs");
    phone.sim().clear_requests();

    const copy_result result =
        copy_file_to_phone(mgr, (local / "big.bin").string(), "/efs/big.bin", {&window, after_steps(window, 2)});

    EXPECT_EQ(result.failed, copy_step::copy);
    EXPECT_EQ(result.outcome.why, failure::cancelled);
    EXPECT_EQ(result.bytes_done, 2048u);
    EXPECT_EQ(window.messages(), framed(10 * 1024, {1024, 2048}));
    EXPECT_EQ(phone.subcommands(),
              (std::vector<int>{efs_statfs, efs_open, efs_write, efs_write, efs_sync, efs_sync, efs_close}));
    // The part already sent stays on the phone: the first two of ten chunks, 2048 bytes.
    const auto written = test::pattern(10 * 1024, 8);
    EXPECT_EQ(phone.read_file("/efs/big.bin"), test::bytes(written.begin(), written.begin() + 2048));
}

TEST_F(FileCopies, ACancelledDownloadKeepsTheOldLocalFileAndLeavesNothingElse) {
    phone.write_file("/efs/big.bin", test::pattern(10 * 1024, 9));
    test::write_local(local / "dst.bin", old_local_file);
    phone.sim().clear_requests();

    const copy_result result =
        copy_file_to_pc(mgr, "/efs/big.bin", (local / "dst.bin").string(), {&window, after_steps(window, 3)});

    EXPECT_EQ(result.failed, copy_step::copy);
    EXPECT_EQ(result.outcome.why, failure::cancelled);
    // Three chunks were read, as the steps show, but a download counts only what reaches the
    // destination file.
    EXPECT_EQ(result.bytes_done, 0u) << "nothing reached the destination";
    EXPECT_EQ(window.messages(), framed(10 * 1024, {1024, 2048, 3072}));
    EXPECT_EQ(phone.subcommands(), (std::vector<int>{efs_open, efs_fstat, efs_read, efs_read, efs_read, efs_close}));
    EXPECT_EQ(test::read_local(local / "dst.bin"), old_local_file);
    // Listing the folder shows that no partial or temporary file stays behind next to the old one.
    EXPECT_EQ(test::names_in(local.path()), std::vector<std::string>{"dst.bin"});
}

TEST(PhoneConnect, TriesTheHandshakeUntilItSucceedsOrIsCancelled) {
    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    const test::bytes first_step = {0x0C, 0x14, 0x3A, 0x7E};
    // Counts this frame among the requests logged since the last clear, which gives the number of
    // handshake attempts.
    auto attempts = [&] {
        const auto frames = phone.sim().requests();
        return std::count(frames.begin(), frames.end(), first_step);
    };
    phone.sim().clear_requests();
    EXPECT_TRUE(connect_phone(mgr));
    EXPECT_EQ(attempts(), 1);

    phone.sim().set_silent(true);
    phone.sim().clear_requests();
    // The check says stop on its third call: 1 > 2 and 2 > 2 are false and let an attempt through,
    // 3 > 2 is true.
    int asked = 0;
    EXPECT_FALSE(connect_phone(mgr, [&] { return ++asked > 2; }));
    EXPECT_EQ(attempts(), 2) << "stopped before the third attempt";

    // The phone is still silent, and the two attempts above must not count. With no cancel check,
    // the attempts end at the built-in limit.
    phone.sim().clear_requests();
    EXPECT_FALSE(connect_phone(mgr));
    EXPECT_EQ(attempts(), handshake_attempts);
}

}  // namespace
}  // namespace lumo
