// How the phone's answers read in a mounted folder: attributes, totals, open flags and
// errors in the terms of this system's file-system interface. Pure translations; the
// values come from the phone and are taken as untrusted (any bits, any sign).
#pragma once

#include <cstdint>
#include <optional>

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

// The file-type bits an entry shows: a directory, a regular file or a symbolic link as
// the phone's mode says; where the mode says none of these, the kind a listing gave
// (`kind`), and a regular file when nothing is known. A listed link with no mode is of
// unknown type: 0.
mode_t file_type_of(std::int32_t phone_mode, std::optional<efs_entry_type> kind);

// The attributes of a stat reply. The permission bits are the phone's; a size below 0
// reads as 0; a link count the phone leaves at 0 or below reads as 1.
struct stat attributes_of(const efs_stat_info& info, owner who);

// The attributes of a listed entry whose details are known (has_details): the listing
// carries no link count, so it reads as 1.
struct stat attributes_of(const efs_dir_entry& entry, owner who);
bool has_details(const efs_dir_entry& entry);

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
