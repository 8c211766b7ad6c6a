/*
 * Prints a time span with an hour field only from 3600 whole seconds on: 3599.2 rounds up to
 * 1:00:00.
 */
#include "efs/duration_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace lumo {

std::string duration_text(double seconds) {
    // Negative spans and NaN become 0.
    const auto whole = static_cast<unsigned long long>(std::ceil(seconds > 0 ? seconds : 0));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

}  // namespace lumo
