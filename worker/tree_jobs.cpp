#include "worker/tree_jobs.h"

#include <utility>

#include "efs/efs_mgr.h"
#include "efs/failure_words.h"
#include "transport/serial_link.h"
#include "worker/job_progress.h"
#include "worker/panes.h"
#include "worker/phone_gone.h"
#include "worker/transfer_cancel.h"

namespace lumo {
namespace {

// What every job does around its work: its number, its start and end told to the
// window, its progress, and the files it reads or writes counted.
class job_run {
public:
    job_run(tree_job_window* window, message_window* notify, tree_job_kind kind, const std::string& subject)
        : window_(window), progress_(notify), job_(start_transfer_number()) {
        if (window_) window_->job_starting(job_, kind, subject);
        progress_.begin(0);  // the window shows the job while the phone's tree is read
    }
    ~job_run() {
        progress_.end();
        if (window_) window_->job_ended(job_);
    }
    job_run(const job_run&) = delete;
    job_run& operator=(const job_run&) = delete;

    void files_known(std::uint64_t files, std::uint64_t bytes) {
        files_ = files;
        progress_.begin(bytes);
    }

    copy_observer file_starting(const std::string& phone_path) {
        if (window_) window_->job_file(job_, phone_path, ++number_, files_);
        const std::uint64_t job = job_;
        return {&progress_, [job] { return transfer_cancelled(job); }};
    }

    bool stop_requested() const { return transfer_cancelled(job_); }

private:
    tree_job_window* window_;
    job_progress progress_;
    std::uint64_t job_;
    std::uint64_t files_ = 0, number_ = 0;
};

// Follows a backup, a comparison or a restore for the window: one progress over the
// job's files, the window's Cancel between chunks, and a restore's failures in words.
class job_watch : public restore_observer {
public:
    explicit job_watch(job_run& run, const std::string& backup_path = {}, std::vector<std::string>* failures = nullptr)
        : run_(run), backup_path_(backup_path), failures_(failures) {}

    void totals(std::uint64_t files, std::uint64_t bytes) override { run_.files_known(files, bytes); }
    copy_observer file_starting(const std::string& phone_path) override { return run_.file_starting(phone_path); }
    bool stop_requested() override { return run_.stop_requested(); }

    void step_done(const restore_step& step, const std::string& phone_path, const restore_step_result& how) override {
        if (how.ok || how.outcome.why == efs_mgr::failure::cancelled || !failures_) return;
        const failure_words words = describe_failure(step, phone_path, how, {phone_path, backup_path_, true, false, {}, {}});
        if (!words.cancelled) failures_->push_back(words.text);
    }

private:
    job_run& run_;
    const std::string backup_path_;
    std::vector<std::string>* failures_;
};

}  // namespace

void on_backup(const efs_backup_request& request) {
    backup_outcome outcome{request.phone_dir, request.archive_path, {}, false};
    {
        job_run run(request.window, request.notify_window, tree_job_kind::backup,
                    request.phone_dir + " into " + request.archive_path);
        job_watch watch(run);
        backup_options how;
        how.module.port = request.port;
        outcome.result = write_backup(*efs_mgr::instance(), request.phone_dir, request.archive_path, how, watch);
    }
    if (!outcome.result && outcome.result.stopped != backup_result::stop::archive)
        outcome.phone_gone = phone_gone_told();
    if (request.window) request.window->backup_finished(std::move(outcome));
}

void on_compare(const efs_compare_request& request) {
    compare_outcome outcome;
    outcome.backup_path = request.backup_path;
    outcome.phone_dir = request.phone_dir;
    outcome.for_restore = request.for_restore;
    {
        job_run run(request.window, request.notify_window, tree_job_kind::compare, request.backup_path);
        outcome.backup_read = read_backup(request.backup_path, {}, false, outcome.backup, outcome.read_error);
        if (outcome.backup_read) {
            job_watch watch(run);
            outcome.compared = compare_with_phone_tree(*efs_mgr::instance(), outcome.backup, request.phone_dir, {}, watch);
        }
    }
    if (outcome.backup_read && !outcome.compared) outcome.phone_gone = phone_gone_told();
    if (request.window) request.window->compare_finished(std::move(outcome));
}

void on_restore(const efs_restore_request& request) {
    restore_outcome outcome;
    outcome.backup_path = request.backup_path;
    outcome.phone_dir = request.phone_dir;
    {
        job_run run(request.window, request.notify_window, tree_job_kind::restore, request.backup_path);
        std::uint64_t files = 0, bytes = 0;
        for (const restore_step& step : request.plan.steps)
            if (step.what == restore_step::action::write_file) {
                ++files;
                bytes += step.entry.size;
            }
        run.files_known(files, bytes);
        job_watch watch(run, request.backup_path, &outcome.failures);
        outcome.result = run_restore(*efs_mgr::instance(), request.backup_path, request.backup, request.phone_dir,
                                     request.plan, watch);
    }
    if (outcome.result.stopped == restore_result::stop::phone_lost) outcome.phone_gone = phone_gone_told();
    if (request.window) request.window->restore_finished(std::move(outcome));
}

}  // namespace lumo
