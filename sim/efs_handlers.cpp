#include "sim/efs_handlers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "sim/efs_service.h"
#include "sim/payload_fields.h"

namespace lumo::sim {

namespace {

// Every handler is a struct of three steps:
//   decode(in)               reads the request's fields; false when one is cut short
//   run(state)               carries the request out; 0 or the phone's error value
//   reply(state, out, error) writes the reply's fields after the echoed header
// serve() runs a handler only when its request decoded and no error is forced, so no
// handler has to know about either. A refused request still gets its full reply, with
// the fields the handler did not fill left at their defaults.

std::int32_t host_errno(int e) {
    // An errno of 0 after a failed call would read as success in the reply, so it becomes eio.
    // Other host values are passed on unchanged.
    return e == 0 ? efs_errno::eio : static_cast<std::int32_t>(e);
}

// Sizes are 64 bits wide on the host and 32 in the replies. A file of 5 GiB is reported as
// 0xFFFFFFFF instead of wrapping round to 1 GiB.
std::uint32_t clamp32(long long v) {
    if (v < 0) return 0;
    if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Resolves `path` and stats what it names (following a last symlink or not).
std::int32_t stat_path(const efs_state& state, const std::string& path, bool follow_last, struct stat& st) {
    const resolved_path p = state.resolve(path, follow_last);
    if (p.error) return p.error;
    const int rc = follow_last ? ::stat(p.host.c_str(), &st) : ::lstat(p.host.c_str(), &st);
    return rc == 0 ? 0 : host_errno(errno);
}

// Applies `change` to the host entry `path` names (a last symlink not followed); the
// root itself is never changed and gets `root_error`.
template <class Change>
std::int32_t change_entry(const efs_state& state, const std::string& path, std::int32_t root_error, Change change) {
    const resolved_path p = state.resolve(path, false);
    if (p.error) return p.error;
    if (p.is_root) return root_error;
    // `change` must behave like a host call: 0 on success, otherwise errno set. errno is read at
    // once, before another call can overwrite it.
    return change(p.host.c_str()) == 0 ? 0 : host_errno(errno);
}

// The host fd behind the phone's `fd`, or -1 when the phone has no such file open.
int host_fd(const efs_state& state, std::int32_t fd) {
    const auto it = state.files.find(fd);
    return it == state.files.end() ? -1 : it->second;
}

// --- parts several handlers share ---

struct fd_field {
    std::int32_t fd = 0;
    bool decode(const field_reader& in) { return in.i32(0, fd); }
};

// Decoding accepts whatever arguments came, so these requests are not refused for their length.
struct no_fields {
    bool decode(const field_reader&) { return true; }
    std::int32_t run(efs_state&) { return 0; }
};

// The handlers built on this use *path in run without a check, because serve() gets there only
// after decode returned true.
struct path_field {
    std::optional<std::string> path;
    bool decode(const field_reader& in) {
        path = in.text(0);
        return path.has_value();
    }
};

// A 16-bit mode, then a path (mkdir, chmod).
struct mode_and_path_fields {
    std::uint16_t mode = 0;
    std::optional<std::string> path;
    bool decode(const field_reader& in) {
        path = in.text(2);
        return in.u16(0, mode) && path;
    }
};

// Two paths, each zero-terminated, one after the other (rename, symlink).
bool decode_two_paths(const field_reader& in, std::optional<std::string>& first, std::optional<std::string>& second) {
    first = in.text(0);
    if (first) second = in.text(first->size() + 1);
    return first && second;
}

struct error_reply {
    void reply(efs_state&, reply_writer& out, std::int32_t error) const { out.i32(error); }
};

// error, then mode, size, nlink, atime, mtime, ctime (all zero after an error).
struct stat_reply {
    // Filled by run of the handler that inherits this struct.
    struct stat st {};
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(error);
        if (error) {
            // Six zero words keep the reply at the same length with and without an error.
            out.zeros(6 * 4);
            return;
        }
        out.u32(static_cast<std::uint32_t>(st.st_mode));
        out.u32(clamp32(st.st_size));
        out.u32(clamp32(static_cast<long long>(st.st_nlink)));
        out.u32(static_cast<std::uint32_t>(st.st_atime));
        out.u32(static_cast<std::uint32_t>(st.st_mtime));
        out.u32(static_cast<std::uint32_t>(st.st_ctime));
    }
};

// --- one handler per sub-command ---

// Hello and query have no error field: a forced error leaves them as they are.
struct hello_handler : no_fields {
    void reply(efs_state&, reply_writer& out, std::int32_t) const {
        // windows, packet sizes, versions, features
        const std::uint32_t words[10] = {0x100000, 0x100000, 0x100000, 0x100000, 0x100000,
                                         0x100000, 1,        1,        1,        0};
        for (auto v : words) out.u32(v);
    }
};

struct query_handler : no_fields {
    void reply(efs_state&, reply_writer& out, std::int32_t) const {
        // max name, path, link depth, file size, directory entries, mounts
        const std::uint32_t words[6] = {NAME_MAX, 1024, 1, 0xFFFFFFFFu, 1024, 1};
        for (auto v : words) out.u32(v);
    }
};

// Opens a host file and gives the phone a number of its own for it, never the host descriptor. The
// request holds the flags at offset 0, the mode at 4 and the path from 8. On failure phone_fd
// stays -1 and no file is entered in the state.
struct open_handler {
    std::uint32_t flags = 0, mode = 0;
    std::optional<std::string> path;
    std::int32_t phone_fd = -1;

