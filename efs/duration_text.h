// A time span as front ends show it: "0:04", "12:30", "1:02:03".
#pragma once

#include <string>

namespace lumo {

// `seconds` rounded up to whole seconds (a time left is never shown shorter than it is).
std::string duration_text(double seconds);

}  // namespace lumo
