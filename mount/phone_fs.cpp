/*
 * Turns path and handle calls into phone operations while keeping the cache, the table of open
 * files and the count of reconnects in step. Lookups ask the cache first and the phone on a miss;
 * changes also drop what the cache holds for the path. Opens meet in open_phone_file, which stores
 * the phone's fd under a new handle, and later calls on that handle go through usable. Errors come
 * from the manager's last outcome, so failed() has to run before another phone operation replaces
 * it.
 */
#include "mount/phone_fs.h"

#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <linux/fs.h>

#include "efs/efs_errors.h"
#include "efs/phone_path.h"
#include "efs/phone_rename.h"

namespace lumo::mount {
namespace {

using clock = metadata_cache::clock;

// The highest offset a 32-bit phone offset reaches.
constexpr off_t phone_offset_limit = off_t{UINT32_MAX};

}  // namespace

phone_fs::phone_fs(efs_mgr& mgr, settings config) : mgr_(mgr), config_(config), cache_(config.cache) {}

int phone_fs::failed() const { return -errno_of(mgr_.last_outcome()); }

phone_fs::open_file* phone_fs::find(handle file) {
    const auto found = files_.find(file);
    return found == files_.end() ? nullptr : &found->second;
}

int phone_fs::link_ready() {
    if (!config_.check_link) return 0;
    switch (config_.check_link()) {
    case link_check::up:
        return 0;
    case link_check::reconnected:
        // The phone may have changed while away, and its open files are gone.
        cache_.forget("/");
        // Files opened before this point now carry an older round: one opened in round 0 no longer
        // matches once the count is 1, and usable() turns it away before its old fd reaches the
        // phone.
        ++link_round_;
        return 0;
    case link_check::down:
        break;
    }
    return -EIO;
}

// An unknown handle gives EBADF before the link is asked, and release() relies on telling that
// case from the others. The link check comes before the rounds are compared because it may itself
// advance the round. The pointer returned is good until the entry is erased from files_.
phone_fs::open_file* phone_fs::usable(handle file, int& error) {
    open_file* f = find(file);
    if (!f) {
        error = -EBADF;
        return nullptr;
    }
    if (const int rc = link_ready()) {
        error = rc;
        return nullptr;
    }
    if (f->link_round != link_round_) {
        error = -EIO;
        return nullptr;
    }
    return f;
}

int phone_fs::getattr(const std::string& path, struct stat& st) {
    if (const int rc = link_ready()) return rc;
    if (auto known = cache_.attributes(path, clock::now())) {
        st = *known;
    } else {
        if (cache_.known_absent(path, clock::now())) return -ENOENT;
        efs_dir_entry entry;
        if (!mgr_.entry_at(path.c_str(), entry)) return failed();
        st = attributes_of(entry, config_.who);
        // Stored before the link size is filled in, so a cached link still goes through the text
        // lookup below on each call.
        cache_.remember_attributes(path, st, clock::now());
    }
    if (!S_ISLNK(st.st_mode)) return 0;
    // A link's size is the length of the text it shows; it is known once the text is.
    std::string text;
    const int told = phone_link_text(path, text);
    if (told == -ENOTSUP) return 0;  // the phone cannot tell link texts: size 0
    if (told) return told;
    st = with_link_size(st, shown_link_text(path, text).size());
    return 0;
}

int phone_fs::list(const std::string& path, std::vector<listed_entry>& entries) {
    if (const int rc = link_ready()) return rc;
    if (const auto* known = cache_.listing(path, clock::now())) {
        entries = *known;
        return 0;
    }
    std::vector<efs_dir_entry> read;
    if (!mgr_.list_directory(path.c_str(), read)) return failed();
    const efs_mgr::listing_report& report = mgr_.last_listing();
    // A partial listing must not reach the cache either, where known_absent() would take the names
    // it lacks for entries that do not exist. On failure `entries` stays as the caller passed it.
    if (!report.complete || report.cut_short) return -EIO;

    // On a phone without lstat, the listing's type is all there is to know of a link.
    const bool links_told_by_type = mgr_.phone_lacks(efs_lstat);
    // Taken after the listing, so that a slow read of a large directory does not use up the
    // time-out of its first entries.
    const auto now = clock::now();
    entries.clear();
    entries.reserve(read.size());
    for (const efs_dir_entry& entry : read) {
        entries.push_back({entry.name, file_type_of(entry.mode, entry.type)});
        if (has_details(entry) || (entry.type == entry_link && links_told_by_type))
            cache_.remember_attributes(join_phone_path(path, entry.name), attributes_of(entry, config_.who), now);
    }
    cache_.remember_listing(path, entries, now);
    return 0;
}

int phone_fs::phone_link_text(const std::string& path, std::string& text) {
    if (auto known = cache_.link_text(path, clock::now())) {
        text = *known;
        return 0;
    }
    if (!mgr_.read_link(path.c_str(), text)) return failed();
    cache_.remember_link_text(path, text, clock::now());
    return 0;
}

int phone_fs::read_link(const std::string& path, std::string& shown) {
    std::string text;
    if (const int rc = phone_link_text(path, text)) return rc;
    shown = shown_link_text(path, text);
    return 0;
}

int phone_fs::make_link(const std::string& target, const std::string& path) {
    if (refuse_change()) return -EROFS;
    const bool ok = mgr_.make_link(target.c_str(), path.c_str());
    // Needed for a new entry too: the parent's old listing would let known_absent() deny the link.
    cache_.forget(path);
    return ok ? 0 : failed();
}

// The common path of open, create and truncate. `changes_file` does two jobs: it drops the cached
// entry even when the open fails, and it starts the handle as unsynced, so that a file created or
// emptied but never written is still synced by flush or release.
int phone_fs::open_phone_file(const std::string& path, std::int32_t phone_flags, mode_t mode, bool writable,
                              bool changes_file, handle& opened) {
    std::int32_t fd = 0;
    const bool ok = mgr_.open_file(path.c_str(), phone_flags, static_cast<std::int32_t>(mode & 07777), fd);
    if (changes_file) cache_.forget(path);  // whatever the phone did with it
    if (!ok) return refused_open(path);
    phone_files_exhausted_ = false;
    opened = next_handle_++;
    files_[opened] = {fd, path, writable, changes_file, link_round_};
    return 0;
}

// Only the phone's own efs_emfile is treated specially; other failures keep their errno. The flag
// mutes repeats: three such refusals in a row warn once, and the next successful open in
// open_phone_file arms the warning again.
int phone_fs::refused_open(const std::string& path) {
    const efs_mgr::outcome how = mgr_.last_outcome();
    if (how.why != efs_mgr::failure::phone_error || how.error != efs_emfile) return failed();
    if (!phone_files_exhausted_ && config_.warn)
        config_.warn("cannot open " + path + ": " + phone_limit_text(how.error) + "; " +
                     std::to_string(files_.size()) + " files are open through the mount");
    phone_files_exhausted_ = true;
    return -ENFILE;
}

int phone_fs::open(const std::string& path, int flags, handle& opened) {
    if (const int rc = link_ready()) return rc;
    const bool writable = (flags & O_ACCMODE) != O_RDONLY;
    const bool truncates = writable && (flags & O_TRUNC);
    if ((writable || (flags & O_TRUNC)) && refuse_change()) return -EROFS;
    return open_phone_file(path, phone_open_flags(flags & ~(O_CREAT | O_EXCL)), 0, writable, truncates, opened);
}

int phone_fs::create(const std::string& path, int flags, mode_t mode, handle& opened) {
    if (refuse_change()) return -EROFS;
    if (const int rc = link_ready()) return rc;
    const bool writable = (flags & O_ACCMODE) != O_RDONLY;
    // `changes_file` is true even for a read-only create, since the new entry alone makes the
    // parent's listing stale.
    return open_phone_file(path, phone_open_flags(flags | O_CREAT), mode, writable, true, opened);
}

long phone_fs::read(handle file, char* buffer, std::size_t size, off_t offset) {
    int error = 0;
    open_file* f = usable(file, error);
    if (!f) return error;
    if (offset < 0) return -EINVAL;
    // Past this check the offset lies between 0 and 4294967294, so the 32-bit cast below loses
    // nothing.
    if (offset >= phone_offset_limit) return 0;  // nothing lies there
    std::size_t got = 0;
    if (!mgr_.read_at(f->fd, reinterpret_cast<std::uint8_t*>(buffer), size, static_cast<std::uint32_t>(offset), got))
        return failed();  // a short count would read as the end of the file
    return static_cast<long>(got);
}

long phone_fs::write(handle file, const char* data, std::size_t size, off_t offset) {
    int error = 0;
    open_file* f = usable(file, error);
    if (!f) return error;
    if (!f->writable) return -EBADF;
    if (offset < 0) return -EINVAL;
    // The offset is tested first so that the subtraction cannot go negative, and subtracting
    // avoids an overflowing sum. At offset 4294967290 five bytes still fit, while six give EFBIG.
    if (offset > phone_offset_limit || size > static_cast<std::uint64_t>(phone_offset_limit - offset)) return -EFBIG;
    // Marked and forgotten ahead of the request, because a write that fails midway may already
    // have changed the file: a later sync and getattr must allow for that.
    f->unsynced = true;
    cache_.forget(f->path);
    if (!mgr_.write_at(f->fd, reinterpret_cast<const std::uint8_t*>(data), size, static_cast<std::uint32_t>(offset)))
        return failed();
    return static_cast<long>(size);
}

// Syncs by path, not by fd, which is why rename() has to update the paths in files_. After a flush
// whose sync failed, release() finds the flag clear and does not report that failure again.
int phone_fs::sync(open_file& file) {
    if (!file.unsynced) return 0;
    file.unsynced = false;  // a failed sync is reported once, not on every later close
    return mgr_.sync_file(file.path.c_str()) ? 0 : failed();
}

int phone_fs::flush(handle file) {
    int error = 0;
    open_file* f = usable(file, error);
    if (!f) return error;
    return sync(*f);
}

int phone_fs::release(handle file) {
    int error = 0;
    open_file* f = usable(file, error);
    if (!f) {
        // A file of an earlier link has nothing left to close on the phone.
        if (error != -EBADF) files_.erase(file);
        return error;
    }
    // The close runs even when the sync failed, so that the phone's fd is not left open. The
    // sync's errno is captured first and wins; failed() is asked only when the close alone went
    // wrong. The handle goes in either case.
    const int synced = sync(*f);
    const bool closed = mgr_.close_file(f->fd);
    const int result = synced ? synced : closed ? 0 : failed();
    files_.erase(file);
    return result;
}

int phone_fs::truncate(const std::string& path, off_t size) {
    if (refuse_change()) return -EROFS;
    if (size < 0) return -EINVAL;
    if (const int rc = link_ready()) return rc;
    // A file of 100 bytes accepts a size of 100 and refuses 50 or 200 with ENOTSUP.
    if (size != 0) {
        // The phone can only empty a file (an open that truncates); a file may still be
        // "truncated" to the size it already has.
        struct stat st;
        if (const int rc = getattr(path, st)) return rc;
        return st.st_size == size ? 0 : -ENOTSUP;
    }
    // The open itself empties the file. Its handle starts unsynced, so release() both syncs and
    // closes it, and an error there becomes the result of the truncate.
    handle emptied = 0;
    if (const int rc = open_phone_file(path, efs_open_write_only | efs_open_truncate, 0, true, true, emptied))
        return rc;
    return release(emptied);
}

int phone_fs::make_directory(const std::string& path) {
    if (refuse_change()) return -EROFS;
    if (const int rc = link_ready()) return rc;
    const bool ok = mgr_.make_directory(path.c_str());
    // Done on failure too, as a lost reply does not tell whether the phone made the directory. It
    // touches only the cache, so failed() still reads this operation's outcome.
    cache_.forget(path);
    return ok ? 0 : failed();
}

int phone_fs::remove_directory(const std::string& path) {
    if (refuse_change()) return -EROFS;
    if (const int rc = link_ready()) return rc;
    const bool ok = mgr_.remove_directory(path.c_str());
    cache_.forget(path);
    return ok ? 0 : failed();
}

int phone_fs::unlink(const std::string& path) {
    if (refuse_change()) return -EROFS;
    if (const int rc = link_ready()) return rc;
    const bool ok = mgr_.unlink_file(path.c_str());
    cache_.forget(path);
    return ok ? 0 : failed();
}

int phone_fs::rename(const std::string& from, const std::string& to, unsigned flags) {
    if (refuse_change()) return -EROFS;
    if (flags & ~unsigned{RENAME_NOREPLACE}) return -EINVAL;
    if (const int rc = link_ready()) return rc;
    const bool keep_existing = flags & RENAME_NOREPLACE;
    struct stat target;
    const int target_state = getattr(to, target);
    if (keep_existing && target_state == 0) return -EEXIST;

    // A rename replaces an existing file, as cp, rsync and editors rely on.
    const bool renamed = keep_existing ? mgr_.rename_path(from.c_str(), to.c_str())
                                       : static_cast<bool>(rename_replacing(mgr_, from, to));
    cache_.forget(from);
    cache_.forget(to);
    if (!renamed) return failed();

    // Files open under the old name are synced under the new one.
    const std::string below = from + "/";
    // The slash at the end of `below` keeps siblings apart: renaming /a to /x turns /a/b/c into
    // /x/b/c and leaves /ab/c alone. The phone fds stay as they are.
    for (auto& [id, file] : files_) {
        if (file.path == from)
            file.path = to;
        else if (file.path.compare(0, below.size(), below) == 0)
            file.path = to + file.path.substr(from.size());
    }
    return 0;
}

int phone_fs::statfs(const std::string& path, struct statvfs& totals) {
    if (const int rc = link_ready()) return rc;
    efs_statfs_info info;
    if (!mgr_.statfs_path(path.c_str(), info)) return failed();
    totals = totals_of(info);
    return 0;
}

int phone_fs::change_mode(const std::string& path, mode_t mode) {
    if (refuse_change()) return -EROFS;
    const bool ok = mgr_.change_mode(path.c_str(), static_cast<std::int32_t>(mode & 07777));
    if (ok || mgr_.last_failure() != efs_mgr::failure::unsupported) {
        cache_.forget_attributes(path);
        return ok ? 0 : failed();
    }
    // A phone that cannot set modes: a chmod to the mode it has changes nothing, and
    // is no failure; any other would be one that seemed to work.
    struct stat st;
    if (const int rc = getattr(path, st)) return rc;
    // Only the permission bits count: a regular file with st_mode 0100644 accepts 0644 and refuses
    // 0600.
    return (st.st_mode & 07777) == (mode & 07777) ? 0 : -ENOTSUP;
}

// An id of -1 means "leave it", as in chown(2). The others are compared with the mount's
// configured owner: for 1000:1000, a change to 1000:-1 returns 0 and one to 0:-1 gives ENOTSUP.
// The getattr comes first so that a missing path reports its own error.
int phone_fs::change_owner(const std::string& path, uid_t uid, gid_t gid) {
    if (refuse_change()) return -EROFS;
    struct stat st;
    if (const int rc = getattr(path, st)) return rc;
    const bool same_user = uid == static_cast<uid_t>(-1) || uid == config_.who.uid;
    const bool same_group = gid == static_cast<gid_t>(-1) || gid == config_.who.gid;
    return same_user && same_group ? 0 : -ENOTSUP;
}

}  // namespace lumo::mount