    bool decode(const field_reader& in) {
        path = in.text(8);
        return in.u32(0, flags) && in.u32(4, mode) && path;
    }
    std::int32_t run(efs_state& state) {
        // Checked before the host open, so a request refused for this reason neither creates nor
        // truncates a file.
        if (state.files.size() >= efs_service::max_open_files) return efs_errno::emfile;
        const resolved_path p = state.resolve(*path, true);
        if (p.error) return p.error;
        if (p.is_root) return efs_errno::eisdir;
        // The phone's flag bits are taken as the host's O_ values. Bits outside this mask are
        // dropped without an error.
        const int allowed = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;
        const int host_flags = static_cast<int>(flags) & allowed;
        const mode_t permissions = static_cast<mode_t>(mode & 07777);
        struct stat before;
        // This has to be asked before the open, since afterwards a file just created cannot be
        // told from an older one. The answer decides on the fchmod below.
        const bool existed = ::lstat(p.host.c_str(), &before) == 0;
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no other end; it is cleared
        // again below so that later reads and writes act normally. O_NOCTTY keeps a terminal from
        // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs this
        // process starts.
        const int fd = ::open(p.host.c_str(), host_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, permissions);
        if (fd < 0) return host_errno(errno);
        struct stat st;
        // The host lets a folder be opened for reading, so the open descriptor itself is asked,
        // and closed again before the refusal.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return efs_errno::eisdir;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // open() takes the process umask off the permissions: 0666 under umask 022 would end as
        // 0644. fchmod sets the bits as asked, and a file that was there before keeps its own.
        if (!existed && (host_flags & O_CREAT)) ::fchmod(fd, permissions);
        // Truncating may have freed space, so the cached total no longer holds.
        if (host_flags & O_TRUNC) state.used_cache.reset();
        // The lowest free number from 1 up is taken: with 1 and 3 open, the new file gets 2.
        phone_fd = 1;
        while (state.files.count(phone_fd)) ++phone_fd;
        state.files[phone_fd] = fd;
        return 0;
    }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(error ? -1 : phone_fd);
        out.i32(error);
    }
};

struct close_handler : fd_field, error_reply {
    std::int32_t run(efs_state& state) {
        const int host = host_fd(state, fd);
        if (host < 0) return efs_errno::ebadf;
        const std::int32_t error = ::close(host) == 0 ? 0 : host_errno(errno);
        // The entry goes even when close reported an error, because Linux has released the
        // descriptor by then. A kept entry could later reach another file that was given the same
        // host number.
        state.files.erase(fd);
        return error;
    }
};

// Reads at the offset the request names. pread leaves the host's file position alone, so requests
// may come in any order or be repeated.
struct read_handler {
    std::int32_t fd = 0;
    std::uint32_t count = 0, offset = 0;
    bytes data;

