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

bool inside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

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

void efs_state::close_all() {
    for (auto& [phone_fd, host_fd] : files) ::close(host_fd);
    files.clear();
    dirs.clear();
}

std::uint64_t efs_state::in_blocks(std::uint64_t size) const {
    const std::uint32_t block = options.block_size;
    if (block == 0) return size;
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
    out.is_root = parts.empty();
    out.host = root_real;
    for (const auto& part : parts) {
        if (out.host.back() != '/') out.host += '/';
        out.host += part;
    }
    if (out.host.size() >= PATH_MAX) return refuse(efs_errno::enametoolong);
    if (out.is_root) return out;

    // Every folder on the way must resolve inside the root (symlinks included).
    const std::string parent = out.host.substr(0, out.host.rfind('/'));
    int error = 0;
    const std::string parent_real = real_path(parent.empty() ? std::string("/") : parent, error);
    if (parent_real.empty()) return refuse(error == ENOTDIR ? efs_errno::enotdir : efs_errno::enoent);
    if (!inside(parent_real, root_real)) return refuse(efs_errno::enoent);
    out.host = parent_real + (parent_real.back() == '/' ? "" : "/") + parts.back();

    if (follow_last) {
        struct stat st;
        if (::lstat(out.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const std::string target = real_path(out.host, error);
            if (target.empty()) return refuse(efs_errno::enoent);  // dangling or a loop
            if (!inside(target, root_real)) return refuse(efs_errno::enoent);
        }
    }
    return out;
}

}  // namespace lumo::sim
