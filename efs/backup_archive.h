// A backup: the tree below a phone folder written into one tar archive (pax format),
// faithful to the phone: each entry's exact name bytes (relative to the folder), its
// type, permission bits, modification time, size and link text, folders included,
// behind a first member `.lumo-manifest.json` (backup_manifest.h).
//
// The tree is walked first (one listing per folder, walk_phone_tree), so that progress
// can show files and bytes of the whole. Each file is then read once, its SHA-256
// taken on the way, into a spool file beside the archive that no name points to; the
// archive is written from the spool once every file is read, the manifest first.
// Memory stays flat whatever the size. The archive is written under a temporary name
// in the destination's folder and renamed when complete: a failed or interrupted
// backup leaves no file that looks like one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/backup_manifest.h"
#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/phone_tree.h"
#include "efs/tree_filter.h"
#include "efs/tree_observer.h"

namespace lumo {

// How an archive is compressed, by the end of its name.
enum class archive_compression { none, gzip, zstd, bzip2, xz };
// The compression that `path` names (".tar", ".tar.gz"/".tgz", ".tar.zst", ".tar.bz2",
// ".tar.xz"); false for any other name.
bool archive_compression_of(const std::string& path, archive_compression& compression);

struct backup_options {
    tree_filter filter;
    bool verify = false;  // read each file a second time and compare before the rename
    module_identity module;
    std::int64_t now = 0;  // the time the manifest records (seconds, UTC); 0: the clock's
};

// A backup tells its observer the totals once the tree is walked, and each file's
// read (twice with verify).
using backup_observer = tree_observer;

// An entry the archive does not hold, and why.
struct backup_miss {
    std::string path;  // the phone path
    copy_result read;  // how its read went (failed at copy or open), or
    bool differed = false;  // the second read (verify) gave other bytes than the first
    std::string problem;    // for what the walk could not take in: its words
};

struct backup_result {
    std::uint64_t files = 0, bytes = 0, folders = 0, links = 0;  // what the archive holds
    std::vector<backup_miss> missed;  // named in the summary; each makes the exit status 1
    std::vector<tree_problem> problems;  // what the walk could not take in

    enum class stop {
        none,
        top,          // the named folder could not be listed (stop_outcome)
        phone_lost,   // the phone stopped answering, at stop_path
        interrupted,  // asked to stop, or a file's read cancelled
        cut_short,    // the phone listed more than a walk takes in
        archive,      // the archive could not be written: archive_error says why
    };
    stop stopped = stop::none;
    efs_mgr::outcome stop_outcome;
    std::string stop_path;
    std::string archive_error;
    explicit operator bool() const { return stopped == stop::none; }
};

backup_result write_backup(efs_mgr& mgr, const std::string& phone_dir, const std::string& archive_path,
                           const backup_options& options, backup_observer& observer);

}  // namespace lumo