    bool decode(const field_reader& in) { return in.i32(0, fd) && in.u32(4, count) && in.u32(8, offset); }
    std::int32_t run(efs_state& state) {
        const int host = host_fd(state, fd);
        if (host < 0) return efs_errno::ebadf;
        // A count equal to the limit is still served. The quirk refuses a larger one outright,
        // whereas the limits below shorten it.
        if (state.quirks.refuse_above && count > *state.quirks.refuse_above) return efs_errno::einval;
        // The count is the phone's and may be close to 4 GiB, so it is cut before the buffer is
        // sized. The reply carries the size really sent, from which the client sees that it got
        // less.
        std::uint32_t wanted = std::min(count, efs_service::max_read);
        if (state.quirks.read_limit) wanted = std::min(wanted, *state.quirks.read_limit);
        data.resize(wanted);
        const ssize_t n = ::pread(host, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            const std::int32_t error = host_errno(errno);
            data.clear();
            return error;
        }
        // The buffer shrinks to what was read, and at the end of the file that is nothing. With
        // endless_reads it keeps the full wanted length, so a client waiting for a short or empty
        // read does not get one.
        if (!state.quirks.endless_reads) data.resize(static_cast<std::size_t>(n));
        return 0;
    }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(fd);
        out.u32(offset);
        out.u32(static_cast<std::uint32_t>(data.size()));
        out.i32(error);
        out.data(data);
    }
};

struct write_handler {
    std::int32_t fd = 0;
    std::uint32_t offset = 0, written = 0;
    // A view, not a copy: the bytes behind it must stay alive until run is done.
    std::span<const std::uint8_t> data;

    bool decode(const field_reader& in) {
        data = in.tail(8);
        return in.i32(0, fd) && in.u32(4, offset);
    }
    std::int32_t run(efs_state& state) {
        const int host = host_fd(state, fd);
        if (host < 0) return efs_errno::ebadf;
        if (state.quirks.refuse_above && data.size() > *state.quirks.refuse_above) return efs_errno::einval;
        struct stat st;
        if (::fstat(host, &st) != 0) return host_errno(errno);
        const std::uint64_t old_size = static_cast<std::uint64_t>(st.st_size);
        // Writing 50 bytes at offset 80 of a 100-byte file gives max(100, 130) = 130; at offset 10
        // the size stays 100. The sum is made in 64 bits, as an offset near 4 GiB would wrap in
        // 32.
        const std::uint64_t new_size = std::max<std::uint64_t>(old_size, std::uint64_t{offset} + data.size());
        const std::uint64_t used = state.used_bytes();
        // The min keeps this unsigned subtraction from going below zero.
        const std::uint64_t growth =
            state.in_blocks(new_size) - std::min(state.in_blocks(old_size), state.in_blocks(new_size));
        // A write that needs no new block passes even when the folder already holds more than the
        // capacity.
        if (growth > 0 && used + growth > state.capacity()) return efs_errno::enospc;
        if (data.empty()) return 0;
        const std::size_t stored =
            state.quirks.write_limit ? std::min<std::size_t>(data.size(), *state.quirks.write_limit) : data.size();
        // write_limit makes the phone store less than it was sent, and `written` tells the client
        // how much. A limit of 0 skips the host call and reports 0 bytes without an error.
        const ssize_t n = stored == 0 ? 0 : ::pwrite(host, data.data(), stored, static_cast<off_t>(offset));
        if (n < 0) return host_errno(errno);
        written = static_cast<std::uint32_t>(n);
        state.used_cache = used + growth;
        return 0;
    }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(fd);
        out.u32(offset);
        out.u32(written);
        out.i32(error);
    }
};

