#include "sim/efs_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lumo::sim {

namespace {

// Bounds-checked little-endian reads from an untrusted argument block.
class reader {
public:
    explicit reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool u16(std::size_t offset, std::uint16_t& value) const {
        if (offset > data_.size() || data_.size() - offset < 2) return false;
        value = static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
        return true;
    }
    bool u32(std::size_t offset, std::uint32_t& value) const {
        if (offset > data_.size() || data_.size() - offset < 4) return false;
        value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<std::size_t>(i)];
        return true;
    }
    bool i32(std::size_t offset, std::int32_t& value) const {
        std::uint32_t v;
        if (!u32(offset, v)) return false;
        value = static_cast<std::int32_t>(v);
        return true;
    }
    // Zero-terminated text from `offset`; nothing when the terminator is missing.
    std::optional<std::string> text(std::size_t offset) const {
        if (offset >= data_.size()) return std::nullopt;
        const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto zero = std::find(begin, data_.end(), std::uint8_t{0});
        if (zero == data_.end()) return std::nullopt;
        return std::string(begin, zero);
    }
    std::span<const std::uint8_t> tail(std::size_t offset) const {
        if (offset >= data_.size()) return {};
        return data_.subspan(offset);
    }

private:
    std::span<const std::uint8_t> data_;
};

class writer {
public:
    explicit writer(std::uint16_t sub) {
        out.push_back(0x4B);
        out.push_back(0x3E);
        u16(sub);
    }
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void text(const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    bytes out;
};

std::int32_t host_errno(int e) {
    return e == 0 ? efs_errno::eio : static_cast<std::int32_t>(e);
}

std::uint32_t clamp32(long long v) {
    if (v < 0) return 0;
    if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// mode, size, nlink, atime, mtime, ctime of a host stat.
void put_stat(writer& w, const struct stat& st) {
    w.u32(static_cast<std::uint32_t>(st.st_mode));
    w.u32(clamp32(st.st_size));
    w.u32(clamp32(static_cast<long long>(st.st_nlink)));
    w.u32(static_cast<std::uint32_t>(st.st_atime));
    w.u32(static_cast<std::uint32_t>(st.st_mtime));
    w.u32(static_cast<std::uint32_t>(st.st_ctime));
}

void put_zero_stat(writer& w) {
    for (int i = 0; i < 6; ++i) w.u32(0);
}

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

std::uint64_t round_up(std::uint64_t size, std::uint32_t block) {
    if (block == 0) return size;
    return (size + block - 1) / block * block;
}

bytes bad_command(std::uint8_t code, std::span<const std::uint8_t> payload) {
    const std::size_t n = std::min<std::size_t>(payload.size(), 256);
    bytes out(n + 1);
    out[0] = code;
    std::copy_n(payload.begin(), n, out.begin() + 1);
    return out;
}

}  // namespace

std::optional<std::uint16_t> efs_sub_command(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4 || payload[0] != 0x4B || payload[1] != 0x3E) return std::nullopt;
    return static_cast<std::uint16_t>(payload[2] | (payload[3] << 8));
}

efs_service::efs_service(std::string root, fs_options options)
    : options_(options), root_(std::move(root)) {
    int error = 0;
    root_real_ = real_path(root_.empty() ? std::string(".") : root_, error);
    if (root_real_.empty()) root_real_ = root_;
}

efs_service::~efs_service() { close_all(); }

void efs_service::close_all() {
    for (auto& [phone_fd, host_fd] : files_) ::close(host_fd);
    files_.clear();
    dirs_.clear();
}

std::uint64_t efs_service::used_bytes() {
    if (used_cache_) return *used_cache_;
    namespace fs = std::filesystem;
    std::uint64_t used = 0;
    std::error_code ec;
    std::size_t visited = 0;
    fs::recursive_directory_iterator it(root_real_, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++visited > 200000) break;
        std::error_code sec;
        const auto status = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(status)) continue;
        const auto size = it->file_size(sec);
        if (!sec) used += round_up(size, options_.block_size);
    }
    used_cache_ = used;
    return used;
}

