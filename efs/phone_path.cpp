/*
 * Works on the text of phone paths alone and asks the phone nothing. Collapsing is the base: the
 * root test and the link resolution both compare or build on collapsed paths, while joining and
 * splitting take their input as it stands.
 */
#include "efs/phone_path.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <algorithm>

namespace lumo {

std::string parent_dir_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash) + "/";
}

bool is_protected_dir(const std::string& name) {
    // Matches anywhere in the name, so "safety" counts as well.
    return name.find("private") != std::string::npos || name.find("safe") != std::string::npos;
}

bool usable_entry_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string collapsed_phone_path(const std::string& path) {
    if (path.empty()) return path;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        // Without a further "/" the name runs to the end of the path; `at` then becomes size + 1,
        // which ends the loop.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // With no name left to drop, ".." is ignored, which keeps the path from climbing above
            // "/".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    std::string out;
    for (const std::string& name : names) out += "/" + name;
    return out.empty() ? "/" : out;
}

bool names_root(const std::string& path) { return !path.empty() && collapsed_phone_path(path) == "/"; }

std::string link_destination(const std::string& link_path, const std::string& target) {
    if (!target.empty() && target[0] == '/') return collapsed_phone_path(target);
    // The link path is collapsed first so that a trailing "/" does not make the link its own
    // directory. "/efs/a/l" with "../b" becomes "/efs/a/../b", then "/efs/b".
    return collapsed_phone_path(parent_dir_of(collapsed_phone_path(link_path)) + target);
}

std::string join_phone_path(const std::string& dir, const std::string& name) {
    return dir == "/" ? dir + name : dir + "/" + name;
}

std::string last_component(const std::string& phone_path) {
    // For "/efs/nv//" `end` is the "v", so the search for "/" starts inside the name and "nv"
    // results.
    std::size_t end = phone_path.find_last_not_of('/');
    if (end == std::string::npos) return "";
    std::size_t start = phone_path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return phone_path.substr(start, end - start + 1);
}

std::string phone_temporary_name(const std::string& phone_path, unsigned salt) {
    const std::size_t slash = phone_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : phone_path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? phone_path : phone_path.substr(slash + 1);
    char tag[16];
    std::snprintf(tag, sizeof tag, "~lumo%04x", salt & 0xFFFFu);
    const std::size_t fixed = 1 + std::strlen(tag);  // the leading dot and the tag
    // The tag takes 9 characters and the dot 1, so "settings.conf" (13) keeps 3: ".set~lumo00ff".
    // Names of 10 characters or fewer keep nothing.
    std::size_t keep = name.size() > fixed ? name.size() - fixed : 0;
    // Back to the start of a UTF-8 character: never keep half of one.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return dir + "." + name.substr(0, keep) + tag;
}

}  // namespace lumo
