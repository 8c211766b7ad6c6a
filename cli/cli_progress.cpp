#include "cli/cli_progress.h"

#include <cstdio>

#include <unistd.h>

namespace lumo::cli {

progress_display::progress_display(std::uint64_t total)
    : total_(total), terminal_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

bool progress_display::post_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    if (message == WM_EFS_PROGRESS_BEGIN) {
        total_ = wparam;
        start_ = std::chrono::steady_clock::now();
    }
    if (message == WM_EFS_PROGRESS_STEP) draw(wparam);
    return true;
}

lparam_t progress_display::send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    post_message(message, wparam, lparam);
    return 0;
}

void progress_display::draw(std::uint64_t done) {
    if (!terminal_) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    unsigned percent = total_ ? static_cast<unsigned>(done >= total_ ? 100 : done * 100 / total_) : 100;
    constexpr int width = 30;
    char bar[width + 1];
    int filled = static_cast<int>(percent * width / 100);
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r[%s] %3u%% %llu bytes %.0f KiB/s ", bar, percent, static_cast<unsigned long long>(done),
                 seconds > 0 ? done / 1024.0 / seconds : 0.0);
    std::fflush(stderr);
    drawn_ = true;
}

void progress_display::finish(std::uint64_t bytes) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (drawn_) std::fprintf(stderr, "\r%*s\r", 72, "");
    std::fprintf(stderr, "%llu bytes in %.1f s (%.0f KiB/s)\n", static_cast<unsigned long long>(bytes), seconds,
                 seconds > 0 ? bytes / 1024.0 / seconds : 0.0);
}

}  // namespace lumo::cli
