// Progress of one transfer on standard error: a bar while it runs (only when standard
// error is a terminal) and a summary line at the end. The transfer's begin message
// gives the total and starts the clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/message_window.h"

namespace lumo::cli {

class progress_display : public message_window {
public:
    explicit progress_display(std::uint64_t total = 0);
    // The transfers post their steps from this same thread: draw at once.
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    // Clears the bar and prints "N bytes in T s (R KiB/s)".
    void finish(std::uint64_t bytes);

private:
    void draw(std::uint64_t done);

    std::uint64_t total_;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace lumo::cli
