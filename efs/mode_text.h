// The permission bits of a phone mode, as ls shows them.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// "rwxr-xr-x": the nine permission bits of `mode`, owner first.
std::string permission_text(std::int32_t mode);

}  // namespace lumo
