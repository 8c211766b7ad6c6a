#include "mount/fs_attributes.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "efs/efs_errors.h"

namespace lumo::mount {
namespace {

// Times come as seconds since the epoch, as the phone keeps them.
void set_times(struct stat& st, std::int32_t atime, std::int32_t mtime, std::int32_t ctime) {
    st.st_atim.tv_sec = atime;
    st.st_mtim.tv_sec = mtime;
    st.st_ctim.tv_sec = ctime;
}

void set_size(struct stat& st, std::int32_t size) {
    st.st_size = std::max<std::int32_t>(size, 0);
    st.st_blocks = (st.st_size + 511) / 512;
}

}  // namespace

mode_t file_type_of(std::int32_t phone_mode, std::optional<efs_entry_type> kind) {
    switch (static_cast<mode_t>(phone_mode) & S_IFMT) {
        case S_IFDIR: return S_IFDIR;
        case S_IFREG: return S_IFREG;
        case S_IFLNK: return S_IFLNK;
        default: break;
    }
    if (!kind) return S_IFREG;
    switch (*kind) {
        case entry_directory: return S_IFDIR;
        case entry_file: return S_IFREG;
        case entry_link: break;
    }
    return 0;
}

struct stat attributes_of(const efs_stat_info& info, owner who) {
    struct stat st {};
    st.st_mode = file_type_of(info.mode, std::nullopt) | (static_cast<mode_t>(info.mode) & 07777);
    st.st_nlink = info.nlink > 0 ? static_cast<nlink_t>(info.nlink) : 1;
    st.st_uid = who.uid;
    st.st_gid = who.gid;
    set_size(st, info.size);
    set_times(st, info.atime, info.mtime, info.ctime);
    return st;
}

bool has_details(const efs_dir_entry& entry) {
    // A listing leaves links, and entries whose stat failed, at zero: their mode has
    // no file-type bits, which no entry the phone describes lacks.
    return entry.type != entry_link && (static_cast<mode_t>(entry.mode) & S_IFMT) != 0;
}

struct stat attributes_of(const efs_dir_entry& entry, owner who) {
    struct stat st {};
    st.st_mode = file_type_of(entry.mode, entry.type) | (static_cast<mode_t>(entry.mode) & 07777);
    st.st_nlink = 1;
    st.st_uid = who.uid;
    st.st_gid = who.gid;
    set_size(st, entry.size);
    set_times(st, entry.atime, entry.mtime, entry.ctime);
    return st;
}

struct statvfs totals_of(const efs_statfs_info& info) {
    struct statvfs sv {};
    sv.f_bsize = info.block_size;
    sv.f_frsize = info.block_size;
    sv.f_blocks = info.total_blocks;
    sv.f_bfree = info.free_blocks;
    sv.f_bavail = info.avail_blocks;
    sv.f_files = info.max_nfiles;
    sv.f_ffree = info.max_nfiles >= info.nfiles ? info.max_nfiles - info.nfiles : 0;
    sv.f_favail = sv.f_ffree;
    sv.f_namemax = 255;
    return sv;
}

std::int32_t phone_open_flags(int flags) {
    std::int32_t phone = efs_open_read_only;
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
        case efs_mgr::failure::local_error: return how.local_errno ? how.local_errno : EIO;
        case efs_mgr::failure::cancelled: return EINTR;
        case efs_mgr::failure::unsupported: return ENOTSUP;
        case efs_mgr::failure::no_reply:
        case efs_mgr::failure::bad_reply:
        case efs_mgr::failure::none: break;
    }
    return EIO;
}

}  // namespace lumo::mount
