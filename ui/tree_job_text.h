// What the window says of a backup, a comparison, a restore or a copy: the progress window's
// captions, the summary line and the rows of the result, and a plan's rows. The
// failures' own words come from efs/ (failure_words.h and each result's describe);
// these only put them together. Names are shown as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/tree_restore.h"
#include "worker/copy_jobs.h"
#include "worker/tree_jobs.h"

namespace lumo {

// "Backing up / into /home/me/phone.tar", "Comparing /home/me/phone.tar with the phone",
// "Restoring /home/me/phone.tar onto the phone".
std::string job_caption(tree_job_kind kind, const std::string& subject);
// "Backing up /efs/a.bin (3 of 10 files)".
std::string job_file_caption(tree_job_kind kind, const std::string& phone_path, std::uint64_t number,
                             std::uint64_t files);

// How a job ended, for the window.
struct job_report {
    enum class end {
        done,       // the result dialog shows `text` and `rows`
        failed,     // a message box says `text` (and `rows` under it)
        cancelled,  // the user asked: `text` goes to the status bar, nothing waits
        noted,      // done with nothing to read through: `text` goes to the status bar
        silent,     // the window has already said why (the phone is gone)
    };
    end how = end::done;
    std::string text;
    std::vector<std::string> rows;
};

// `port` names the phone in the words of a phone that gave no reply.
job_report backup_report(const backup_outcome& outcome, const std::string& port);
job_report compare_report(const compare_outcome& outcome, const std::string& port);
job_report restore_report(const restore_outcome& outcome, const std::string& port);
// "Copied to /efs/dir: 3 files (8,005 bytes), 1 link", with a row for each entry that
// failed or was left out.
job_report copy_report(const copy_outcome& outcome, const std::string& port);

// The rows of a plan, one a step ("write /efs/a.bin", "delete /efs/new.txt") and one
// for each entry that is kept, with the phone paths below `phone_dir`.
std::vector<std::string> plan_rows(const restore_plan& plan, const std::string& phone_dir);
// "3 changes to make" / "Nothing to change: the phone holds what the backup holds".
std::string plan_summary(const restore_plan& plan, const std::string& backup_path);

}  // namespace lumo
