// Uploads that replace a phone file only once the new data is whole, uploads and
// downloads that keep what exists or read back what they copied, against the
// simulated phone: what goes over the wire, and what is left on each side when a copy
// fails, is refused or is cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "efs/file_copies.h"
#include "folder_names.h"
#include "pty_peer.h"
#include "recording_window.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using failure = efs_mgr::failure;
using test::bytes;

// 2500 bytes take three writes, of 1024, 1024 and 452 bytes, so a copy can be stopped or broken
// between them.
const bytes new_data = test::pattern(2500, 21);
// Shorter than the new data and made with another seed, so either content, or a mix of both, can
// be told apart.
const bytes old_data = test::pattern(300, 22);

// The requests of the last copy, each with the path it names (empty for none).
struct wire_request {
    int subcommand;
    std::string path;
    std::uint32_t flags = 0;  // of an open
};

// Each test starts with the same local source file and an empty /efs. Faults and hooks are set on
// the simulated phone before the upload; afterwards the requests and both file systems are
// examined.
class SafeCopies : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_local(local / "src.bin", new_data);
        phone.make_dir("/efs");
    }

    // Reads the recorded requests back into sub-commands and paths. The index of an entry here is
    // the same as in requests(), which lets a test go back to the raw frame.
    std::vector<wire_request> wire() {
        std::vector<wire_request> out;
        for (const auto& frame : phone.sim().requests()) {
            // The sub-command follows the 4 header bytes and the 2 bytes of command and subsystem,
            // low byte first.
            wire_request r{frame[6] | frame[7] << 8, ""};
            switch (r.subcommand) {
                case efs_open:
                    // An open carries its flags at 8 and its path at 16; the other requests listed
                    // here have the path at 8.
                    r.flags = test::get_u32(frame, 8);
                    r.path = test::sim_phone::path_of(frame, 16);
                    break;
                case efs_stat:
                case efs_lstat:
                case efs_statfs:
                case efs_unlink:
                // For a rename this is the old path. The new one follows it in the frame and is
                // read by renamed_to.
                case efs_rename: r.path = test::sim_phone::path_of(frame, 8); break;
                // Other requests, such as write, sync and close, leave the path empty.
                default: break;
            }
            out.push_back(r);
        }
        return out;
    }
    std::vector<int> subcommands() { return phone.subcommands(); }
    // The new path of the rename request `frame`.
    static std::string renamed_to(const bytes& frame) {
        const std::string from = test::sim_phone::path_of(frame, 8);
        // The one byte skipped is the zero that ends the old path: after "/efs/a.bin", 10 bytes
        // long, the new path starts at 8 + 10 + 1 = 19.
        return test::sim_phone::path_of(frame, 8 + from.size() + 1);
    }

    copy_result upload(const std::string& phone_path, upload_options options = {}, cancel_check cancelled = {}) {
        // Forgets earlier requests, so wire() and subcommands() show this upload alone. Faults,
        // hooks and the steps already recorded in the window are not reset here.
        phone.sim().clear_requests();
        return upload_file(mgr, (local / "src.bin").string(), phone_path, {&window, std::move(cancelled)}, options);
    }

    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    test::recording_window window;
    test::scratch_dir local;
};

