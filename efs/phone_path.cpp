#include "efs/phone_path.h"

namespace lumo {

std::string parent_dir_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash) + "/";
}

bool is_protected_dir(const std::string& name) {
    return name.find("private") != std::string::npos || name.find("safe") != std::string::npos;
}

bool usable_entry_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string join_phone_path(const std::string& dir, const std::string& name) {
    return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace lumo
