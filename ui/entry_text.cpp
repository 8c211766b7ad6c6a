#include "ui/entry_text.h"

#include <cstdio>
#include <ctime>

namespace lumo {

std::string size_text(std::int32_t size) {
    char text[32];
    std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(size));
    return text;
}

std::string mode_text(std::int32_t mode) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(mode));
    return text;
}

std::string time_text(std::int32_t time) {
    const std::time_t seconds = static_cast<std::time_t>(static_cast<std::uint32_t>(time));
    char text[64];
    if (::ctime_r(&seconds, text) == nullptr) return "";
    return text;
}

std::string type_text(std::int32_t type) {
    switch (type) {
    case entry_file:
        return "File";
    case entry_directory:
        return "Directory";
    case entry_link:
        return "Link";
    default:
        return "";
    }
}

std::string file_name_of(const std::string& local_path) {
    const auto slash = local_path.rfind('/');
    return slash == std::string::npos ? std::string() : local_path.substr(slash + 1);
}

std::string local_file_name(const std::string& phone_name) {
    if (phone_name.empty() || phone_name == "." || phone_name == "..") return "_";
    std::string name = phone_name;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return name;
}

}  // namespace lumo
