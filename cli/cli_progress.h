// Progress of one transfer on standard error: a bar while it runs (only when standard
// error is a terminal), redrawn at most ten times a second, with the file's name, the
// bytes so far, the rate and the time still to go; and the summary line at the end.
// The transfer's begin message gives the total and starts the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/message_window.h"

namespace lumo::cli {

// "12.3 MiB/s": bytes per second in the largest binary unit that keeps the figure at
// 1 or more (B/s, KiB/s, MiB/s, GiB/s).
std::string rate_text(std::uint64_t bytes, double seconds);

// "/efs/a.bin: 1048576 bytes in 0.081 s (12.3 MiB/s)". `name` is printed as given.
std::string transfer_summary(const std::string& name, std::uint64_t bytes, double seconds);

class progress_display : public message_window {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds redraw_interval{100};

    struct settings {
        std::FILE* out = stderr;
        bool terminal = false;  // the bar is drawn only on a terminal
        int columns = 80;       // the width the bar fits into
        std::function<clock::time_point()> now = [] { return clock::now(); };
    };
    // Standard error, as it is: a terminal or not, and its width.
    static settings standard_error();

    // `name`: shown in the bar as given (already made printable).
    explicit progress_display(std::string name, settings how = standard_error());
    ~progress_display() override { clear(); }

    // The transfers post their steps from this same thread: drawn at once (when due).
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;

    // Removes the bar, if one is drawn.
    void clear();
    // Seconds since the transfer began.
    double seconds() const;
    std::uint64_t redraws() const { return redraws_; }

private:
    void draw(std::uint64_t done);

    std::string name_;
    settings how_;
    std::uint64_t total_ = 0;
    clock::time_point start_;
    clock::time_point last_draw_{};
    bool drawn_ = false;
    std::uint64_t redraws_ = 0;
};

}  // namespace lumo::cli
