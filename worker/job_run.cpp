#include "worker/job_run.h"

#include "worker/panes.h"
#include "worker/transfer_cancel.h"

namespace lumo {

job_run::job_run(job_window* window, message_window* notify, tree_job_kind kind, const std::string& subject)
    : window_(window), progress_(notify), job_(start_transfer_number()) {
    if (window_) window_->job_starting(job_, kind, subject);
    progress_.begin(0);  // the window shows the job while its files are found
}

job_run::~job_run() {
    progress_.end();
    if (window_) window_->job_ended(job_);
}

void job_run::files_known(std::uint64_t files, std::uint64_t bytes) {
    files_ = files;
    progress_.begin(bytes);
}

copy_observer job_run::file_starting(const std::string& phone_path) {
    if (window_) window_->job_file(job_, phone_path, ++number_, files_);
    const std::uint64_t job = job_;
    return {&progress_, [job] { return transfer_cancelled(job); }};
}

bool job_run::stop_requested() const { return transfer_cancelled(job_); }

}  // namespace lumo
