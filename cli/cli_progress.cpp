/*
 * Draws a one-line progress bar that overwrites itself, and formats rates and the closing summary
 * of a transfer. Messages enter through post_message: the begin message stores the total and
 * restarts the clock, and a step goes to draw, which drops it when the output is no terminal or
 * the last redraw is too recent. A total of 0 means unknown and gives a line without bar or ETA.
 * All timing goes through the clock function in the settings.
 */
#include "cli/cli_progress.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

#include "efs/duration_text.h"

namespace lumo::cli {
namespace {

constexpr int bar_cells = 20;

// The end of `name` that fits `room` columns, with "..." in front when cut; never
// starting inside a UTF-8 character.
std::string fitted(const std::string& name, std::size_t room) {
    if (name.size() <= room) return name;
    if (room <= 3) return std::string(room, '.');
    // Sizes are bytes, so a name with multi-byte characters may come out narrower than the room.
    // "/efs/a.bin" (10 bytes) in a room of 8 is cut at 10 - 5 = 5 and gives "...a.bin".
    std::size_t from = name.size() - (room - 3);
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    return "..." + name.substr(from);
}

}  // namespace

std::string rate_text(std::uint64_t bytes, double seconds) {
    if (seconds <= 0) return "- B/s";
    static const char* const units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    double rate = static_cast<double>(bytes) / seconds;
    int unit = 0;
    // 3145728 bytes in 2 s are 1572864 B/s, divided twice to "1.5 MiB/s". The limit of 3 keeps the
    // index inside units, so larger rates stay in GiB/s.
    while (rate >= 1024 && unit < 3) {
        rate /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", rate, units[unit]);
    return text;
}

std::string transfer_summary(const std::string& name, std::uint64_t bytes, double seconds) {
    char figures[64];
    std::snprintf(figures, sizeof figures, "%llu bytes in %.3f s", static_cast<unsigned long long>(bytes), seconds);
    return name + ": " + figures + " (" + rate_text(bytes, seconds) + ")";
}

progress_display::settings progress_display::standard_error() {
    settings how;
    how.terminal = ::isatty(STDERR_FILENO) == 1;
    winsize size{};
    // The default of 80 columns stays when the terminal does not tell its width or reports 0.
    if (how.terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) how.columns = size.ws_col;
    return how;
}

// start_ reads the clock through how_, so how_ must stay declared before it in the class.
progress_display::progress_display(std::string name, settings how)
    : name_(std::move(name)), how_(std::move(how)), start_(how_.now()) {}

bool progress_display::post_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    if (message == WM_EFS_PROGRESS_BEGIN) {
        total_ = wparam;
        start_ = how_.now();
    }
    if (message == WM_EFS_PROGRESS_STEP) draw(wparam);
    return true;
}

lparam_t progress_display::send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    post_message(message, wparam, lparam);
    return 0;
}

double progress_display::seconds() const { return std::chrono::duration<double>(how_.now() - start_).count(); }

void progress_display::draw(std::uint64_t done) {
    if (!how_.terminal) return;
    const clock::time_point now = how_.now();
    // A step that comes too early is dropped, not postponed, so the bar may stop short of the
    // final figure. Without a bar on screen the step is drawn at once.
    if (drawn_ && now - last_draw_ < redraw_interval) return;

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char figures[160];
    if (total_ > 0) {
        // The clamp keeps the bar within its cells and total_ - shown from wrapping below zero
        // when more bytes arrive than announced. With 300 of 1000 bytes after 2 s: 30%, 6 of 20
        // cells, and 700 * 2 / 300, about 4.7 s, to go.
        const std::uint64_t shown = std::min(done, total_);
        const int percent = static_cast<int>(shown * 100 / total_);
        char bar[bar_cells + 1];
        const int filled = static_cast<int>(shown * bar_cells / total_);
        for (int i = 0; i < bar_cells; ++i) bar[i] = i < filled ? '#' : '.';
        bar[bar_cells] = '\0';
        std::string eta = "ETA -:--";
        if (elapsed > 0 && shown > 0)
            eta = "ETA " + duration_text(static_cast<double>(total_ - shown) * elapsed / static_cast<double>(shown));
        std::snprintf(figures, sizeof figures, " %3d%% [%s] %llu/%llu bytes %s %s", percent, bar,
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                      rate_text(done, elapsed).c_str(), eta.c_str());
    } else {
        std::snprintf(figures, sizeof figures, " %llu bytes %s", static_cast<unsigned long long>(done),
                      rate_text(done, elapsed).c_str());
    }
    const std::string tail = figures;
    // One column stays free: writing into the last one makes some terminals wrap.
    const std::size_t width = static_cast<std::size_t>(std::max(how_.columns - 1, 20));
    const std::size_t room = width > tail.size() ? width - tail.size() : 0;
    const std::string line = fitted(name_, room) + tail;
    // The carriage return goes back to the line's start, and \033[K erases what a longer earlier
    // line left behind.
    std::fprintf(how_.out, "\r%s\033[K", line.c_str());
    std::fflush(how_.out);
    drawn_ = true;
    last_draw_ = now;
    ++redraws_;
}

void progress_display::clear() {
    if (!drawn_) return;
    std::fprintf(how_.out, "\r\033[K");
    std::fflush(how_.out);
    drawn_ = false;
}

}  // namespace lumo::cli
