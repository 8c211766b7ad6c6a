// Paces the progress steps a transfer posts to the window.
//
// A copy posts a step for every KiB it moves, tens of thousands a second; handing
// each one to the interface thread cost the window more than the copy itself. So at
// most one step per interval (thirty a second) goes on to the window. A step held
// back goes on once its interval is over, or earlier, just before the next message
// that is not a step; a newer step replaces it. A step that reaches the size the
// transfer began with goes on at once. The window therefore still gets every other
// message, all in the order they were posted, and always the last step before a
// transfer's end.
//
// Nothing here knows the window: `forward` queues a message for the window's thread
// (behind what was queued before), and `start_timer` asks for on_timer() to run on
// that thread after a while.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "platform/messages.h"

namespace lumo {

class step_pacer {
public:
    using clock = std::chrono::steady_clock;
    using forward_function = std::function<void(std::uint32_t message, wparam_t wparam, lparam_t lparam)>;
    using timer_function = std::function<void(clock::duration delay)>;
    using now_function = std::function<clock::time_point()>;

    // Thirty steps a second at the most.
    static constexpr clock::duration default_interval = std::chrono::milliseconds(34);

    step_pacer(forward_function forward, timer_function start_timer, clock::duration interval = default_interval,
               now_function now = &clock::now);

    // Any thread: a message for the window, passed on now, later (a step held back) or
    // not at all (a held step that a newer one replaced).
    void post(std::uint32_t message, wparam_t wparam, lparam_t lparam);
    // The window's thread, once the delay asked for with start_timer has passed.
    void on_timer();

private:
    void forward_held(clock::time_point now);

    std::mutex lock_;  // everything below; forward and start_timer are called under it
    forward_function forward_;
    timer_function start_timer_;
    clock::duration interval_;
    now_function now_;
    clock::time_point last_step_{};  // when the last step went on
    bool holding_ = false;
    wparam_t held_wparam_ = 0;
    lparam_t held_lparam_ = 0;
    bool timer_started_ = false;
    wparam_t total_ = 0;  // the size the last transfer began with; 0: unknown
};

}  // namespace lumo