// unlink and rmdir: the root itself gets `root_error`.
template <std::int32_t root_error, int (*remove_entry)(const char*)>
struct remove_handler : path_field, error_reply {
    std::int32_t run(efs_state& state) {
        const std::int32_t error = change_entry(state, *path, root_error, remove_entry);
        // A failed removal changed nothing, so the cached total stays valid then.
        if (!error) state.used_cache.reset();
        return error;
    }
};
using unlink_handler = remove_handler<efs_errno::eisdir, ::unlink>;
using rmdir_handler = remove_handler<efs_errno::ebusy, ::rmdir>;

struct mkdir_handler : mode_and_path_fields, error_reply {
    std::int32_t run(efs_state& state) {
        const mode_t permissions = mode ? static_cast<mode_t>(mode & 07777) : 0777;
        return change_entry(state, *path, efs_errno::eexist,
                            [permissions](const char* host) { return ::mkdir(host, permissions); });
    }
};

// POSIX rename on the folder: the old path and the new one, each zero-terminated.
// Neither may be the root; a last symlink is renamed itself, not followed.
struct rename_handler : error_reply {
    std::optional<std::string> old_path, new_path;

    bool decode(const field_reader& in) { return decode_two_paths(in, old_path, new_path); }
    std::int32_t run(efs_state& state) {
        const resolved_path from = state.resolve(*old_path, false);
        if (from.error) return from.error;
        const resolved_path to = state.resolve(*new_path, false);
        if (to.error) return to.error;
        if (from.is_root || to.is_root) return efs_errno::ebusy;
        struct stat st;
        if (state.quirks.rename_keeps_existing && ::lstat(to.host.c_str(), &st) == 0) return efs_errno::eexist;
        if (::rename(from.host.c_str(), to.host.c_str()) != 0) return host_errno(errno);
        state.used_cache.reset();  // a replaced file gave its space back
        return 0;
    }
};

// Reads all names once, sorts them and closes the host folder again. The handle stands for this
// fixed list, so files created or removed later do not shift the numbers readdir counts by, and
// the order does not depend on the host.
struct opendir_handler : path_field {
    std::uint32_t handle = 0;

    std::int32_t run(efs_state& state) {
        if (state.dirs.size() >= efs_service::max_open_dirs) return efs_errno::emfile;
        const resolved_path p = state.resolve(*path, true);
        if (p.error) return p.error;
        DIR* dir = ::opendir(p.host.c_str());
        if (!dir) return host_errno(errno);
        efs_state::dir_handle h;
        h.host_path = p.host;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") h.names.push_back(name);
        }
        ::closedir(dir);
        std::sort(h.names.begin(), h.names.end());
        while (state.next_dir == 0 || state.dirs.count(state.next_dir)) ++state.next_dir;
        // The counter moves on past each handle, so one just closed is not given out again at
        // once. After 0xFFFFFFFF it wraps to 0, which the loop above skips along with handles
        // still open.
        handle = state.next_dir++;
        state.dirs[handle] = std::move(h);
        return 0;
    }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.u32(handle);
        out.i32(error);
    }
};

// Returns one entry of an opened listing by its number, so the client may ask in any order.
// Running past the end is no error: it is answered with an empty name.
struct readdir_handler {
    std::uint32_t handle = 0, seq = 0;
    std::string name;  // empty: the end of the directory
    struct stat st {};
    std::uint32_t type = 0;  // 0 file, 1 directory, 2 anything else

