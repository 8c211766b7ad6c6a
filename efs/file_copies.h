// Whole copies of one file between the PC and the phone, as the window and the tool
// run them: every step from the checks made before the first request to the close of
// the phone file. The front ends only say what the result means to their user.
//
// To the phone: the PC file must be a regular file that can be read; the totals of
// the phone directory it goes to are asked (a failed query counts as no free space,
// so only an empty file passes it), and a file larger than the free bytes is refused
// before the phone file is touched. Then open, copy, sync and close: once the phone
// file is open it is synced and closed whatever the copy did.
//
// To the PC: open read-only, ask the size (a failed fstat leaves it unknown, and the
// copy goes on), copy, close. The local file is replaced only by a whole download.
//
// Progress goes to the observer's window: WM_EFS_PROGRESS_BEGIN with the size (the
// low 32 bits; 0 when unknown) once the phone file is open, the copy's
// WM_EFS_PROGRESS_STEP messages, and WM_EFS_PROGRESS_END after the copy (for an
// upload, after its sync), also when the copy failed. Nothing is posted when the
// phone file cannot be opened.
#pragma once

#include <cstdint>
#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

// What a copy reports to as it goes, and what can stop it.
struct copy_observer {
    message_window* progress = nullptr;  // receives the progress messages
    cancel_check cancelled;              // asked between chunks: true stops the copy
};

// The step of a copy that failed.
enum class copy_step {
    none,               // nothing failed
    read_local,         // the PC file cannot be read (the outcome's local_errno says why)
    local_not_regular,  // the PC file is a folder, a pipe or a device: nothing to upload
    no_space,           // larger than the phone's free space; the outcome is the totals query's
    open,               // the phone file could not be opened
    copy,               // the data did not get across (a cancelled copy ends here too)
    sync,               // the phone did not confirm the sync
    close,              // the phone file could not be closed
};

struct copy_result {
    copy_step failed = copy_step::none;  // the first step that failed
    // How that step went: the phone's error value, or the local errno. For no_space,
    // how the totals query went (why is none when it gave the totals).
    efs_mgr::outcome outcome;
    std::uint64_t bytes_done = 0;  // bytes that reached their destination
    explicit operator bool() const { return failed == copy_step::none; }
};

// Copies the PC file `local_path` to `phone_path`, opened with `open_flags` and `mode`.
copy_result copy_file_to_phone(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                               const copy_observer& observer, std::int32_t open_flags = efs_open_write_create_truncate,
                               std::int32_t mode = efs_new_file_mode);

// Copies the phone file `phone_path` to the PC file `local_path`. A phone file that
// reached the PC whole is a success whatever its close says.
copy_result copy_file_to_pc(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                            const copy_observer& observer);

}  // namespace lumo