TEST_F(SafeCopies, AnExistingFileIsReplacedThroughATemporaryOneAndKeepsItsMode) {
    phone.write_file("/efs/calibration.dat", old_data);
    // Set explicitly so that the check below can tell a mode carried over to the new file from one
    // given by default.
    fs::permissions(phone.host("/efs/calibration.dat"), fs::perms(0640));

    const copy_result result = upload("/efs/calibration.dat");

    ASSERT_TRUE(result) << static_cast<int>(result.failed);
    EXPECT_EQ(result.bytes_done, new_data.size());
    EXPECT_EQ(phone.read_file("/efs/calibration.dat"), new_data);
    EXPECT_EQ(fs::status(phone.host("/efs/calibration.dat")).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(test::names_in(phone.host("/efs")), std::vector<std::string>{"calibration.dat"});

    const std::vector<wire_request> sent = wire();
    // The look at the destination and the free space come first, then the check that the temporary
    // name is free. The rename comes after both syncs and the close, so the old file is not
    // replaced until the new data has been written out.
    const std::vector<int> expected = {efs_lstat, efs_statfs, efs_stat, efs_open, efs_write, efs_write,
                                       efs_write, efs_sync,   efs_sync, efs_close, efs_rename};
    // Must hold before going on, because the checks below pick requests by their index: 2 is the
    // stat, 3 the open and 10 the rename.
    ASSERT_EQ(subcommands(), expected);
    const std::string temporary = sent[2].path;
    EXPECT_EQ(temporary.rfind("/efs/.calib~lumo", 0), 0u) << temporary;
    // "calibration.dat" has 15 characters, and so has the temporary name: a dot, "calib", "~lumo"
    // and four digits.
    EXPECT_EQ(temporary.size(), std::string("/efs/calibration.dat").size());
    EXPECT_EQ(sent[3].path, temporary);
    EXPECT_EQ(sent[3].flags, 0xC1u) << "created exclusively: never onto an existing entry";
    EXPECT_EQ(sent[10].path, temporary);
    EXPECT_EQ(renamed_to(phone.sim().requests()[10]), "/efs/calibration.dat");
    // Each step reports the total so far, not the size of the last write.
    EXPECT_EQ(window.params_of(WM_EFS_PROGRESS_STEP), (std::vector<wparam_t>{1024, 2048, 2500}));
}

TEST_F(SafeCopies, APhoneThatWillNotRenameOntoAFileGetsTheFileRemovedFirst) {
    phone.write_file("/efs/a.bin", old_data);
    // Makes the simulated phone refuse a rename onto an existing entry, so the upload has to clear
    // the way itself. By then the new data is already whole under its temporary name.
    phone.sim().set_rename_keeps_existing(true);

    const copy_result result = upload("/efs/a.bin");

    ASSERT_TRUE(result);
    EXPECT_EQ(phone.read_file("/efs/a.bin"), new_data);
    EXPECT_EQ(test::names_in(phone.host("/efs")), std::vector<std::string>{"a.bin"});
    const std::vector<int> sent = subcommands();
    // The refused rename, a look at what is in the way (a folder would stay), its
    // removal and the rename again.
    EXPECT_EQ(std::vector<int>(sent.end() - 4, sent.end()),
              (std::vector<int>{efs_rename, efs_lstat, efs_unlink, efs_rename}));
}

TEST_F(SafeCopies, WhenTheOldFileMadeWayButTheRenameStillFailsTheNewDataStays) {
    phone.write_file("/efs/a.bin", old_data);
    phone.sim().set_rename_keeps_existing(true);
    int renames = 0;
    phone.sim().set_reply_hook([&](const sim::request_info& r) -> std::optional<bytes> {
        // The first rename goes to the simulator, which refuses it because the old file is there.
        // From the second on, the hook answers with an I/O error, at a moment when the old file
        // has already been removed.
        if (r.sub_command != efs_rename || ++renames == 1) return std::nullopt;
        bytes fields(4, 0);
        test::put_u32(fields, 0, efs_eio);
        return test::reply_frame(efs_rename, fields);
    });

    const copy_result result = upload("/efs/a.bin");

    EXPECT_EQ(result.failed, copy_step::rename);
    EXPECT_EQ(result.outcome.error, efs_eio);
    EXPECT_TRUE(result.destination_removed);
    // The digits at the end vary, so only the start is compared. "a.bin" is too short to lend any
    // letters to its temporary name.
    ASSERT_EQ(result.left_behind.rfind("/efs/.~lumo", 0), 0u) << result.left_behind;
    EXPECT_EQ(phone.read_file(result.left_behind), new_data) << "the only copy of the new data is kept";
    // Cutting off the 5 characters of "/efs/" leaves the bare name. It must be the only entry,
    // since the old file is gone and the new one did not get its name.
    EXPECT_EQ(test::names_in(phone.host("/efs")), std::vector<std::string>{result.left_behind.substr(5)});
}

TEST_F(SafeCopies, TemporaryNamesThatAreTakenAreNeverUsed) {
    phone.write_file("/efs/a.bin", old_data);
    // The first name the upload asks about exists; the next is taken between its stat
    // and its open.
    int stats = 0, opens = 0;
    phone.sim().set_reply_hook([&](const sim::request_info& r) -> std::optional<bytes> {
        const bytes frame(r.frame.begin(), r.frame.end());
        // The path is at 16 in an open and at 8 in a stat. "~lumo" sets temporary names apart from
        // the destination, whose own requests go to the simulator untouched.
        const bool temporary = test::sim_phone::path_of(frame, r.sub_command == efs_open ? 16 : 8).find("~lumo") !=
                               std::string::npos;
        // The counter moves only for stats of temporary names, so exactly the first of them is
        // reported as taken.
        if (r.sub_command == efs_stat && temporary && stats++ == 0)
            return test::reply_frame(efs_stat, bytes(7 * 4, 0));  // error 0: it is there
        if (r.sub_command == efs_open && temporary && opens++ == 0) {
            // The first four bytes give -1 as the descriptor, the next four the error: the name
            // was free at the stat but is taken at the open.
            bytes fields(8, 0xFF);
            test::put_u32(fields, 4, efs_eexist);
            return test::reply_frame(efs_open, fields);
        }
        return std::nullopt;
    });

    const copy_result result = upload("/efs/a.bin");

    ASSERT_TRUE(result);
    EXPECT_EQ(phone.read_file("/efs/a.bin"), new_data);
    std::vector<std::string> tried, opened;
    for (const wire_request& r : wire()) {
        if (r.subcommand == efs_stat && r.path != "/efs/a.bin") tried.push_back(r.path);
        if (r.subcommand == efs_open) opened.push_back(r.path);
    }
    ASSERT_EQ(tried.size(), 3u);
    // The first name was given up after its stat, the second after its open, and the third was
    // used. Each attempt needs a new name, or the upload would keep meeting the same entry.
    EXPECT_EQ(opened, (std::vector<std::string>{tried[1], tried[2]}));
    EXPECT_NE(tried[0], tried[1]);
    EXPECT_NE(tried[1], tried[2]);
    EXPECT_EQ(test::names_in(phone.host("/efs")), std::vector<std::string>{"a.bin"});
}

// One way for a replacement to fail: how to bring it about, whether to read back, and the step and
// reason to be reported.
struct failed_replace_case {
    const char* name;
    std::function<void(test::sim_phone&)> arrange;
    bool verify;
    copy_step failed;
    failure why;
};

void PrintTo(const failed_replace_case& c, std::ostream* out) { *out << c.name; }

// A cancel check that stops the copy once the window has seen two progress steps.
cancel_check after_two_steps(const test::recording_window& window) {
    // Holds a reference to the window, so the check must not outlive it. Two steps mean 2048 of
    // the 2500 bytes are written, which leaves the last 452 unsent.
    return [&window] { return window.params_of(WM_EFS_PROGRESS_STEP).size() >= 2; };
}

// The cancelled case has nothing to arrange on the phone, since the test hands it a cancel check
// instead. A read back that differs has no phone error to give, so its reason is none and the
// verify step alone tells what went wrong.
const failed_replace_case failed_replaces[] = {
    {"cancelled", nullptr, false, copy_step::copy, failure::cancelled},
    {"write_refused", [](test::sim_phone& p) { p.sim().set_error(efs_write, efs_enospc); }, false, copy_step::copy,
     failure::phone_error},
    {"sync_refused", [](test::sim_phone& p) { p.sim().set_error(efs_sync, efs_eio); }, false, copy_step::sync,
     failure::phone_error},
    {"rename_refused", [](test::sim_phone& p) { p.sim().set_error(efs_rename, efs_eio); }, false, copy_step::rename,
     failure::phone_error},
    {"read_back_differs", [](test::sim_phone& p) { p.sim().set_corrupt_read(1500); }, true, copy_step::verify,
     failure::none},
};

class FailedReplace : public SafeCopies, public ::testing::WithParamInterface<failed_replace_case> {};

TEST_P(FailedReplace, LeavesTheOldFileAndNoTemporaryOne) {
    const failed_replace_case& c = GetParam();
    phone.write_file("/efs/a.bin", old_data);
    // Empty for the cancelled case, and calling an empty std::function would throw.
    if (c.arrange) c.arrange(phone);
    upload_options options;
    options.verify = c.verify;

    const copy_result result =
        upload("/efs/a.bin", options, c.why == failure::cancelled ? after_two_steps(window) : cancel_check{});

    EXPECT_EQ(result.failed, c.failed);
    EXPECT_EQ(result.outcome.why, c.why);
    EXPECT_EQ(result.bytes_done, 0u) << "nothing reached the destination";
    EXPECT_TRUE(result.left_behind.empty()) << result.left_behind;
    if (c.failed == copy_step::verify) {
        EXPECT_EQ(result.differs_at, 1500u);
    }
    // Whatever the step that failed, the old file must still have its full content, since it is
    // not touched before the rename.
    EXPECT_EQ(phone.read_file("/efs/a.bin"), old_data);
    EXPECT_EQ(test::names_in(phone.host("/efs")), std::vector<std::string>{"a.bin"});
    const std::vector<int> sent = subcommands();
    EXPECT_EQ(sent.back(), efs_unlink) << "the temporary file is removed last";
    // Where the rename fails with an I/O error it is tried just once: the old file is not removed
    // for a second attempt, as it is when it stands in the way.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), efs_rename), c.failed == copy_step::rename ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReplace, ::testing::ValuesIn(failed_replaces),
                         [](const ::testing::TestParamInfo<failed_replace_case>& info) { return info.param.name; });

TEST_F(SafeCopies, ANewFileThatDidNotArriveWholeIsRemoved) {
    // Cancelled part-way, refused by the phone part-way, or read back wrong.
    upload_options verify;
    verify.verify = true;
    // The cancelling attempt has to come first. Its check counts the steps in the window, and
    // upload() does not clear those of earlier copies.
    const std::function<copy_result()> attempts[] = {
        [&] { return upload("/efs/new.bin", {}, after_two_steps(window)); },
        [&] {
            phone.sim().set_error(efs_sync, efs_eio);
            return upload("/efs/new.bin");
        },
        [&] {
            phone.sim().set_corrupt_read(0);
            return upload("/efs/new.bin", verify);
        },
    };
    for (const auto& attempt : attempts) {
        // Clears the fault of the previous attempt; each attempt then sets its own.
        phone.sim().reset_faults();
        const copy_result result = attempt();
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.left_behind.empty());
        EXPECT_TRUE(test::names_in(phone.host("/efs")).empty());
        const std::vector<int> sent = subcommands();
        ASSERT_FALSE(sent.empty());
        // Without an old file to protect, the data still goes to a temporary name first, so a
        // failed copy ends with the removal of that file and no rename.
        EXPECT_EQ(sent.back(), efs_unlink);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), efs_rename), 0);
    }
    phone.sim().reset_faults();
    const copy_result whole = upload("/efs/new.bin", verify);
    ASSERT_TRUE(whole);
    EXPECT_EQ(phone.read_file("/efs/new.bin"), new_data);
    // The read back opens the temporary file again and reads it in three parts before the rename,
    // so a bad copy would be found while it still has its temporary name.
    EXPECT_EQ(phone.subcommands(),
              (std::vector<int>{efs_lstat, efs_statfs, efs_stat, efs_open, efs_write, efs_write, efs_write, efs_sync,
                                efs_sync, efs_close, efs_open, efs_fstat, efs_read, efs_read, efs_read, efs_close,
                                efs_rename}))
        << "written under a temporary name, read back, then given its name";
}

