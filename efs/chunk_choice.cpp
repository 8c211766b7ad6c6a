/*
 * Hands the manager a chunk size from the environment when the value is plain decimal digits and
 * the manager takes it.
 */
#include "efs/chunk_choice.h"

#include <cstdlib>

namespace lumo {

bool apply_chunk_choice(efs_mgr& mgr, std::string& unknown) {
    const char* value = std::getenv(chunk_variable);
    if (!value || !*value) return true;
    std::uint32_t bytes = 0;
    const std::string text = value;
    // Five digits, at most 99999, cannot overflow the 32-bit sum.
    bool digits = text.size() <= 5;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) for (char c : text) bytes = bytes * 10 + static_cast<std::uint32_t>(c - '0');
    if (!digits || bytes == 0 || !mgr.set_forced_chunk(bytes)) {
        unknown = text;
        return false;
    }
    return true;
}

}  // namespace lumo
