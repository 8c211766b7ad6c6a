#include "worker/job_progress.h"

namespace lumo {

void job_progress::begin(std::uint64_t bytes) {
    if (!window_) return;
    begun_ = true;
    window_->post_message(WM_EFS_PROGRESS_BEGIN, static_cast<wparam_t>(bytes), 0);
}

void job_progress::end() {
    if (!begun_) return;
    begun_ = false;
    window_->post_message(WM_EFS_PROGRESS_END, 0, 0);
}

bool job_progress::post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    switch (message) {
        case WM_EFS_PROGRESS_BEGIN:
            current_ = 0;
            return true;
        case WM_EFS_PROGRESS_STEP:
            current_ = wparam;
            if (begun_) window_->post_message(WM_EFS_PROGRESS_STEP, static_cast<wparam_t>(done()), lparam);
            return true;
        case WM_EFS_PROGRESS_END:
            before_ += current_;
            current_ = 0;
            return true;
        default:
            return window_ && window_->post_message(message, wparam, lparam);
    }
}

lparam_t job_progress::send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    return window_ ? window_->send_message(message, wparam, lparam) : 0;
}

}  // namespace lumo
