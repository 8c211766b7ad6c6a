// What every job of the window does around its work (worker/tree_jobs.h): its number,
// its start and end told to the window, its progress over all its files, and the
// files it reads or writes counted. Worker thread only.
#pragma once

#include <cstdint>
#include <string>

#include "efs/file_copies.h"
#include "worker/job_progress.h"
#include "worker/phone_gone.h"
#include "worker/tree_jobs.h"

namespace lumo {

class job_run {
public:
    // Tells the window that the job starts, and shows it while its files are found.
    job_run(job_window* window, message_window* notify, tree_job_kind kind, const std::string& subject);
    // Ends the progress and tells the window that the job has ended.
    ~job_run();
    job_run(const job_run&) = delete;
    job_run& operator=(const job_run&) = delete;

    // The job's files are known: `files` of `bytes` in all.
    void files_known(std::uint64_t files, std::uint64_t bytes);
    // The next file starts: the window names it; its copy's progress counts on the job's.
    copy_observer file_starting(const std::string& phone_path);
    bool stop_requested() const;

private:
    job_window* window_;
    job_progress progress_;
    std::uint64_t job_;
    std::uint64_t files_ = 0, number_ = 0;
};

}  // namespace lumo