TEST_F(SafeCopies, APhoneThatFallsSilentKeepsTheTemporaryFileAndSaysSo) {
    phone.write_file("/efs/a.bin", old_data);
    // Silent from the second write on: the close is not answered, and nothing more is
    // asked of the phone.
    phone.sim().set_silent_after(5);

    // Five answers cover lstat, statfs, stat, open and the first write, so the second write is the
    // first request without a reply.
    const copy_result result = upload("/efs/a.bin");

    EXPECT_EQ(result.failed, copy_step::copy);
    EXPECT_EQ(result.outcome.why, failure::no_reply);
    // No unlink is sent to a phone that does not answer, so the temporary file stays and the
    // result has to name it for the caller.
    EXPECT_EQ(result.left_behind.rfind("/efs/.~lumo", 0), 0u) << result.left_behind;
    EXPECT_FALSE(result.destination_removed);
    EXPECT_EQ(phone.read_file("/efs/a.bin"), old_data);
    EXPECT_EQ(phone.subcommands().back(), efs_close);
}

TEST_F(SafeCopies, InPlaceWritesIntoTheFileAsBefore) {
    phone.write_file("/efs/a.bin", old_data);
    upload_options in_place;
    in_place.in_place = true;

    const copy_result result = upload("/efs/a.bin", in_place, after_two_steps(window));

    EXPECT_EQ(result.outcome.why, failure::cancelled);
    const std::vector<wire_request> sent = wire();
    // Here the third request is already the open of the destination itself, with no stat of a
    // temporary name before it.
    EXPECT_EQ(sent[2].path, "/efs/a.bin");
    EXPECT_EQ(sent[2].flags, static_cast<std::uint32_t>(efs_open_write_create_truncate));
    // After the cancel the file is still synced and closed, but not removed, because it is the
    // destination.
    EXPECT_EQ(subcommands(),
              (std::vector<int>{efs_lstat, efs_statfs, efs_open, efs_write, efs_write, efs_sync, efs_sync, efs_close}));
    // The open emptied the old file, so a cancelled copy leaves the first two parts of the new
    // data, 2048 bytes, and the old content is lost.
    EXPECT_EQ(phone.read_file("/efs/a.bin"), bytes(new_data.begin(), new_data.begin() + 2048)) << "the old way";
}

