/*
 * Turns what the phone reports into stat, statvfs, open flags and errno values, keeping no state
 * between calls. For an entry, the file type is settled first, and it then decides the permission
 * bits and whether a size is filled in. A link's text takes a longer way: it is split into names
 * and either passed through as it is or rebuilt as a relative path from the link's directory.
 */
#include "mount/fs_attributes.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>

#include "efs/efs_errors.h"
#include "efs/phone_path.h"

namespace lumo::mount {
namespace {

// Times come as seconds since the epoch, as the phone keeps them.
void set_times(struct stat& st, std::int32_t atime, std::int32_t mtime, std::int32_t ctime) {
    // Only whole seconds are written; the nanosecond parts stay as the caller's st has them, which
    // is zero from attributes_of.
    st.st_atim.tv_sec = atime;
    st.st_mtim.tv_sec = mtime;
    st.st_ctim.tv_sec = ctime;
}

void set_size(struct stat& st, std::int32_t size) {
    st.st_size = std::max<std::int32_t>(size, 0);
    // Counts 512-byte units, rounded up: 1 and 512 bytes give 1, 513 bytes give 2. The size is
    // clamped first so that a negative one cannot reach this sum.
    st.st_blocks = (st.st_size + 511) / 512;
}

// The names of a collapsed phone path, in order ("/" has none).
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < path.size()) {
        // For the last name find gives npos, which min turns into the path's end; at then passes
        // the end and the loop stops.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        // Skips the empty name before a leading slash, so "/efs/dir" gives "efs" and "dir".
        if (slash > at) names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

// True for a relative text of some ".." first, then plain names (a "/" may end it),
// that climbs no higher than `depth` levels: followed from a directory that deep, it
// goes where the phone would go, and never above the folder's root.
bool stays_below_root(const std::string& target, std::size_t depth) {
    // front() needs a text that is not empty; shown_link_text returns early for an empty one.
    if (target.front() == '/') return false;
    std::string text = target;
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    std::size_t climbs = 0;
    bool named = false;
    std::size_t at = 0;
    // The <= lets an empty last name be seen: "a//" has lost one slash above, and the one left
    // still makes it fail.
    while (at <= text.size()) {
        const std::size_t slash = std::min(text.find('/', at), text.size());
        const std::string name = text.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") return false;
        if (name == "..") {
            // At depth 2, "../../x" passes and "../../../x" fails on its third climb; "a/../b"
            // fails because a name came before the "..".
            if (named || ++climbs > depth) return false;
        } else {
            named = true;
        }
    }
    return true;
}

}  // namespace

mode_t file_type_of(std::int32_t phone_mode, efs_entry_type kind) {
    // A mode without type bits is not another kind: it falls through to the switch, so an entry
    // whose stat failed still shows the type its listing gave.
    const bool other_kind = (phone_mode & efs_mode_type_mask) != 0 && !efs_is_directory(phone_mode) &&
                            !efs_is_regular(phone_mode) && !efs_is_link(phone_mode);
    if (other_kind) return S_IFREG;
    switch (kind) {
        case entry_directory: return S_IFDIR;
        case entry_link: return S_IFLNK;
        case entry_file: break;
    }
    return S_IFREG;
}

bool has_details(const efs_dir_entry& entry) { return (entry.mode & efs_mode_type_mask) != 0; }

struct stat attributes_of(const efs_dir_entry& entry, owner who) {
    struct stat st {};
    const mode_t type = file_type_of(entry.mode, entry.type);
    // A link's own permission bits mean nothing: every link shows them all, as here.
    const mode_t permissions = type == S_IFLNK ? 0777 : static_cast<mode_t>(entry.mode & efs_mode_permissions);
    st.st_mode = type | permissions;
    st.st_nlink = 1;
    st.st_uid = who.uid;
    st.st_gid = who.gid;
    if (type != S_IFLNK) set_size(st, entry.size);
    set_times(st, entry.atime, entry.mtime, entry.ctime);
    return st;
}

struct stat with_link_size(struct stat link, std::size_t shown_text_length) {
    link.st_size = static_cast<off_t>(shown_text_length);
    link.st_blocks = 0;
    return link;
}

std::string shown_link_text(const std::string& link_path, const std::string& target) {
    if (target.empty()) return target;
    const std::vector<std::string> from = names_of(parent_dir_of(collapsed_phone_path(link_path)));
    if (stays_below_root(target, from.size())) return target;

    const std::vector<std::string> to = names_of(link_destination(link_path, target));
    // For a link /efs/dir/l that leads to /efs/x, from is "efs", "dir" and to is "efs", "x": one
    // name is common, one ".." leaves "dir", and the result is "../x".
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string shown;
    for (std::size_t up = common; up < from.size(); ++up) shown += shown.empty() ? ".." : "/..";
    for (std::size_t down = common; down < to.size(); ++down) shown += (shown.empty() ? "" : "/") + to[down];
    // Nothing is left to write when the link leads to its own directory, and "." names that.
    return shown.empty() ? "." : shown;
}

struct statvfs totals_of(const efs_statfs_info& info) {
    struct statvfs sv {};
    sv.f_bsize = info.block_size;
    // statvfs counts its blocks in f_frsize units, so the phone's block size has to stand here
    // too.
    sv.f_frsize = info.block_size;
    sv.f_blocks = info.total_blocks;
    sv.f_bfree = info.free_blocks;
    sv.f_bavail = info.avail_blocks;
    sv.f_files = info.max_nfiles;
    // If the phone reports more files than its maximum, say 120 of 100, the free count is 0
    // instead of wrapping or going negative.
    sv.f_ffree = info.max_nfiles >= info.nfiles ? info.max_nfiles - info.nfiles : 0;
    sv.f_favail = sv.f_ffree;
    sv.f_namemax = 255;
    return sv;
}

std::int32_t phone_open_flags(int flags) {
    std::int32_t phone = efs_open_read_only;
    // The access mode is a value to compare whole, not a set of flags: O_RDONLY is 0 and has no
    // bit to test.
    switch (flags & O_ACCMODE) {
        case O_WRONLY: phone = efs_open_write_only; break;
        case O_RDWR: phone = efs_open_read_write; break;
        default: break;
    }
    if (flags & O_CREAT) phone |= efs_open_create;
    if (flags & O_EXCL) phone |= efs_open_exclusive;
    if (flags & O_TRUNC) phone |= efs_open_truncate;
    if (flags & O_APPEND) phone |= efs_open_append;
    return phone;
}

int errno_of(const efs_mgr::outcome& how) {
    switch (how.why) {
        case efs_mgr::failure::phone_error: return host_errno_of(how.error);
        case efs_mgr::failure::invalid_request: return ENAMETOOLONG;
        // A local errno of 0 would read as success to the caller, so EIO takes its place.
        case efs_mgr::failure::local_error: return how.local_errno ? how.local_errno : EIO;
        case efs_mgr::failure::cancelled: return EINTR;
        case efs_mgr::failure::unsupported: return ENOTSUP;
        case efs_mgr::failure::no_reply:
        case efs_mgr::failure::bad_reply:
        // Even none ends in EIO, so this is to be called only for an operation that failed.
        case efs_mgr::failure::none: break;
    }
    return EIO;
}

}  // namespace lumo::mount