    bool decode(const field_reader& in) { return in.u32(0, handle) && in.u32(4, seq); }
    std::int32_t run(efs_state& state) {
        const auto it = state.dirs.find(handle);
        if (it == state.dirs.end()) return efs_errno::ebadf;
        // Entries count from 1. Refusing 0 keeps names[seq - 1] below in range.
        if (seq == 0) return efs_errno::einval;
        const auto& names = it->second.names;
        // With three names, 3 gives the last one and 4 leaves `name` empty.
        if (seq <= names.size()) {
            name = names[seq - 1];
            const std::string host = it->second.host_path + "/" + name;
            if (::lstat(host.c_str(), &st) == 0) {
                type = S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? 1 : 2;
            } else {
                // The entry may have gone since opendir. It is still listed, with zero details,
                // and the reset is needed because a failed lstat promises nothing about what it
                // left in `st`.
                st = {};
            }
        } else if (state.quirks.endless_directories) {
            // Past the real names this quirk makes up new ones, so the listing has no end. They go
            // out as type 0 with `st` still zero.
            name = "endless-" + std::to_string(seq);
        }
        return 0;
    }
    // The details as the phone's kind of directory read gives them.
    readdir_details details_told(const efs_state& state) const {
        const readdir_details told = state.quirks.directory_details;
        if (told != readdir_details::mixed) return told;
        static constexpr readdir_details in_turn[] = {readdir_details::filled, readdir_details::zero,
                                                      readdir_details::contradictory};
        // In mixed mode the entry number picks the kind: 1 filled, 2 zero, 3 contradictory, 4
        // filled again. Asking twice for one entry thus gives the same kind.
        return in_turn[(seq - 1) % 3];
    }
    std::uint32_t mode_told(readdir_details told) const {
        const auto mode = static_cast<std::uint32_t>(st.st_mode);
        if (told != readdir_details::contradictory || type > 1) return mode;
        // Swaps the file type and keeps the permissions: a regular file's 0100644 goes out as
        // 040644, while the type word of the reply still says 0. Types other than file and
        // directory are left as they are.
        return (mode & ~std::uint32_t{S_IFMT}) | (type == 0 ? S_IFDIR : S_IFREG);
    }
    void reply(efs_state& state, reply_writer& out, std::int32_t error) const {
        out.u32(handle);
        out.u32(seq);
        out.i32(error);
        out.u32(type);
        const readdir_details told = details_told(state);
        if (name.empty() || told == readdir_details::zero) {
            // Five zero words replace the details, so the name stays at the same offset. The type
            // word above is sent as found in either case.
            out.zeros(5 * 4);
        } else {
            out.u32(mode_told(told));
            out.u32(clamp32(st.st_size));
            out.u32(static_cast<std::uint32_t>(st.st_atime));
            out.u32(static_cast<std::uint32_t>(st.st_mtime));
            out.u32(static_cast<std::uint32_t>(st.st_ctime));
        }
        out.text(name);
    }
};

struct closedir_handler : error_reply {
    std::uint32_t handle = 0;

    bool decode(const field_reader& in) { return in.u32(0, handle); }
    // opendir has already closed the host folder, so there is just the list to drop. erase returns
    // 0 for a handle that is not open.
    std::int32_t run(efs_state& state) { return state.dirs.erase(handle) == 0 ? efs_errno::ebadf : 0; }
};

// stat follows a last symlink.
struct stat_handler : path_field, stat_reply {
    std::int32_t run(efs_state& state) { return stat_path(state, *path, true, st); }
};

// lstat describes the entry itself, a link included: error, mode, atime, mtime, ctime
// (no size and no link count).
struct lstat_handler : path_field {
    struct stat st {};
    std::int32_t run(efs_state& state) { return stat_path(state, *path, false, st); }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(error);
        if (error) {
            out.zeros(4 * 4);
            return;
        }
        out.u32(static_cast<std::uint32_t>(st.st_mode));
        out.u32(static_cast<std::uint32_t>(st.st_atime));
        out.u32(static_cast<std::uint32_t>(st.st_mtime));
        out.u32(static_cast<std::uint32_t>(st.st_ctime));
    }
};

// The text a link holds, as it was made (never resolved).
struct readlink_handler : path_field {
    std::string target;
    std::int32_t run(efs_state& state) {
        const resolved_path p = state.resolve(*path, false);
        if (p.error) return p.error;
        // readlink adds no zero byte and returns the length, so the buffer is cut to that length
        // afterwards.
        std::string text(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.host.c_str(), text.data(), text.size());
        if (n < 0) return host_errno(errno);
        text.resize(static_cast<std::size_t>(n));
        // Set only on success: after an error the reply carries an empty text.
        target = std::move(text);
        return 0;
    }
    void reply(efs_state&, reply_writer& out, std::int32_t error) const {
        out.i32(error);
        out.text(target);
    }
};

// A new link at the second path holding the first as its text; the text is stored as
// it is and means a phone path whenever the link is followed.
struct symlink_handler : error_reply {
    std::optional<std::string> target, link_path;

