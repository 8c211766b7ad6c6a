/*
 * Turns entry types, modes, time stamps and names that come from the phone into short texts or a
 * verdict for the tool; the functions share no state.
 */
#include "cli/cli_output.h"

#include <cstdio>
#include <ctime>

#include "efs/mode_text.h"
#include "efs/phone_path.h"

namespace lumo::cli {

std::string mode_string(efs_entry_type type, std::int32_t mode) {
    const std::string type_letter = type == entry_directory ? "d" : type == entry_link ? "l" : "-";
    return type_letter + permission_text(mode);
}

std::string time_string(std::int32_t seconds) {
    // Going through uint32_t reads the stamp as unsigned: -1 becomes 4294967295, a time in 2106,
    // so stamps past January 2038 do not land before 1970.
    std::time_t t = static_cast<std::time_t>(static_cast<std::uint32_t>(seconds));
    std::tm local{};
    char text[32];
    if (!localtime_r(&t, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local)) return "?";
    return text;
}

const char* type_name(efs_entry_type type) {
    switch (type) {
        case entry_file: return "file";
        case entry_directory: return "directory";
        default: return "link";
    }
}

bool safe_local_name(const std::string& name) {
    return usable_entry_name(name) && name.find('\0') == std::string::npos;
}

}  // namespace lumo::cli
