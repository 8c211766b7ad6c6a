#include "ui/entry_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "efs/mode_text.h"
#include "ui/figures_text.h"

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

std::string time_line(std::int32_t time) {
    std::string text = time_text(time);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string size_and_time(std::uint64_t size, std::int32_t mtime) {
    return grouped(size) + " bytes, modified " + time_line(mtime);
}

std::string replace_question(const std::string& path, std::uint64_t size, std::int32_t mtime) {
    return "Replace " + path + " (" + size_and_time(size, mtime) + ")?";
}

std::string replace_question(const copy_side& target, const copy_side& source) {
    const auto side = [](const copy_side& s) {
        return s.path + " (" + (s.on_phone ? "on the phone: " : "on the PC: ") + size_and_time(s.size, s.mtime) + ")";
    };
    return "Replace " + side(target) + "\nwith " + side(source) + "?";
}

namespace {

struct file_kind {
    char letter;
    const char* name;
};

file_kind kind_of(std::int32_t mode) {
    if (efs_is_regular(mode)) return {'-', "File"};
    if (efs_is_directory(mode)) return {'d', "Directory"};
    if (efs_is_link(mode)) return {'l', "Link"};
    return {'?', "Other"};
}

}  // namespace

std::string properties_text(const std::string& path, const efs_stat_info& info) {
    const file_kind kind = kind_of(info.mode);
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(info.mode));
    const auto size = static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.size));
    return path + "\n" +
           "Type: " + kind.name + "\n" +
           "Mode: " + kind.letter + permission_text(info.mode) + " (octal " + octal + ")\n" +
           "Size: " + grouped(size) + " bytes (" + human_size(size) + ")\n" +
           "Modified: " + time_line(info.mtime) + "\n" +
           "Accessed: " + time_line(info.atime) + "\n" +
           "Status changed: " + time_line(info.ctime);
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