    bool decode(const field_reader& in) { return decode_two_paths(in, target, link_path); }
    std::int32_t run(efs_state& state) {
        if (target->empty()) return efs_errno::enoent;
        if (target->size() >= PATH_MAX) return efs_errno::enametoolong;
        return change_entry(state, *link_path, efs_errno::eexist,
                            [this](const char* host) { return ::symlink(target->c_str(), host); });
    }
};

// The permission bits of what the path names (a last link followed, as chmod does).
struct chmod_handler : mode_and_path_fields, error_reply {
    std::int32_t run(efs_state& state) {
        const resolved_path p = state.resolve(*path, true);
        if (p.error) return p.error;
        return ::chmod(p.host.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : host_errno(errno);
    }
};

struct fstat_handler : fd_field, stat_reply {
    std::int32_t run(efs_state& state) {
        const int host = host_fd(state, fd);
        if (host < 0) return efs_errno::ebadf;
        // Asks the open descriptor, so a file renamed or unlinked since its open is still
        // described.
        return ::fstat(host, &st) == 0 ? 0 : host_errno(errno);
    }
};

struct statfs_handler : path_field {
    std::uint32_t avail = 0;

    std::int32_t run(efs_state& state) {
        struct stat st;
        // The path just has to name something that exists; the figures below are the same for the
        // whole tree.
        if (const std::int32_t error = stat_path(state, *path, true, st)) return error;
        state.used_cache.reset();  // the folder may have changed behind the phone's back
        const fs_options& o = state.options;
        // A block size of 0 would divide by zero, so nothing counts as used then.
        const std::uint64_t used_blocks = o.block_size ? state.used_bytes() / o.block_size : 0;
        // A fixed avail_blocks wins over the count. Otherwise 1000 blocks with 300 used leave 700,
        // and 1200 used give 0, where the unsigned subtraction would wrap.
        avail = o.avail_blocks ? *o.avail_blocks
                               : static_cast<std::uint32_t>(used_blocks >= o.total_blocks ? 0 : o.total_blocks - used_blocks);
        return 0;
    }
    void reply(efs_state& state, reply_writer& out, std::int32_t error) const {
        out.i32(error);
        if (error) {
            out.zeros(10 * 4);
            return;
        }
        const fs_options& o = state.options;
        out.u32(0x45465332);  // fs_id "EFS2"
        out.u32(0x32534645);  // fs_type, two words: "EFS2" and 0
        out.u32(0);
        out.u32(o.block_size);
        out.u32(o.total_blocks);
        out.u32(avail);
        // Free blocks include the reserved ones but do not exceed the total: of 1000 blocks with
        // 50 reserved, 700 available give 750 and 980 give 1000.
        out.u32(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(o.total_blocks, std::uint64_t{avail} + o.reserved_blocks)));  // free
        out.u32(0xFFFFFFFFu);  // max file size
        out.u32(0);            // nfiles: not counted
        out.u32(4096);         // max nfiles
    }
};

// A new sequence number starts a sync; the same number right after polls it.
struct sync_handler {
    std::uint16_t seq = 0;
    // Kept apart from decode's result: a request with a sequence number but no readable path is
    // refused, yet reply still has to count its number.
    bool has_seq = false;
    std::optional<std::string> path;

    bool decode(const field_reader& in) {
        has_seq = in.u16(0, seq);
        path = in.text(2);
        return has_seq && path;
    }
    std::int32_t run(efs_state& state) {
        struct stat st;
        // Only checks that the path exists; nothing is flushed on the host.
        return stat_path(state, *path, true, st);
    }
    // A refused request still counts in the sequence.
    void reply(efs_state& state, reply_writer& out, std::int32_t error) const {
        const bool repeated = has_seq && state.last_sync && *state.last_sync == seq;
        if (has_seq) state.last_sync = seq;
        if (repeated) {
            // With sync_polls_pending at 2, the first two polls answer 0 and the third answers 1.
            // The counter goes up after the comparison and starts at 0 again with each new sync.
            const bool done = state.sync_polls_answered++ >= state.quirks.sync_polls_pending;
            out.u16(seq);
            out.u8(done ? 1 : 0);
            out.i32(error);
        } else {
            state.sync_polls_answered = 0;
            // The two replies are laid out differently: a start puts the error first and ends with
            // a token one higher than the last, a poll puts the sequence number first.
            out.i32(error);
            out.u16(seq);
            out.u32(++state.sync_token);
        }
    }
};

