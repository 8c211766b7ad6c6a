#include "worker/file_view_jobs.h"

#include <cerrno>
#include <cstdio>

#include "efs/efs_mgr.h"
#include "efs/failure_words.h"
#include "efs/file_copies.h"
#include "worker/phone_gone.h"
#include "worker/transfer_cancel.h"

namespace lumo {
namespace {

// The job's number, its start and end told to the window.
class view_job {
public:
    view_job(file_view_window* window, bool saving, const std::string& phone_path)
        : window_(window), job_(start_transfer_number()) {
        if (window_) window_->view_job_starting(job_, saving, phone_path);
    }
    ~view_job() {
        if (window_) window_->view_job_ended(job_);
    }
    view_job(const view_job&) = delete;
    view_job& operator=(const view_job&) = delete;

    cancel_check cancel() const {
        const std::uint64_t job = job_;
        return [job] { return transfer_cancelled(job); };
    }

private:
    file_view_window* window_;
    std::uint64_t job_;
};

}  // namespace

efs_save_edit_request::~efs_save_edit_request() {
    if (!local_path.empty()) std::remove(local_path.c_str());
}

void on_read_for_view(const efs_read_view_request& request) {
    efs_mgr& mgr = *efs_mgr::instance();
    file_read_outcome outcome;
    outcome.phone_path = request.phone_path;
    const auto failed = [&](const efs_mgr::outcome& how) {
        if (phone_gone_told()) {
            outcome.how = file_read_outcome::end::silent;
            return;
        }
        outcome.how = file_read_outcome::end::failed;
        outcome.reason = "Cannot read " + request.phone_path + ": " + outcome_reason(how);
    };

    efs_stat_info info;
    if (!mgr.stat_path(request.phone_path.c_str(), info)) {
        failed(mgr.last_outcome());
    } else if (!efs_is_regular(info.mode)) {
        outcome.how = file_read_outcome::end::failed;
        outcome.reason = "Cannot read " + request.phone_path + ": it is not a file";
    } else if ((outcome.size = static_cast<std::uint32_t>(info.size)) > request.max_bytes) {
        outcome.how = file_read_outcome::end::too_large;
    } else {
        outcome.data.reserve(outcome.size);
        bool grew = false;
        // A file that grows past the limit while it is read is not taken in whole.
        const efs_mgr::chunk_sink sink = [&](const std::uint8_t* data, std::size_t length) {
            if (outcome.data.size() + length > request.max_bytes) {
                grew = true;
                return EFBIG;
            }
            outcome.data.append(reinterpret_cast<const char*>(data), length);
            return 0;
        };
        copy_result result;
        {
            view_job job(request.window, false, request.phone_path);
            result = read_phone_file(mgr, request.phone_path, sink, {request.notify_window, job.cancel()});
        }
        if (result) {
            outcome.how = file_read_outcome::end::read;
        } else if (grew) {
            outcome.how = file_read_outcome::end::too_large;
            outcome.size = request.max_bytes + 1;
            outcome.data.clear();
        } else if (result.outcome.why == efs_mgr::failure::cancelled) {
            outcome.how = file_read_outcome::end::cancelled;
            outcome.data.clear();
        } else {
            failed(result.outcome);
            outcome.data.clear();
        }
    }
    if (request.window) request.window->file_read(std::move(outcome));
}

void on_save_edit(const efs_save_edit_request& request) {
    edit_save_outcome outcome;
    outcome.ticket = request.ticket;
    outcome.phone_path = request.phone_path;
    copy_result result;
    {
        view_job job(request.window, true, request.phone_path);
        upload_options options;
        options.verify = true;  // compared before it takes the file's place
        result = upload_file(*efs_mgr::instance(), request.local_path, request.phone_path,
                             {request.notify_window, job.cancel()}, options);
    }
    outcome.bytes = result.bytes_done;
    if (result) {
        outcome.how = edit_save_outcome::end::saved;
    } else if (result.failed == copy_step::verify && result.differs_at) {
        outcome.how = edit_save_outcome::end::failed;
        outcome.reason = "the data read back from the phone differs at byte " + std::to_string(*result.differs_at) +
                         "; " + request.phone_path + " is as it was";
    } else {
        const failure_words words = describe(result, {request.phone_path, request.local_path, true, false, {}, {}});
        if (words.cancelled)
            outcome.how = edit_save_outcome::end::cancelled;
        else if (phone_gone_told())
            outcome.how = edit_save_outcome::end::silent;
        else {
            outcome.how = edit_save_outcome::end::failed;
            outcome.reason = words.text;
        }
    }
    if (request.window) request.window->edit_saved(std::move(outcome));
}

}  // namespace lumo
