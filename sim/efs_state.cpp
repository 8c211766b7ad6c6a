/*
 * Turns phone paths into host paths below one folder, and keeps the handles and space figures that
 * requests share. The constructor resolves that folder once into root_real, where both resolve()
 * and used_bytes() start. resolve() keeps two stacks, components still to walk and components
 * already resolved, because a link can add components in mid-walk. The space total is computed on
 * first use and kept in used_cache, so code that changes file sizes has to reset it before asking
 * again.
 */
#include "sim/efs_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "sim/efs_service.h"

namespace lumo::sim {

namespace {

// More links than this in one path are a loop.
constexpr int max_link_hops = 40;

// realpath() allocates its result when given a null buffer, so the text is copied and then freed
// here. On failure the result is empty and error holds errno.
std::string real_path(const std::string& path, int& error) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        error = errno;
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    error = 0;
    return out;
}

}  // namespace

efs_state::efs_state(std::string root_folder, fs_options fs) : options(fs), root(std::move(root_folder)) {
    int error = 0;
    root_real = real_path(root.empty() ? std::string(".") : root, error);
    if (root_real.empty()) root_real = root;
}

efs_state::~efs_state() { close_all(); }

// Only files hold host descriptors; a directory handle is just a list of names. Clearing the maps
// keeps the destructor's later call from closing a descriptor twice.
void efs_state::close_all() {
    for (auto& [phone_fd, host_fd] : files) ::close(host_fd);
    files.clear();
    dirs.clear();
}

std::uint64_t efs_state::in_blocks(std::uint64_t size) const {
    const std::uint32_t block = options.block_size;
    if (block == 0) return size;
    // With 512-byte blocks, 513 becomes (513 + 511) / 512 = 2 blocks, so 1024 bytes; 0 stays 0.
    return (size + block - 1) / block * block;
}

std::uint64_t efs_state::capacity() const {
    return options.capacity_bytes ? options.capacity_bytes
                                  : std::uint64_t{options.block_size} * options.total_blocks;
}

std::uint64_t efs_state::used_bytes() {
    if (used_cache) return *used_cache;
    namespace fs = std::filesystem;
    std::uint64_t used = 0;
    std::error_code ec;
    std::size_t visited = 0;
    fs::recursive_directory_iterator it(root_real, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++visited > 200000) break;
        std::error_code sec;
        // Looks at the link itself, so a linked file is not counted again through its link.
        const auto status = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(status)) continue;
        const auto size = it->file_size(sec);
        if (!sec) used += in_blocks(size);
    }
    used_cache = used;
    return used;
}

resolved_path efs_state::resolve(const std::string& phone_path, bool follow_last) const {
    resolved_path out;
    auto refuse = [&out](std::int32_t error) {
        out.error = error;
        return out;
    };
    if (phone_path.empty()) return refuse(efs_errno::enoent);

    // The request's own components: ".." is refused, "." and empty ones are skipped.
    std::vector<std::string> pending;  // still to walk, the next one last
    {
        std::vector<std::string> parts;
        std::size_t i = 0;
        while (i < phone_path.size()) {
            const std::size_t slash = phone_path.find('/', i);
            const std::size_t end = slash == std::string::npos ? phone_path.size() : slash;
            std::string part = phone_path.substr(i, end - i);
            i = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return refuse(efs_errno::einval);
            if (part.size() > NAME_MAX) return refuse(efs_errno::enametoolong);
            parts.push_back(std::move(part));
        }
        // Reversed so that pop_back() yields the path's order: a/b/c is stored as c, b, a.
        pending.assign(parts.rbegin(), parts.rend());
    }
    if (root_real.size() + phone_path.size() + 1 >= PATH_MAX) return refuse(efs_errno::enametoolong);

    // Walks the components one by one from the root, following links as the phone
    // does: an absolute target starts again at the phone's "/", a relative one at the
    // folder that holds the link, and ".." never climbs above "/". No host path outside
    // the root is ever formed, whatever a link says.
    std::vector<std::string> done;  // resolved components below the root, no links among them
    const auto host_of = [this](const std::vector<std::string>& parts) {
        std::string host = root_real;
        for (const auto& part : parts) {
            if (host.back() != '/') host += '/';
            host += part;
        }
        return host;
    };
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        if (part.size() > NAME_MAX) return refuse(efs_errno::enametoolong);
        done.push_back(std::move(part));
        const bool last = pending.empty();
        const std::string host = host_of(done);
        if (host.size() >= PATH_MAX) return refuse(efs_errno::enametoolong);
        struct stat st;
        // lstat() shows a link as a link, which a plain stat() would silently follow on the host's
        // terms. A missing last component still resolves with error 0, so callers must expect a
        // host path that does not exist.
        if (::lstat(host.c_str(), &st) != 0) {
            if (last) break;  // a last component may be about to be made
            return refuse(errno == ENOTDIR ? efs_errno::enotdir : efs_errno::enoent);
        }
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            // Counts links over the whole walk, not per component: the 40th is followed, the 41st
            // refused.
            if (++hops > max_link_hops) return refuse(efs_errno::eloop);
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(host.c_str(), target.data(), target.size());
            // readlink() adds no terminator and cuts silently, so a completely filled buffer may
            // hold only part of the target.
            if (n <= 0 || n >= static_cast<ssize_t>(target.size())) return refuse(efs_errno::enoent);
            target.resize(static_cast<std::size_t>(n));
            // Removing the link's own name leaves its folder as the base. For /a/l pointing to
            // ../b, done goes from a, l to a; then ".." empties it and b gives /b.
            done.pop_back();
            if (target[0] == '/') done.clear();
            // The target's components go first, in order.
            std::vector<std::string> parts;
            std::size_t i = 0;
            // The <= keeps an empty part after a trailing slash: "d/" gives "d" and "". So d is
            // not the last component and must be an existing directory.
            while (i <= target.size()) {
                const std::size_t slash = target.find('/', i);
                const std::size_t end = slash == std::string::npos ? target.size() : slash;
                parts.push_back(target.substr(i, end - i));
                i = end + 1;
            }
            pending.insert(pending.end(), parts.rbegin(), parts.rend());
            continue;
        }
        if (!last && !S_ISDIR(st.st_mode)) return refuse(efs_errno::enotdir);
    }
    out.is_root = done.empty();
    out.host = host_of(done);
    return out;
}

}  // namespace lumo::sim
