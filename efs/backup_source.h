// What a backup holds, read back for a comparison or a restore: a backup archive
// (backup_archive.h, or any tar archive) or a folder made by pull -a.
//
// An archive is outside input: a member whose name would lead out of the tree
// ("../x", "/etc/x", "a//b") is left out and named, links are taken as their text and
// never followed, and only files, folders and links are taken. A later member of the
// same name replaces an earlier one, as tar extracts them. Folders an archive implies
// but does not hold are added (their mode unknown), so that every entry's folder comes
// before it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "efs/backup_manifest.h"
#include "efs/tree_entry.h"
#include "efs/tree_filter.h"

namespace lumo {

struct backup_contents {
    bool from_archive = false;
    tree_entries entries;  // each folder before what it holds
    std::optional<backup_manifest> manifest;
    std::vector<std::string> unusable;  // member names left out, as they were in the archive
    std::vector<std::string> damaged;   // files whose bytes do not match the manifest's SHA-256
    std::map<std::string, std::size_t> member_of;  // archive: each file's member, counted from 0
};

// Whether the filter leaves `path` out, itself or by one of its folders.
bool filter_leaves_out(const tree_filter& filter, const std::string& path, bool is_directory);

// Reads what the backup at `path` holds (a folder, else an archive), leaving out what
// the filter excludes. Each file's SHA-256 comes from the manifest where it gives one
// of the file's size; otherwise, or with `hash_data`, the file's bytes are read and
// hashed (and, with a manifest, compared: a difference names the file as damaged).
// False with `error` set when the backup cannot be read at all.
bool read_backup(const std::string& path, const tree_filter& filter, bool hash_data, backup_contents& contents,
                 std::string& error);

// Hands the data of the files `wanted` (their paths), one after the other in the
// backup's order, to `take` as a PC file that holds it: a folder's own file, or an
// archive member extracted to a temporary file that is removed once `take` returns.
// `take` returns false to stop. False with `error` set when the backup cannot be read.
using backup_file_taker = std::function<bool(const tree_entry& entry, const std::string& local_file)>;
bool each_backup_file(const std::string& path, const backup_contents& contents, const std::set<std::string>& wanted,
                      const backup_file_taker& take, std::string& error);

}  // namespace lumo
