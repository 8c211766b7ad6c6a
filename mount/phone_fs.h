// The phone's file system as a mounted folder uses it: each call of the kernel's
// file-system interface on a path of the mount, carried out with the operations of
// efs_mgr. Paths are the mount's ("/efs/a"), which are the phone's own.
//
// Every call returns 0 (read and write: the count of bytes) or a negative errno: the
// phone's refusal as the same errno, EIO when no valid reply came (bounded by the
// link's time-outs, so a lost link never hangs a caller), EROFS for a change to a
// read-only mount, ENOTSUP for what the phone has no request for.
//
// Files: an open file keeps its phone fd until release; reads and writes go to the
// file offset in requests of the session's chunk sizes (efs_mgr::read_request_size,
// write_request_size). Whatever was written through a handle, or truncated or
// created by its open, is synced when the handle is flushed (each close of it),
// fsynced or released; release closes the phone fd. A file is truncated only
// to 0 bytes (an open with truncate), or "truncated" to the size it has.
//
// Entries are what they are by themselves: getattr, listings, unlink, rmdir and
// rename take a link for a link (its own details, from lstat; on a phone without
// lstat, from the type its directory's listing gives it), never for what it points
// to, so that the kernel's walks (rm -r, find, du, cp -a) never go through one. A link
// shows a text that keeps inside the folder (shown_link_text) and, as lstat gives it,
// the length of that text as its size (0 where the phone cannot tell link texts).
//
// A lost link (the module reset or unplugged, the network port dropped) need not end
// the mount: before each call the link is checked (settings.check_link), and a link
// that comes back is used again. What the mount remembered is forgotten then, and files
// opened before are gone with the phone's state: their calls fail with EIO.
//
// The phone's own limit on open files (its error 24) is no limit of the caller's
// process: an open it refuses so fails with ENFILE (the "system" being the phone's),
// and settings.warn is told so once, until an open works again.
//
// chmod sets the mode on the phone; a phone without the request accepts a chmod only
// where it changes nothing (ENOTSUP otherwise), as chown always does.
//
// Not thread-safe: one request at a time, as the link carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "efs/efs_mgr.h"
#include "mount/fs_attributes.h"
#include "mount/metadata_cache.h"

namespace lumo::mount {

// How the link stands before a call.
enum class link_check {
    up,           // as it was
    reconnected,  // it was lost and works again, on a fresh start with the phone
    down,         // lost, and not back (yet)
};

class phone_fs {
public:
    struct settings {
        bool read_only = false;
        metadata_cache::timeouts cache;
        owner who;
        // Asked before every call; not set: the link is taken as it is.
        std::function<link_check()> check_link;
        // Told what the caller's errno cannot say (the phone's own limits); not set:
        // nothing is told.
        std::function<void(const std::string&)> warn;
    };
    using handle = std::uint64_t;

    phone_fs(efs_mgr& mgr, settings config);

    // The entry itself: a link's attributes, never its target's.
    int getattr(const std::string& path, struct stat& st);
    // The entries of a directory, in the phone's order. A directory the phone does not
    // list to its end is an error (EIO): a partial listing would let a copy or a
    // comparison miss entries without a word.
    int list(const std::string& path, std::vector<listed_entry>& entries);

    // `flags` as given to open(2); create adds O_CREAT and `mode`'s permission bits.
    int open(const std::string& path, int flags, handle& opened);
    int create(const std::string& path, int flags, mode_t mode, handle& opened);
    long read(handle file, char* buffer, std::size_t size, off_t offset);
    long write(handle file, const char* data, std::size_t size, off_t offset);
    int flush(handle file);
    int release(handle file);
    std::size_t open_files() const { return files_.size(); }

    int truncate(const std::string& path, off_t size);
    int make_directory(const std::string& path);
    int remove_directory(const std::string& path);
    int unlink(const std::string& path);
    // Renames with rename(2)'s meaning: an existing file at `to` is replaced. `flags`:
    // 0 or RENAME_NOREPLACE; RENAME_EXCHANGE is not offered (EINVAL).
    int rename(const std::string& from, const std::string& to, unsigned flags);
    int statfs(const std::string& path, struct statvfs& totals);
    int change_mode(const std::string& path, mode_t mode);
    int change_owner(const std::string& path, uid_t uid, gid_t gid);
    // The text the link `path` shows (see shown_link_text).
    int read_link(const std::string& path, std::string& shown);
    // A new link at `path` holding `target` as it is given.
    int make_link(const std::string& target, const std::string& path);

private:
    struct open_file {
        std::int32_t fd = 0;
        std::string path;
        bool writable = false;
        bool unsynced = false;  // written, created or truncated since the last sync
        std::uint64_t link_round = 0;  // the link it was opened on (see link_round_)
    };

    // -errno for the last operation of the manager.
    int failed() const;
    // The text the phone holds for the link `path`, from the cache or a readlink.
    int phone_link_text(const std::string& path, std::string& text);
    // 0 when the link works (after a reconnect, with what was remembered forgotten);
    // -EIO when it is down.
    int link_ready();
    // The open file of a handle on the link as it is now; nullptr with `error` set
    // (EBADF: no such handle, EIO: opened before the link was lost).
    open_file* usable(handle file, int& error);
    int open_phone_file(const std::string& path, std::int32_t phone_flags, mode_t mode, bool writable,
                        bool changes_file, handle& opened);
    open_file* find(handle file);
    // -errno for an open the phone refused; its limit on open files is told of.
    int refused_open(const std::string& path);
    int sync(open_file& file);
    // Refuses a change to a read-only mount.
    bool refuse_change() const { return config_.read_only; }

    efs_mgr& mgr_;
    settings config_;
    metadata_cache cache_;
    std::map<handle, open_file> files_;
    handle next_handle_ = 1;
    // Counts the reconnects: a file opened in an earlier round has no fd on the phone.
    std::uint64_t link_round_ = 0;
    // The phone refused an open for its own limit on open files, and was warned of.
    bool phone_files_exhausted_ = false;
};

}  // namespace lumo::mount