std::int32_t efs_service::resolve(const std::string& phone_path, bool follow_last, std::string& host,
                                  bool& is_root) const {
    if (phone_path.empty()) return efs_errno::enoent;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < phone_path.size()) {
        const std::size_t slash = phone_path.find('/', i);
        const std::size_t end = slash == std::string::npos ? phone_path.size() : slash;
        std::string part = phone_path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return efs_errno::einval;
        if (part.size() > NAME_MAX) return efs_errno::enametoolong;
        parts.push_back(std::move(part));
    }
    is_root = parts.empty();
    host = root_real_;
    for (const auto& part : parts) {
        if (host.back() != '/') host += '/';
        host += part;
    }
    if (host.size() >= PATH_MAX) return efs_errno::enametoolong;
    if (is_root) return 0;

    // Every folder on the way must resolve inside the root (symlinks included).
    const std::string parent = host.substr(0, host.rfind('/'));
    int error = 0;
    const std::string parent_real = real_path(parent.empty() ? std::string("/") : parent, error);
    if (parent_real.empty()) return error == ENOTDIR ? efs_errno::enotdir : efs_errno::enoent;
    if (!inside(parent_real, root_real_)) return efs_errno::enoent;
    host = parent_real + (parent_real.back() == '/' ? "" : "/") + parts.back();

    if (follow_last) {
        struct stat st;
        if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const std::string target = real_path(host, error);
            if (target.empty()) return efs_errno::enoent;  // dangling or a loop
            if (!inside(target, root_real_)) return efs_errno::enoent;
        }
    }
    return 0;
}

bytes efs_service::handle_payload(std::span<const std::uint8_t> payload,
                                  std::optional<std::int32_t> forced_error) {
    if (payload.empty()) return bad_command(0x13, payload);
    const std::uint8_t cmd = payload[0];
    // A sync poll repeats the number of the sync request right before it; after any
    // other request the same number starts a new sync (a new session counts from 1).
    const bool is_sync = payload.size() >= 4 && cmd == 0x4B && payload[1] == 0x3E &&
                         (payload[2] | (payload[3] << 8)) == efs_cmd::sync;
    if (!is_sync) last_sync_.reset();

    if (cmd == 0x0C) {  // status: a short fixed answer
        return bytes{0x0C, 0x00, 0x00, 0x00, 0x00};
    }
    if (cmd != 0x4B) return bad_command(0x13, payload);
    if (payload.size() < 4) return bad_command(0x14, payload);

    const std::uint8_t subsystem = payload[1];
    if (subsystem == 0x04 || subsystem == 0x08) {  // handshake steps 2 and 3
        bytes out(payload.begin(), payload.begin() + 4);
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
        return out;
    }
    if (subsystem == 0x12 && payload[2] == 0x18 && payload[3] == 0x02) {  // framing switch
        bytes out(payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), 5));
        out.push_back(0x00);
        return out;
    }
    if (subsystem != 0x3E) return bad_command(0x13, payload);

    const std::uint16_t sub = static_cast<std::uint16_t>(payload[2] | (payload[3] << 8));
    bytes reply = do_efs(sub, payload.subspan(4), forced_error);
    if (reply.empty()) return bad_command(0x13, payload);  // unknown sub-command
    return reply;
}