TEST_F(SafeCopies, KeepingExistingFilesSkipsThemUntouched) {
    phone.write_file("/efs/a.bin", old_data);
    test::write_local(local / "dst.bin", old_data);
    upload_options keep_phone;
    keep_phone.keep_existing = true;

    const copy_result up = upload("/efs/a.bin", keep_phone);
    EXPECT_TRUE(up);
    EXPECT_TRUE(up.skipped);
    // The look at the destination is enough to decide; neither the free space is asked for nor
    // anything opened.
    EXPECT_EQ(subcommands(), std::vector<int>{efs_lstat});
    EXPECT_EQ(phone.read_file("/efs/a.bin"), old_data);

    phone.sim().clear_requests();
    // The first option keeps existing files and the second reads back. The local file is found
    // without the phone, so no request is sent at all.
    const copy_result down = download_file(mgr, "/efs/a.bin", (local / "dst.bin").string(), {}, {true, false, {}, false, false});
    EXPECT_TRUE(down.skipped);
    EXPECT_TRUE(subcommands().empty());
    EXPECT_EQ(test::read_local(local / "dst.bin"), old_data);

    // With nothing to keep at the destination, the same option lets the upload run as usual.
    const copy_result fresh = upload("/efs/b.bin", keep_phone);
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(fresh.skipped);
    EXPECT_EQ(phone.read_file("/efs/b.bin"), new_data);
}

