/*
 * Runs one copy request on the worker, in either direction, and reports it to the window.
 * on_copy_entries measures the sources, tells the job the totals, then hands the copy to
 * push_entries or pull_entries. Those call back into copy_watch, which passes progress and cancel
 * through job_run and gathers failure rows in the outcome.
 */
#include "worker/copy_jobs.h"

#include <utility>

#include "efs/efs_mgr.h"
#include "efs/failure_words.h"
#include "worker/job_run.h"

namespace lumo {
namespace {

// Holds references only: the run, the request and the failures list must outlive it, as they do
// within on_copy_entries.
class copy_watch : public tree_copy_observer {
public:
    copy_watch(job_run& run, const efs_copy_request& request, std::vector<std::string>& failures)
        : run_(run), request_(request), failures_(failures) {}

    copy_observer file_starting(const std::string& source, const std::string& destination) override {
        // The progress names the phone's side: the destination of an upload, the source of a
        // download.
        return run_.file_starting(request_.to_phone ? destination : source);
    }

    void file_done(const std::string& source, const std::string& destination, const copy_result& result) override {
        if (result || result.skipped) return;
        const bool up = request_.to_phone;
        // The phone path goes first and the PC path second, whichever way the copy runs, so source
        // and destination swap with the direction.
        const failure_words words =
            describe(result, {up ? destination : source, up ? source : destination, up, false, request_.port, {}});
        // A cancel is told once, for the whole job.
        if (!words.cancelled) failures_.push_back(words.text);
    }

    void notice(const tree_notice& notice) override {
        switch (notice.what) {
            case tree_notice::kind::link_made:
            case tree_notice::kind::no_times: return;  // what was done, and what no phone can do
            // Any other kind of notice becomes a row, including kinds added later.
            default: failures_.push_back(describe(notice, notice.path));
        }
    }

    bool stop_requested() override { return run_.stop_requested(); }

private:
    job_run& run_;
    const efs_copy_request& request_;
    std::vector<std::string>& failures_;
};

std::string subject_of(const efs_copy_request& request) {
    // One source gives "/efs/a.bin to /home/me", three give "3 entries to /home/me".
    const std::string what =
        request.sources.size() == 1 ? request.sources.front() : std::to_string(request.sources.size()) + " entries";
    return what + " to " + request.destination_dir;
}

}  // namespace

void on_copy_entries(const efs_copy_request& request) {
    copy_outcome outcome;
    outcome.ticket = request.ticket;
    outcome.to_phone = request.to_phone;
    outcome.sources = request.sources;
    outcome.destination_dir = request.destination_dir;
    {
        // The enclosing block ends the run before copy_finished is called, which promises the
        // window a job that has ended.
        job_run run(request.window, request.notify_window,
                    request.to_phone ? tree_job_kind::upload : tree_job_kind::download, subject_of(request));
        efs_mgr& mgr = *efs_mgr::instance();
        // Walking the phone can take long, so it asks for a cancel as it goes; the local measuring
        // takes no such check.
        const tree_size size = request.to_phone
                                   ? measure_local_entries(request.sources)
                                   : measure_phone_entries(mgr, request.sources, [&run] { return run.stop_requested(); });
        run.files_known(size.files, size.bytes);
        copy_watch watch(run, request, outcome.failures);
        tree_options how;
        how.archive = true;  // modes and links as the other side has them
        outcome.result = request.to_phone ? push_entries(mgr, request.sources, request.destination_dir, how, watch)
                                          : pull_entries(mgr, request.sources, request.destination_dir, how, watch);
    }
    // A lost phone shows up as its own stop or as the outcome behind a stop at the top;
    // phone_gone_told is called in these cases only.
    if (outcome.result.stopped == tree_result::stop::phone_lost ||
        (outcome.result.stopped == tree_result::stop::top && outcome.result.stop_outcome.phone_gone()))
        outcome.phone_gone = phone_gone_told();
    if (request.window) request.window->copy_finished(std::move(outcome));
}

}  // namespace lumo
