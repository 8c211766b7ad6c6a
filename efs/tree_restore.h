// Restoring a backup onto the phone, writing only what differs (tree_compare.h):
// files through the safe replace (upload_file) with their permission bits, links made
// again with their text, missing folders made, and with `delete_extra` what the backup
// does not hold removed (never the folder restored into, never above it: every step's
// path lies below it).
//
// The plan is made first and changes nothing: a dry run shows it. Its order never
// leaves a file without its folder: entries in the way of the backup's are removed
// first (and, with delete_extra, what only the phone has), then folders are made,
// parents first, then files and links are written in the backup's order, and last
// the folders' own bits are set (a folder made read-only early would refuse its
// contents). The phone cannot set times.
//
// A restore stops between steps when asked to, when a file's copy is cancelled (the
// file being written is left as it was) or when the phone stops answering; every file
// already written is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/backup_source.h"
#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/removal.h"
#include "efs/failure_words.h"
#include "efs/tree_compare.h"
#include "efs/tree_observer.h"

namespace lumo {

struct restore_step {
    enum class action {
        remove,       // the phone's entry goes (a folder with everything below, when recursive)
        make_folder,  // a folder the phone lacks
        write_file,   // a file written from the backup, with its bits
        make_link,    // a link made with the backup's text (replacing the phone's link first)
        set_mode,     // the backup's permission bits on what is there
    };
    action what = action::write_file;
    std::string path;  // below the folder restored into; "" for that folder itself
    tree_entry entry;  // the backup's entry; for remove, the phone's
    bool recursive = false;   // remove: a folder with everything below it
    bool extra = false;       // remove: something only the phone had (counted as deleted)
    bool replaces = false;    // make_link: a link is there to go first
};

// An entry the restore leaves as it is, and why.
struct restore_kept {
    std::string path;
    tree_entry phone;  // a folder on the phone where the backup has a file or a link
};

struct restore_plan {
    std::vector<restore_step> steps;
    std::vector<restore_kept> kept;  // counted as skipped
    std::uint64_t unchanged = 0;     // entries the same on both sides
};

// What to do to make the phone's tree (as `compared` found it) hold `backup`.
restore_plan plan_restore(const backup_contents& backup, const compare_result& compared, bool delete_extra);

// A step as the user reads it in a plan: "write nv/a.bin", "delete efs/old",
// "make folder efs/new", "link efs/l -> ../a", "set mode 0600 of efs/key".
std::string describe(const restore_step& step, const std::string& shown_path);
// Why an entry is kept: "kept efs/x: a folder on the phone stands where the backup has
// a file (--delete replaces it)".
std::string describe(const restore_kept& kept, const std::string& shown_path);

// How one step went.
struct restore_step_result {
    bool ok = false;
    copy_result copy;          // write_file
    removal_result removal;    // remove
    efs_mgr::outcome outcome;  // the other steps
};

// Why a step failed, in words: a file's write as describe(copy_result, story) puts it
// (`story` names the backup as the file's source), a removal by removal_reason, any
// other step "cannot STEP: reason". `shown_path` is the step's phone path as the front
// end shows it.
failure_words describe_failure(const restore_step& step, const std::string& shown_path,
                               const restore_step_result& result, const copy_story& story);

// A restore tells its observer the totals of the files it will write, each file's
// write, and each step once done.
class restore_observer : public tree_observer {
public:
    virtual void step_done(const restore_step& step, const std::string& phone_path,
                           const restore_step_result& result) = 0;
};

struct restore_result {
    std::uint64_t written = 0;    // files written, links and folders made, bits set
    std::uint64_t unchanged = 0;  // entries already as the backup has them
    std::uint64_t deleted = 0;    // entries only the phone had, removed
    std::uint64_t skipped = 0;    // entries kept (see restore_plan::kept)
    std::uint64_t failed = 0;     // steps that failed, each reported

    enum class stop {
        none,
        phone_lost,   // the phone stopped answering (stop_outcome), at stop_path
        interrupted,  // asked to stop, or a file's copy cancelled, at stop_path
        backup,       // the backup could not be read again: backup_error
    };
    stop stopped = stop::none;
    efs_mgr::outcome stop_outcome;
    std::string stop_path;
    std::string backup_error;
    explicit operator bool() const { return stopped == stop::none; }
};

// Carries out `plan` below `phone_dir`, reading files from the backup at
// `backup_path` (what read_backup gave as `backup`).
restore_result run_restore(efs_mgr& mgr, const std::string& backup_path, const backup_contents& backup,
                           const std::string& phone_dir, const restore_plan& plan, restore_observer& observer);

}  // namespace lumo