TEST_F(SafeCopies, AVerifiedDownloadReadsThePhoneFileAgain) {
    phone.write_file("/efs/a.bin", new_data);
    const std::string dst = (local / "dst.bin").string();

    // Shows first that two equal readings pass, so the failure below is due to the changed byte.
    ASSERT_TRUE(download_file(mgr, "/efs/a.bin", dst, {}, {false, true, {}, false, false}));

    // A byte that arrives wrong once: the second reading differs from the first.
    phone.sim().set_corrupt_read(2100, 1);
    const copy_result result = download_file(mgr, "/efs/a.bin", dst, {}, {false, true, {}, false, false});
    EXPECT_EQ(result.failed, copy_step::verify);
    EXPECT_EQ(result.differs_at, 2100u);
    // The copy itself was complete, so all bytes count as done even though the second reading did
    // not agree.
    EXPECT_EQ(result.bytes_done, new_data.size());
}

TEST_F(SafeCopies, ComparingFindsTheFirstDifferenceAndDifferentLengths) {
    phone.write_file("/efs/a.bin", new_data);
    struct compare_case {
        const char* name;
        bytes local;
        // Empty when both sides are the same, otherwise the offset the comparison has to report.
        std::optional<std::uint64_t> differs_at;
    };
    bytes changed = new_data;
    // One bit is flipped at 1030, beyond the first 1024 bytes, so an offset counted from the start
    // of a part would come out as 6 and fail.
    changed[1030] ^= 1;
    bytes longer = new_data;
    longer.push_back(7);
    // When one side ends early, the difference is where the shorter one ends: 2000 for the cut
    // local file, 2500 for the one with an extra byte, where the phone file ends, and 0 for the
    // empty one.
    const compare_case cases[] = {
        {"same", new_data, std::nullopt},
        {"one byte", changed, 1030},
        {"shorter", bytes(new_data.begin(), new_data.begin() + 2000), 2000},
        {"longer", longer, 2500},
        {"empty", {}, 0},
    };
    for (const compare_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_local(local / "cmp.bin", c.local);
        const copy_result result = compare_with_phone(mgr, "/efs/a.bin", (local / "cmp.bin").string());
        EXPECT_EQ(static_cast<bool>(result), !c.differs_at.has_value());
        // Compares the optionals as a whole, so "no difference" and "different at 0" are kept
        // apart.
        EXPECT_EQ(result.differs_at, c.differs_at);
    }
    // A phone file that cannot be read also fails in the verify step, but with the phone's error
    // as the reason. That is how a caller tells it from files that differ.
    const copy_result missing = compare_with_phone(mgr, "/efs/absent", (local / "cmp.bin").string());
    EXPECT_EQ(missing.failed, copy_step::verify);
    EXPECT_EQ(missing.outcome.why, failure::phone_error);
    EXPECT_EQ(missing.outcome.error, efs_enoent);
}

}  // namespace
}  // namespace lumo
