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
//
// upload_file and download_file add what a user of a file manager expects around
// those copies: an existing phone file is replaced only by a whole, synced and
// closed copy (safe replace), a failed or cancelled upload leaves nothing half-written
// behind on the phone where the link still works, existing destinations may be kept,
// and the data may be read back and compared.
#pragma once

#include <cstdint>
#include <optional>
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
    open,               // the phone file could not be looked at or opened
    copy,               // the data did not get across (a cancelled copy ends here too)
    sync,               // the phone did not confirm the sync
    close,              // the phone file could not be closed
    verify,             // the data read back differs (differs_at), or could not be read back
    rename,             // the uploaded data could not take the destination's place
};

struct copy_result {
    copy_step failed = copy_step::none;  // the first step that failed
    // How that step went: the phone's error value, or the local errno. For no_space,
    // how the totals query went (why is none when it gave the totals). For verify,
    // why is none when the data differs.
    efs_mgr::outcome outcome;
    std::uint64_t bytes_done = 0;  // bytes that reached their destination
    bool skipped = false;          // the destination existed and was kept (nothing copied)
    // For verify: the first byte at which the copies differ (a file that is shorter
    // differs at its end).
    std::optional<std::uint64_t> differs_at;
    // A phone file that should have gone but is still there: the temporary file of an
    // upload, or a partly written new file, when the link failed before it could be
    // removed. When destination_removed is set it holds the new data instead: the
    // phone refused to rename it over the old file, the old file was removed to make
    // way, and the second rename failed too.
    std::string left_behind;
    bool destination_removed = false;
    // An upload asked to set its mode afterwards (upload_options::set_mode_after) whose
    // chmod failed: the data is in place, its mode is not; mode_outcome says why.
    // The phone kept saying its commit of the file to flash was not done yet: the data
    // is written and kept (and a replace went ahead), but the phone has not confirmed it.
    bool sync_unconfirmed = false;
    bool mode_not_set = false;
    efs_mgr::outcome mode_outcome;
    // Where the data went, when that is not the path asked for: the target of the
    // phone link (or links) at that path.
    std::string written_to;
    explicit operator bool() const { return failed == copy_step::none; }
};

// Copies the PC file `local_path` to `phone_path`, opened with `open_flags` and `mode`,
// writing straight into it.
copy_result copy_file_to_phone(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                               const copy_observer& observer, std::int32_t open_flags = efs_open_write_create_truncate,
                               std::int32_t mode = efs_new_file_mode);

// Copies the phone file `phone_path` to the PC file `local_path` (download_file with
// no options). A phone file that reached the PC whole is a success whatever its close
// says.
copy_result copy_file_to_pc(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                            const copy_observer& observer);

// Reads the phone file `phone_path` from its start and hands its data to `sink`
// (efs_mgr::read_file: the size rules of copy_file_to_pc), with the same progress
// messages; then closes it. Fails at open or copy.
copy_result read_phone_file(efs_mgr& mgr, const std::string& phone_path, const efs_mgr::chunk_sink& sink,
                            const copy_observer& observer);

// What a caller that has just listed the destination's directory knows of it: the
// destination is `entry`, or with `present` false, nothing has its name. Spares the
// upload a look at it (which a phone without lstat can only take by listing the
// directory).
struct listed_destination {
    bool present = false;
    efs_dir_entry entry;
};

struct upload_options {
    // Permission bits the phone file gets. Nothing: 0666 for a new file, the replaced
    // file's own bits for an existing one.
    std::optional<std::int32_t> mode;
    // Also set `mode` with a chmod once the data is in place, as a phone may mask the
    // bits a file is created with (result.mode_not_set when it cannot be done).
    bool set_mode_after = false;
    std::optional<listed_destination> destination;
    // Write into an existing destination itself (the old way): a failed copy leaves it
    // half-written.
    bool in_place = false;
    // An existing destination is kept and the upload skipped.
    bool keep_existing = false;
    // Read the data back from the phone and compare it with the PC file before it takes
    // the destination's place.
    bool verify = false;
    // First remove the temporary files of earlier uploads to the same destination that
    // were cut off (a killed program leaves them): one listing of its directory.
    bool clear_stale_temporaries = false;
};

// Copies the PC file `local_path` to `phone_path` with the checks of copy_file_to_phone.
// The destination is looked at by itself (lstat): a phone link stays a link, and its
// target (read with readlink, links followed up to 40 deep; a dangling link's target is
// made) gets the data, as the PC side does for its links; a phone that cannot tell a
// link's target fails the upload at open (failure::unsupported).
// The destination gets its name only once the data is whole, whether it exists or
// not (unless written in place): the data goes to a temporary file in the same phone
// directory (phone_temporary_name, opened so that it never lands on an existing
// entry), is synced and closed (and verified), and is then renamed to the destination,
// keeping an existing file's permission bits; a phone that refuses to rename
// onto an existing file (EEXIST) gets the destination removed and the rename asked
// again. A failed or cancelled upload leaves the old file as it was (or no file) and
// removes the temporary one. Verifying an upload in place happens once the file is
// closed.
copy_result upload_file(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                        const copy_observer& observer, const upload_options& options = {});

struct download_options {
    bool keep_existing = false;  // an existing local file (or link) is kept and the download skipped
    // Read the phone file a second time and compare it with the download before the
    // download takes the local file's place: a difference leaves the local file as it was.
    bool verify = false;
    // The phone file's mode. A new local file gets its permission bits masked by the
    // umask (as cp gives them), an existing one keeps its own; with exact_mode, the
    // local file gets them as they are. Nothing: the mode the open file's fstat gives,
    // else 0666.
    std::optional<std::int32_t> phone_mode;
    bool exact_mode = false;
    // A PC link at `local_path` is replaced by the download instead of followed.
    bool replace_links = false;
};

// copy_file_to_pc with the options above.
copy_result download_file(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                          const copy_observer& observer, const download_options& options = {});

// Reads the phone file `phone_path` and compares it with the regular PC file
// `local_path`: success when both hold the same bytes; otherwise failed is verify
// (read_local or local_not_regular for the PC file), with differs_at set when the
// contents differ. `cancelled` is asked between chunks.
copy_result compare_with_phone(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                               const cancel_check& cancelled = {});

}  // namespace lumo
