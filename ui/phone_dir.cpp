/*
 * Brings phone directory paths into one written form by string work alone, without asking the
 * phone.
 */
#include "ui/phone_dir.h"

#include "efs/phone_path.h"

namespace lumo {

std::string without_trailing_slash(const std::string& dir) {
    const std::size_t last = dir.find_last_not_of('/');
    if (last == std::string::npos) return dir.empty() ? "" : "/";
    // For "/efs//" the last other character is at 3, so 4 characters are kept.
    return dir.substr(0, last + 1);
}

std::string directory_of(const std::string& path) { return without_trailing_slash(parent_dir_of(path)); }

std::string dir_name_of(const std::string& dir) {
    const std::string trimmed = without_trailing_slash(dir);
    // Nothing follows the root's slash, so its name would come out empty below.
    if (trimmed == "/") return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string protected_open_text(const std::string& name) {
    return "The directory " + name + " is a protected directory: it is not opened.";
}

}  // namespace lumo
