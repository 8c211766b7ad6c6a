/*
 * Resolves and reads paths within a sysfs tree that may sit under any root folder, such as a
 * fixture. sysfs_resolve expands symbolic links itself, component by component, so that an
 * absolute target starts again at the given root and not at the machine's. Its result is a list of
 * components free of links, which sysfs_path joins into a path to use. The lookup, read and
 * listing functions resolve first and then touch the disk; they report failure as false, nullopt
 * or an empty list, without a reason.
 */
#include "ports/sysfs_tree.h"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// The root without trailing slashes, so that "/" becomes "" and paths join as root + "/" + ....
std::string normalized_root(const std::string& root) {
    std::string result = root;
    while (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

// Empty parts are dropped, so "a//b/" adds "a" and "b". The parts keep their order at either end
// of the queue.
void append_components(std::deque<std::string>& pending, std::string_view path,
                       bool at_front) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (at_front) {
        pending.insert(pending.begin(), parts.begin(), parts.end());
    } else {
        pending.insert(pending.end(), parts.begin(), parts.end());
    }
}

std::optional<std::string> read_link(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    // A length that fills the buffer may mean a cut target, which is refused because it could name
    // something else. Empty targets are refused too, so callers may read the first character.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

std::string sysfs_root_from_environment() {
    const char* root = std::getenv("LUMO_SYSFS_ROOT");
    if (root == nullptr || *root == '\0') return "/sys";
    return root;
}

// The result holds no ".", ".." or link, relative to the root, as the tree stood during the walk.
// Any component that does not exist makes the whole path fail.
std::optional<sysfs_location> sysfs_resolve(const std::string& root, std::string_view relative) {
    const std::string base = normalized_root(root);
    std::deque<std::string> pending;
    append_components(pending, relative, false);
    sysfs_location resolved;
    int hops = 0;
    while (!pending.empty()) {
        std::string component = std::move(pending.front());
        pending.pop_front();
        if (component == ".") continue;
        if (component == "..") {
            // Links are already expanded here, so this steps to the real parent. At the root ".."
            // has no effect, as in a normal filesystem.
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        const std::string path = sysfs_path(base, resolved, component);
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
        if (!S_ISLNK(status.st_mode)) {
            resolved.push_back(std::move(component));
            continue;
        }
        // The count runs over the whole path, not per component, and ends links that point at each
        // other.
        if (++hops > sysfs_max_link_hops) return std::nullopt;
        const std::optional<std::string> target = read_link(path);
        if (!target) return std::nullopt;
        // The link itself was never added to resolved, so a relative target starts from the folder
        // holding it. With resolved at class/tty, "../../devices/x" first empties the list and
        // then gives devices/x.
        if (target->front() == '/') resolved.clear();
        // The target goes ahead of the components still waiting, since those lie below whatever
        // the link names.
        append_components(pending, *target, true);
    }
    return resolved;
}

std::string sysfs_path(const std::string& root, const sysfs_location& location,
                       std::string_view leaf) {
    std::string path = normalized_root(root);
    for (const std::string& component : location) {
        path += '/';
        path += component;
    }
    if (!leaf.empty()) {
        path += '/';
        path += leaf;
    }
    // Root "/" with no components normalizes to an empty text, which would not name the root
    // folder.
    if (path.empty()) path.push_back('/');
    return path;
}

bool sysfs_has_file(const std::string& root, const sysfs_location& folder, std::string_view name) {
    std::string relative;
    for (const std::string& component : folder) relative += component + '/';
    relative += name;
    const std::optional<sysfs_location> file = sysfs_resolve(root, relative);
    if (!file) return false;
    struct stat status;
    // lstat is enough, as links were followed during resolving; one put there since then counts as
    // no regular file.
    return ::lstat(sysfs_path(root, *file).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> sysfs_read_file(const std::string& root, const sysfs_location& folder,
                                           std::string_view name, std::size_t max_bytes) {
    std::string relative;
    for (const std::string& component : folder) relative += component + '/';
    relative += name;
    const std::optional<sysfs_location> file = sysfs_resolve(root, relative);
    if (!file) return std::nullopt;

    // O_NONBLOCK keeps a FIFO planted in a tree from blocking the open; O_NOFOLLOW
    // holds because the location is already free of links.
    const int fd = ::open(sysfs_path(root, *file).c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status;
    // Checks the object actually opened, which may differ from what the path named while it was
    // resolved.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Attribute files report a size that has nothing to do with their contents, so
    // read until end of file, one byte past the limit at most.
    std::string contents;
    char chunk[512];
    bool failed = false;
    while (contents.size() <= max_bytes) {
        // The extra byte tells a file that just fits from one too long. With max_bytes 4, up to 5
        // bytes are asked for: a fifth byte makes the result nullopt, while a 4-byte file ends on
        // a read of 0. Overlong contents are refused, never cut.
        const std::size_t wanted = std::min(sizeof chunk, max_bytes + 1 - contents.size());
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        contents.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed || contents.size() > max_bytes) return std::nullopt;
    return contents;
}

// Names come in the order the filesystem gives them, so callers needing a fixed order must sort. A
// folder that is missing or cannot be opened looks the same as an empty one.
std::vector<std::string> sysfs_list_folder(const std::string& root, std::string_view relative) {
    std::vector<std::string> names;
    const std::optional<sysfs_location> folder = sysfs_resolve(root, relative);
    if (!folder) return names;
    std::error_code error;
    std::filesystem::directory_iterator it(sysfs_path(root, *folder), error);
    if (error) return names;
    const std::filesystem::directory_iterator end;
    while (!error && it != end) {
        names.push_back(it->path().filename().string());
        // An error here ends the loop, and the names gathered so far are returned.
        it.increment(error);
    }
    return names;
}

}  // namespace lumo
