#include "ui/figures_text.h"

#include <cmath>
#include <cstdio>

#include "efs/duration_text.h"

namespace lumo {

std::string grouped(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    return text;
}

std::string progress_figures(std::uint64_t done, std::uint64_t total, double seconds) {
    std::string text = total ? grouped(done) + " of " + grouped(total) + " bytes" : grouped(done) + " bytes";
    if (done == 0 || seconds <= 0) return text;
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + human_size(static_cast<std::uint64_t>(rate)) + "/s";
    if (total > done) text += ", " + duration_text(static_cast<double>(total - done) / rate) + " left";
    return text;
}

}  // namespace lumo
