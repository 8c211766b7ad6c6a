#include "efs/tree_entry.h"

#include <algorithm>

#include "efs/phone_path.h"

namespace lumo {

bool usable_relative_path(const std::string& relative) {
    if (relative.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!usable_entry_name(name) || name.find('\0') != std::string::npos) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::size_t path_depth(const std::string& relative) {
    return relative.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
}

bool lies_below(const std::string& path, const std::string& folder) {
    if (folder.empty()) return !path.empty();
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string phone_path_below(const std::string& top, const std::string& relative) {
    if (relative.empty()) return top;
    std::string base = top;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return join_phone_path(base, relative);
}

}  // namespace lumo
