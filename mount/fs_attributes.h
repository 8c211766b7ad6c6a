// How the phone's answers read in a mounted folder: attributes, totals, open flags and
// errors in the terms of this system's file-system interface. Pure translations; the
// values come from the phone and are taken as untrusted (any bits, any sign).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "efs/efs_mgr.h"
#include "efs/efs_types.h"

namespace lumo::mount {

// Who owns every entry of the mount: the phone knows no owners, so its files belong to
// whoever mounted it.
struct owner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The file-type bits an entry shows: what the entry is by itself, as its listing or its
// lstat gave it (`kind`: a directory, a file or a link). A kind the folder cannot show
// as such (the phone's mode names a device, a pipe or a socket) reads as a regular
// file, never as a node the PC's kernel would open for itself.
mode_t file_type_of(std::int32_t phone_mode, efs_entry_type kind);

// The attributes of an entry (from a listing or efs_mgr::entry_at): the phone's
// permission bits and times; a size below 0 reads as 0, and the link count as 1 (the
// phone does not tell it). A link shows the permissions every link has (0777) and no
// size: that is the length of the text it shows, which with_link_size adds.
struct stat attributes_of(const efs_dir_entry& entry, owner who);
// A link's attributes with its size: the length of the text readlink gives for it.
struct stat with_link_size(struct stat link, std::size_t shown_text_length);
// True when a listed entry's details are its own and whole: its mode names its type.
// (A link the phone could not describe, or an entry whose stat failed, has mode 0.)
bool has_details(const efs_dir_entry& entry);

// The text the link at `link_path` shows in the folder, for the phone's `target`. The
// phone reads an absolute target as one of its own paths, and ".." never leads above
// its "/"; the PC's kernel would follow such a text out of the mounted folder, into
// the PC's own files. A relative text of some ".." and then plain names (a "/" may
// end it), whose ".." reach no higher than the phone's "/" from the link's directory,
// is shown as it is. Any other is shown as the relative path from the link's
// directory to where the phone would go, read name by name (an absolute
// "/nv/item_files" at "/efs/dir/l" shows as "../../nv/item_files"; a ".." after a
// name, which could follow a link anywhere, is read as undoing that name). Whatever
// the kernel follows then stays inside the folder. An empty text stays empty.
std::string shown_link_text(const std::string& link_path, const std::string& target);

// The totals of a statfs reply, as df reads them.
struct statvfs totals_of(const efs_statfs_info& info);

// The phone's open flags for the flags of an open or create call: the access mode,
// create, exclusive, truncate and append. Anything else has no meaning to the phone
// and is left out.
std::int32_t phone_open_flags(int flags);

// The errno (positive) that an operation that went as `how` says fails with: the
// phone's error as the same errno, EIO when no valid reply came (a lost link, a phone
// that garbles) and ENAMETOOLONG for a path that cannot go into a request.
int errno_of(const efs_mgr::outcome& how);

}  // namespace lumo::mount
