#include "cli/cli_output.h"

#include <cstdio>
#include <ctime>

#include "efs/mode_text.h"
#include "efs/phone_path.h"

namespace lumo::cli {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string mode_string(efs_entry_type type, std::int32_t mode) {
    const std::string type_letter = type == entry_directory ? "d" : type == entry_link ? "l" : "-";
    return type_letter + permission_text(mode);
}

std::string time_string(std::int32_t seconds) {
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

std::string last_component(const std::string& phone_path) {
    std::size_t end = phone_path.find_last_not_of('/');
    if (end == std::string::npos) return "";
    std::size_t start = phone_path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return phone_path.substr(start, end - start + 1);
}

}  // namespace lumo::cli
