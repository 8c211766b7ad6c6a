/*
 * Answers questions about the phone's error values from one table, built from the LUMO_EFS_ERRORS
 * list and searched by find_efs_error; host_errno_of and phone_error_text use that lookup and fall
 * back when it gives nullptr.
 */
#include "efs/efs_errors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lumo {
namespace {

constexpr efs_error_info error_table[] = {
#define LUMO_EFS_ERROR_INFO(name, value, host, text) {value, #name, host, text},
    LUMO_EFS_ERRORS(LUMO_EFS_ERROR_INFO)
#undef LUMO_EFS_ERROR_INFO
};

}  // namespace

std::span<const efs_error_info> efs_error_table() { return error_table; }

const efs_error_info* find_efs_error(std::int32_t value) {
    // The binary search relies on the list's ascending order.
    const auto* found = std::lower_bound(std::begin(error_table), std::end(error_table), value,
                                         [](const efs_error_info& e, std::int32_t v) { return e.value < v; });
    // The search stops at the first value not below the one asked, so 3 lands on 5 and must still
    // be refused.
    return found != std::end(error_table) && found->value == value ? found : nullptr;
}

int host_errno_of(std::int32_t value) {
    const efs_error_info* named = find_efs_error(value);
    // 0 has no entry, so it gives EIO too.
    return named ? named->host_errno : EIO;
}

std::string phone_error_text(std::int32_t value) {
    const efs_error_info* named = find_efs_error(value);
    char unnamed[128];
    // The GNU strerror_r: safe on any thread, and it returns the text it found.
    const char* text = named ? named->text : ::strerror_r(value, unnamed, sizeof unnamed);
    return std::string(text) + " (error " + std::to_string(value) + ")";
}

std::string phone_limit_text(std::int32_t value) {
    if (value == efs_emfile)
        return "the phone cannot open more files at once (error 24): the limit is the phone's, not this PC's";
    return {};
}

}  // namespace lumo
