// Backups, comparisons and restores of a whole phone tree, run by the worker for the
// window: the requests that start them, what the window hears while they run and the
// results it is handed when they end.
//
// Each job is numbered like a copy (worker/transfer_cancel.h): cancel_transfer with
// its number stops it between two chunks or two files. A cancelled backup leaves no
// archive; a cancelled restore leaves every file it has written whole and the one it
// was writing as it was. The progress window hears one WM_EFS_PROGRESS_BEGIN with the
// bytes of all the files the job reads or writes, steps counted over the whole job,
// and one WM_EFS_PROGRESS_END when the job ends.
//
// The work itself is efs/'s (backup_archive.h, tree_compare.h, tree_restore.h); the
// worker only runs it on its thread and hands the results over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/backup_archive.h"
#include "efs/backup_source.h"
#include "efs/tree_compare.h"
#include "efs/tree_restore.h"

namespace lumo {

class message_window;

// What the job is, for the window's captions.
enum class tree_job_kind { backup, compare, restore, upload, download };

// How a job ended, as far as the window needs to say anything. `phone_gone` is set
// when the window has already been told that the phone is gone (or the user closed
// the port): the result then needs no words of its own.
struct backup_outcome {
    std::string phone_dir, archive_path;
    backup_result result;
    bool phone_gone = false;
};

struct compare_outcome {
    std::string backup_path, phone_dir;
    bool for_restore = false;  // the comparison a restore plans from
    bool backup_read = false;  // false: read_error says why the backup could not be read
    std::string read_error;
    backup_contents backup;
    compare_result compared;
    bool phone_gone = false;
};

struct restore_outcome {
    std::string backup_path, phone_dir;
    restore_result result;
    // Each step that failed, in the words the window shows.
    std::vector<std::string> failures;
    bool phone_gone = false;
};

// The window's side of any job. The worker calls these on its own thread.
class job_window {
public:
    virtual ~job_window() = default;
    // Job `job` starts (its Cancel stops it from now on); returns once the window knows.
    virtual void job_starting(std::uint64_t job, tree_job_kind kind, const std::string& subject) = 0;
    // The job reads or writes its `number`th file (from 1) of `files`, `phone_path`.
    virtual void job_file(std::uint64_t job, const std::string& phone_path, std::uint64_t number,
                          std::uint64_t files) = 0;
    // The job has ended and cleaned up after itself; returns once the window knows.
    virtual void job_ended(std::uint64_t job) = 0;
};

// The window's side of backups, comparisons and restores.
class tree_job_window : public job_window {
public:
    // The results, handed over once the job has ended; these return at once.
    virtual void backup_finished(backup_outcome outcome) = 0;
    virtual void compare_finished(compare_outcome outcome) = 0;
    virtual void restore_finished(restore_outcome outcome) = 0;
};

// WM_EFS_BACKUP: the tree below `phone_dir` into the archive `archive_path`.
struct efs_backup_request {
    std::string phone_dir = "/";
    std::string archive_path;
    std::string port;  // the port's name, for the archive's manifest
    tree_job_window* window = nullptr;
    message_window* notify_window = nullptr;  // the progress messages
};

// WM_EFS_COMPARE: the backup at `backup_path` (an archive or a folder) read and
// compared with the tree below `phone_dir`.
struct efs_compare_request {
    std::string backup_path;
    std::string phone_dir = "/";
    bool for_restore = false;
    tree_job_window* window = nullptr;
    message_window* notify_window = nullptr;
};

// WM_EFS_RESTORE: `plan` (made from `backup` and a comparison) carried out below
// `phone_dir`, the files read again from the backup at `backup_path`.
struct efs_restore_request {
    std::string backup_path;
    std::string phone_dir = "/";
    backup_contents backup;
    restore_plan plan;
    tree_job_window* window = nullptr;
    message_window* notify_window = nullptr;
};

void on_backup(const efs_backup_request& request);
void on_compare(const efs_compare_request& request);
void on_restore(const efs_restore_request& request);

}  // namespace lumo
