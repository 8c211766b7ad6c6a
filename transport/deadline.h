// A moment that a bounded wait must not pass, and how much of the wait is left.
//
// Waits on the port are given in whole milliseconds; the time left is rounded up, so
// that a wait of that many milliseconds never ends before the deadline, and is 0 once
// the deadline has passed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace lumo {

class deadline {
public:
    using clock = std::chrono::steady_clock;

    explicit deadline(clock::time_point at) : at_(at) {}
    // The deadline `span` from now.
    static deadline after(std::chrono::milliseconds span) { return deadline(clock::now() + span); }
    static deadline after_ms(std::uint32_t ms) { return after(std::chrono::milliseconds(ms)); }

    clock::time_point at() const { return at_; }
    bool passed() const { return clock::now() >= at_; }

    // Milliseconds left, rounded up; 0 once passed.
    std::uint32_t ms_left() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - clock::now()).count();
        if (left <= 0) return 0;
        return static_cast<std::uint32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max()));
    }

    // The earlier of the two.
    deadline sooner(deadline other) const { return other.at_ < at_ ? other : *this; }

private:
    clock::time_point at_;
};

}  // namespace lumo
