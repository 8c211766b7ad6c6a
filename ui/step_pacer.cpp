#include "ui/step_pacer.h"

namespace lumo {

step_pacer::step_pacer(forward_function forward, timer_function start_timer, clock::duration interval,
                       now_function now)
    : forward_(std::move(forward)), start_timer_(std::move(start_timer)), interval_(interval), now_(std::move(now)) {}

void step_pacer::post(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    std::lock_guard<std::mutex> guard(lock_);
    const clock::time_point now = now_();
    if (message != WM_EFS_PROGRESS_STEP) {
        if (holding_) forward_held(now);  // it was posted first, so it goes first
        if (message == WM_EFS_PROGRESS_BEGIN) total_ = wparam;
        forward_(message, wparam, lparam);
        return;
    }
    held_wparam_ = wparam;
    held_lparam_ = lparam;
    holding_ = true;
    // The step that completes the transfer is shown at once, while the copy ends
    // (an upload's sync), not only when the end comes.
    const bool completes = total_ > 0 && wparam >= total_;
    if (completes || now - last_step_ >= interval_) {
        forward_held(now);
    } else if (!timer_started_) {
        timer_started_ = true;
        start_timer_(last_step_ + interval_ - now);
    }
}

void step_pacer::on_timer() {
    std::lock_guard<std::mutex> guard(lock_);
    timer_started_ = false;
    if (!holding_) return;
    const clock::time_point now = now_();
    if (now - last_step_ >= interval_) {
        forward_held(now);
    } else {  // a step went on meanwhile: this one waits for its own interval
        timer_started_ = true;
        start_timer_(last_step_ + interval_ - now);
    }
}

void step_pacer::forward_held(clock::time_point now) {
    forward_(WM_EFS_PROGRESS_STEP, held_wparam_, held_lparam_);
    holding_ = false;
    last_step_ = now;
}

}  // namespace lumo
