// An event that wakes one waiter per signal and then resets itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo {

class auto_reset_event {
public:
    // Signals the event; it stays signalled until one wait takes the signal.
    void set() {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        changed_.notify_one();
    }

    // True when the event was signalled within `timeout` (the signal is consumed).
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace lumo
