// Sizes, rates and times left, as the window shows them.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// Digits in groups of three: 2500 -> "2,500".
std::string grouped(std::uint64_t number);

// A size in binary units with two decimals: "512 bytes", "2.44 KiB", "1.50 MiB",
// "3.00 GiB".
std::string human_size(std::uint64_t bytes);

// One line of a running copy: "12,288 of 61,457 bytes, 1.20 MiB/s, 0:04 left".
// Without a total (0) the total and the time left are left out; before any byte has
// moved, or with no time passed, the rate and the time left are.
std::string progress_figures(std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace lumo