bytes efs_service::do_efs(std::uint16_t sub, std::span<const std::uint8_t> args,
                          std::optional<std::int32_t> forced_error) {
    const reader in(args);
    writer w(sub);
    using namespace efs_errno;

    switch (sub) {
    case efs_cmd::hello: {
        const std::uint32_t words[10] = {0x100000, 0x100000, 0x100000, 0x100000, 0x100000,
                                         0x100000, 1,        1,        1,        0};
        for (auto v : words) w.u32(v);
        return w.out;
    }
    case efs_cmd::query: {
        const std::uint32_t words[6] = {NAME_MAX, 1024, 1, 0xFFFFFFFFu, 1024, 1};
        for (auto v : words) w.u32(v);
        return w.out;
    }

    case efs_cmd::open: {
        std::uint32_t flags = 0, mode = 0;
        std::int32_t error = 0, phone_fd = -1;
        const auto path = in.text(8);
        if (forced_error) {
            error = *forced_error;
        } else if (!in.u32(0, flags) || !in.u32(4, mode) || !path) {
            error = einval;
        } else if (files_.size() >= max_open_files) {
            error = emfile;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, true, host, is_root);
            if (!error && is_root) error = eisdir;
            if (!error) {
                const int allowed = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;
                const int host_flags = static_cast<int>(flags) & allowed;
                struct stat before;
                const bool existed = ::lstat(host.c_str(), &before) == 0;
                const int fd = ::open(host.c_str(), host_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                      static_cast<mode_t>(mode & 07777));
                if (fd < 0) {
                    error = host_errno(errno);
                } else {
                    struct stat st;
                    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                        ::close(fd);
                        error = eisdir;
                    } else {
                        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                        if (!existed && (host_flags & O_CREAT)) ::fchmod(fd, static_cast<mode_t>(mode & 07777));
                        if (host_flags & O_TRUNC) used_cache_.reset();
                        phone_fd = 1;
                        while (files_.count(phone_fd)) ++phone_fd;
                        files_[phone_fd] = fd;
                    }
                }
            }
        }
        w.i32(error ? -1 : phone_fd);
        w.i32(error);
        return w.out;
    }

    case efs_cmd::close: {
        std::int32_t fd = 0, error = 0;
        if (forced_error) {
            error = *forced_error;
        } else if (!in.i32(0, fd)) {
            error = einval;
        } else if (auto it = files_.find(fd); it == files_.end()) {
            error = ebadf;
        } else {
            if (::close(it->second) != 0) error = host_errno(errno);
            files_.erase(it);
        }
        w.i32(error);
        return w.out;
    }

    case efs_cmd::read: {
        std::int32_t fd = 0, error = 0;
        std::uint32_t count = 0, offset = 0;
        const bool ok = in.i32(0, fd) && in.u32(4, count) && in.u32(8, offset);
        bytes data;
        if (forced_error) {
            error = *forced_error;
        } else if (!ok) {
            error = einval;
        } else if (auto it = files_.find(fd); it == files_.end()) {
            error = ebadf;
        } else {
            std::uint32_t wanted = std::min(count, max_read);
            if (quirks_.read_limit) wanted = std::min(wanted, *quirks_.read_limit);
            data.resize(wanted);
            const ssize_t n = ::pread(it->second, data.data(), data.size(), static_cast<off_t>(offset));
            if (n < 0) {
                error = host_errno(errno);
                data.clear();
            } else if (!quirks_.endless_reads) {
                data.resize(static_cast<std::size_t>(n));
            }
        }
        w.i32(fd);
        w.u32(offset);
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.i32(error);
        w.out.insert(w.out.end(), data.begin(), data.end());
        return w.out;
    }

    case efs_cmd::write: {
        std::int32_t fd = 0, error = 0;
        std::uint32_t offset = 0, written = 0;
        const bool ok = in.i32(0, fd) && in.u32(4, offset);
        const auto data = in.tail(8);
        if (forced_error) {
            error = *forced_error;
        } else if (!ok) {
            error = einval;
        } else if (auto it = files_.find(fd); it == files_.end()) {
            error = ebadf;
        } else {
            struct stat st;
            if (::fstat(it->second, &st) != 0) {
                error = host_errno(errno);
            } else {
                const std::uint64_t old_size = static_cast<std::uint64_t>(st.st_size);
                const std::uint64_t new_size = std::max<std::uint64_t>(old_size, std::uint64_t{offset} + data.size());
                const std::uint64_t capacity = options_.capacity_bytes
                                                   ? options_.capacity_bytes
                                                   : std::uint64_t{options_.block_size} * options_.total_blocks;
                const std::uint64_t used = used_bytes();
                const std::uint64_t growth = round_up(new_size, options_.block_size) -
                                             std::min(round_up(old_size, options_.block_size),
                                                      round_up(new_size, options_.block_size));
                if (growth > 0 && used + growth > capacity) {
                    error = enospc;
                } else if (!data.empty()) {
                    const std::size_t stored =
                        quirks_.write_limit ? std::min<std::size_t>(data.size(), *quirks_.write_limit) : data.size();
                    const ssize_t n =
                        stored == 0 ? 0 : ::pwrite(it->second, data.data(), stored, static_cast<off_t>(offset));
                    if (n < 0) {
                        error = host_errno(errno);
                    } else {
                        written = static_cast<std::uint32_t>(n);
                        used_cache_ = used + growth;
                    }
                }
            }
        }
        w.i32(fd);
        w.u32(offset);
        w.u32(written);
        w.i32(error);
        return w.out;
    }

    case efs_cmd::unlink:
    case efs_cmd::rmdir:
    case efs_cmd::mkdir: {
        std::int32_t error = 0;
        std::uint16_t mode = 0;
        const bool has_mode = sub != efs_cmd::mkdir || in.u16(0, mode);
        const auto path = in.text(sub == efs_cmd::mkdir ? 2 : 0);
        if (forced_error) {
            error = *forced_error;
        } else if (!has_mode || !path) {
            error = einval;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, false, host, is_root);
            if (!error) {
                int rc = 0;
                if (sub == efs_cmd::unlink) {
                    rc = is_root ? (errno = EISDIR, -1) : ::unlink(host.c_str());
                } else if (sub == efs_cmd::rmdir) {
                    rc = is_root ? (errno = EBUSY, -1) : ::rmdir(host.c_str());
                } else {
                    rc = is_root ? (errno = EEXIST, -1)
                                 : ::mkdir(host.c_str(), mode ? static_cast<mode_t>(mode & 07777) : 0777);
                }
                if (rc != 0) error = host_errno(errno);
                if (sub != efs_cmd::mkdir && rc == 0) used_cache_.reset();
            }
        }
        w.i32(error);
        return w.out;
    }

    case efs_cmd::opendir: {
        std::int32_t error = 0;
        std::uint32_t handle = 0;
        const auto path = in.text(0);
        if (forced_error) {
            error = *forced_error;
        } else if (!path) {
            error = einval;
        } else if (dirs_.size() >= max_open_dirs) {
            error = emfile;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, true, host, is_root);
            if (!error) {
                DIR* dir = ::opendir(host.c_str());
                if (!dir) {
                    error = host_errno(errno);
                } else {
                    dir_handle h;
                    h.host_path = host;
                    while (const dirent* e = ::readdir(dir)) {
                        const std::string name = e->d_name;
                        if (name != "." && name != "..") h.names.push_back(name);
                    }
                    ::closedir(dir);
                    std::sort(h.names.begin(), h.names.end());
                    while (next_dir_ == 0 || dirs_.count(next_dir_)) ++next_dir_;
                    handle = next_dir_++;
                    dirs_[handle] = std::move(h);
                }
            }
        }
        w.u32(handle);
        w.i32(error);
        return w.out;
    }

    case efs_cmd::readdir: {
        std::uint32_t handle = 0, seq = 0;
        std::int32_t error = 0;
        const bool ok = in.u32(0, handle) && in.u32(4, seq);
        std::string name;
        struct stat st {};
        std::uint32_t type = 0;
        if (forced_error) {
            error = *forced_error;
        } else if (!ok) {
            error = einval;
        } else if (auto it = dirs_.find(handle); it == dirs_.end()) {
            error = ebadf;
        } else if (seq == 0) {
            error = einval;
        } else if (seq <= it->second.names.size()) {
            name = it->second.names[seq - 1];
            const std::string host = it->second.host_path + "/" + name;
            if (::lstat(host.c_str(), &st) == 0) {
                type = S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? 1 : 2;
            } else {
                st = {};
            }
        } else if (quirks_.endless_directories) {
            name = "endless-" + std::to_string(seq);
        }
        w.u32(handle);
        w.u32(seq);
        w.i32(error);
        w.u32(type);
        if (name.empty()) {
            for (int i = 0; i < 5; ++i) w.u32(0);
        } else {
            w.u32(static_cast<std::uint32_t>(st.st_mode));
            w.u32(clamp32(st.st_size));
            w.u32(static_cast<std::uint32_t>(st.st_atime));
            w.u32(static_cast<std::uint32_t>(st.st_mtime));
            w.u32(static_cast<std::uint32_t>(st.st_ctime));
        }
        w.text(name);
        return w.out;
    }

    case efs_cmd::closedir: {
        std::uint32_t handle = 0;
        std::int32_t error = 0;
        if (forced_error) {
            error = *forced_error;
        } else if (!in.u32(0, handle)) {
            error = einval;
        } else if (dirs_.erase(handle) == 0) {
            error = ebadf;
        }
        w.i32(error);
        return w.out;
    }

    case efs_cmd::stat:
    case efs_cmd::lstat:
    case efs_cmd::fstat: {
        std::int32_t error = 0;
        struct stat st {};
        if (forced_error) {
            error = *forced_error;
        } else if (sub == efs_cmd::fstat) {
            std::int32_t fd = 0;
            if (!in.i32(0, fd)) {
                error = einval;
            } else if (auto it = files_.find(fd); it == files_.end()) {
                error = ebadf;
            } else if (::fstat(it->second, &st) != 0) {
                error = host_errno(errno);
            }
        } else if (const auto path = in.text(0); !path) {
            error = einval;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, sub == efs_cmd::stat, host, is_root);
            if (!error) {
                const int rc = sub == efs_cmd::stat ? ::stat(host.c_str(), &st) : ::lstat(host.c_str(), &st);
                if (rc != 0) error = host_errno(errno);
            }
        }
        w.i32(error);
        if (error) {
            put_zero_stat(w);
        } else {
            put_stat(w, st);
        }
        return w.out;
    }

    case efs_cmd::statfs: {
        std::int32_t error = 0;
        const auto path = in.text(0);
        if (forced_error) {
            error = *forced_error;
        } else if (!path) {
            error = einval;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, true, host, is_root);
            struct stat st;
            if (!error && ::stat(host.c_str(), &st) != 0) error = host_errno(errno);
        }
        w.i32(error);
        if (error) {
            for (int i = 0; i < 10; ++i) w.u32(0);
            return w.out;
        }
        used_cache_.reset();
        const std::uint64_t used_blocks = options_.block_size ? used_bytes() / options_.block_size : 0;
        const std::uint32_t avail =
            options_.avail_blocks
                ? *options_.avail_blocks
                : static_cast<std::uint32_t>(used_blocks >= options_.total_blocks ? 0 : options_.total_blocks - used_blocks);
        w.u32(0x45465332);  // fs_id "EFS2"
        w.u32(0x32534645);  // fs_type, two words: "EFS2" and 0
        w.u32(0);
        w.u32(options_.block_size);
        w.u32(options_.total_blocks);
        w.u32(avail);
        w.u32(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(options_.total_blocks, std::uint64_t{avail} + options_.reserved_blocks)));  // free
        w.u32(0xFFFFFFFFu);  // max file size
        w.u32(0);            // nfiles: not counted
        w.u32(4096);         // max nfiles
        return w.out;
    }

    case efs_cmd::sync: {
        std::uint16_t seq = 0;
        std::int32_t error = 0;
        const bool ok = in.u16(0, seq);
        const auto path = in.text(2);
        const bool repeated = ok && last_sync_ && *last_sync_ == seq;
        if (forced_error) {
            error = *forced_error;
        } else if (!ok || !path) {
            error = einval;
        } else {
            std::string host;
            bool is_root = false;
            error = resolve(*path, true, host, is_root);
            struct stat st;
            if (!error && ::stat(host.c_str(), &st) != 0) error = host_errno(errno);
        }
        if (ok) last_sync_ = seq;
        if (repeated) {
            const bool done = sync_polls_answered_++ >= quirks_.sync_polls_pending;
            w.u16(seq);
            w.u8(done ? 1 : 0);
            w.i32(error);
        } else {
            sync_polls_answered_ = 0;
            w.i32(error);
            w.u16(seq);
            w.u32(++sync_token_);
        }
        return w.out;
    }

    default:
        return {};
    }
}

}  // namespace lumo::sim
