// CThread: a thread that runs its own message loop and destroys itself when the loop
// ends.
//
// create() makes the thread's message queue and starts the thread (detached). The
// thread runs on_start, signals the ready event, sets the running flag and then hands
// each message of its queue to on_thread_message, one at a time, in posting order,
// until it takes WM_QUIT. Then it calls on_exit, discards what was posted after
// WM_QUIT (discard_thread_message, so the records those messages carry are freed),
// deletes the object and releases its queue: from then on posts to id() fail and
// wait_for_thread_exit(id) returns true.
//
// Once create() has succeeded the object belongs to its thread: other threads keep
// its id() for posting and do not touch the object after they have posted WM_QUIT.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/auto_reset_event.h"
#include "platform/messages.h"
#include "platform/thread_queue.h"

namespace lumo {

class CThread {
public:
    CThread() = default;
    virtual ~CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Makes the queue and starts the thread. False when the thread could not be
    // created: no thread exists and the caller still owns (and deletes) the object.
    bool create();

    // Where requests are posted; 0 before create().
    thread_id id() const { return id_; }

    // Signalled once after on_start has run; a wait consumes the signal.
    bool wait_ready(std::chrono::milliseconds timeout) { return ready_.wait_for(timeout); }
    // True from the moment the thread enters its message loop.
    bool running() const { return running_.load(); }

protected:
    // One message of the queue; the result goes nowhere.
    virtual std::int32_t on_thread_message(std::uint32_t message, wparam_t wparam, lparam_t lparam);
    // Runs on the new thread before the loop starts; the result is not examined.
    virtual std::int32_t on_start() { return 1; }
    // Runs on the thread after the loop ended; its result is the thread's exit code.
    virtual std::int32_t on_exit() { return 0; }
    // A message that was still queued when the loop ended and is never handled.
    virtual void discard_thread_message(std::uint32_t message, wparam_t wparam, lparam_t lparam);

private:
    static std::int32_t thread_main(CThread* self);

    thread_id id_ = 0;
    auto_reset_event ready_;
    std::atomic<bool> running_{false};
};

}  // namespace lumo