// --- dispatch ---

using serve_function = bytes (*)(efs_state&, std::uint16_t, std::span<const std::uint8_t>,
                                 std::optional<std::int32_t>);

template <class Handler>
bytes serve(efs_state& state, std::uint16_t sub, std::span<const std::uint8_t> args,
            std::optional<std::int32_t> forced_error) {
    Handler handler;
    // Decoding happens even when an error is forced, so that replies can echo fields such as the
    // fd and the offset. run is skipped in that case.
    const bool decoded = handler.decode(field_reader(args));
    const std::int32_t error = forced_error ? *forced_error : decoded ? handler.run(state) : efs_errno::einval;
    reply_writer out(sub);
    handler.reply(state, out, error);
    // `out.out` is a member, which a plain return would copy; the move hands its buffer over.
    return std::move(out.out);
}

struct table_entry {
    std::uint16_t sub;
    serve_function serve;
};

// A new handler needs a row here to be reached. The rows are searched by sub-command, so their
// order does not matter.
constexpr table_entry handlers[] = {
    {efs_cmd::hello, serve<hello_handler>},       {efs_cmd::query, serve<query_handler>},
    {efs_cmd::open, serve<open_handler>},         {efs_cmd::close, serve<close_handler>},
    {efs_cmd::read, serve<read_handler>},         {efs_cmd::write, serve<write_handler>},
    {efs_cmd::unlink, serve<unlink_handler>},     {efs_cmd::mkdir, serve<mkdir_handler>},
    {efs_cmd::rmdir, serve<rmdir_handler>},       {efs_cmd::opendir, serve<opendir_handler>},
    {efs_cmd::readdir, serve<readdir_handler>},   {efs_cmd::closedir, serve<closedir_handler>},
    {efs_cmd::rename, serve<rename_handler>},
    {efs_cmd::stat, serve<stat_handler>},         {efs_cmd::lstat, serve<lstat_handler>},
    {efs_cmd::fstat, serve<fstat_handler>},       {efs_cmd::statfs, serve<statfs_handler>},
    {efs_cmd::sync, serve<sync_handler>},         {efs_cmd::readlink, serve<readlink_handler>},
    {efs_cmd::symlink, serve<symlink_handler>},   {efs_cmd::chmod, serve<chmod_handler>},
};

// The requests of links and modes, which an older phone does not know.
bool is_link_request(std::uint16_t sub) {
    return sub == efs_cmd::lstat || sub == efs_cmd::readlink || sub == efs_cmd::symlink || sub == efs_cmd::chmod;
}

}  // namespace

std::optional<bytes> serve_efs_request(efs_state& state, std::uint16_t sub, std::span<const std::uint8_t> args,
                                       std::optional<std::int32_t> forced_error) {
    if (is_link_request(sub)) {
        // Decided before the table and before a forced error: where link requests are unknown,
        // even a forced error gets no reply.
        switch (state.quirks.link_requests) {
            case link_request_support::served: break;
            case link_request_support::unknown: return std::nullopt;
            case link_request_support::invalid: {
                reply_writer out(sub);
                // This refusal is the header and one error word, without the further fields a
                // handler would send.
                out.i32(efs_errno::einval);
                return std::move(out.out);
            }
        }
    }
    const auto entry = std::find_if(std::begin(handlers), std::end(handlers),
                                    [sub](const table_entry& e) { return e.sub == sub; });
    // Empty tells the caller that the sub-command is not known, which differs from a reply that
    // carries an error.
    if (entry == std::end(handlers)) return std::nullopt;
    return entry->serve(state, sub, args, forced_error);
}

}  // namespace lumo::sim
