// Whole trees between the phone and the PC, for every front end: pull (phone to PC)
// and push (PC to phone).
//
// A tree copy walks what the user named and never leaves it: each entry is taken for
// what it is by itself (a phone entry by its listing, confirmed with lstat where a stat
// could have followed a link; a PC entry by lstat), folders are walked into, links are
// never followed.
//
// - Files go one by one through download_file / upload_file (staged, safe replace,
//   verify), each with its progress and cancel check from the observer. A file that
//   fails is reported and counted, and the copy goes on.
// - Links: without `archive` they are skipped, named and counted as skipped. With
//   `archive` they are made again as links holding the same text (never followed, also
//   where the text leads out of the tree). On the PC, a link that stands where the phone
//   has a file or a folder is replaced, never written through: the phone's names and
//   link texts cannot lead a copy outside the folder it goes to.
// - Modes: pull gives a new PC file the phone's permission bits masked by the umask, as
//   cp does; `archive` gives files and folders exactly the other side's bits both ways
//   (on the phone with a chmod after the data is in place) and PC files and folders the
//   phone's modification times. The phone cannot set times: push with `archive` says so
//   once.
// - What a phone cannot do (no readlink, symlink or chmod) is said once, and each entry
//   it concerns is named and counted as failed when `archive` asked for it.
// - The filter: an entry it excludes (by its path below the named folder) is left out
//   as if it were not there: not copied, not counted, not reported, and a folder left
//   out is not walked into.
//
// The copy stops early only when the phone stops answering, the observer asks it to
// stop (between files) or a file's copy is cancelled, or the named folder itself cannot
// be read or made: tree_result says which.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/tree_filter.h"

namespace lumo {

struct tree_options {
    bool archive = false;        // exact modes, links as links, PC times (-a)
    bool verify = false;         // each file compared after its copy, before it takes its place
    bool keep_existing = false;  // destinations that exist are kept (-n)
    bool in_place = false;       // push: write into existing phone files (no safe replace)
    bool preserve = false;       // push: a phone file gets the PC file's permission bits
    tree_filter filter;          // entries left out (--exclude, --include)
};

// Something a tree copy has to say about one entry besides its file copies.
struct tree_notice {
    enum class kind {
        link_skipped,        // a link, not copied without archive (skipped)
        name_skipped,        // a phone name that cannot be a PC file name (skipped)
        kind_skipped,        // a PC entry that is neither file, folder nor link (skipped)
        names_dropped,       // the phone listed `count` names no listing passes on
        too_deep,            // a folder deeper than a tree copy goes (skipped)
        exists_skipped,      // a link that exists at the destination was kept (skipped)
        link_made,           // a link was made (copied)
        no_link_targets,     // once: the phone does not tell link targets
        no_links_made,       // once: the phone cannot make links
        no_modes,            // once: the phone cannot set modes
        no_times,            // once: the phone cannot set times (push with archive)
        link_failed,         // a link was not kept (failed): outcome says why
        mode_failed,         // a mode was not set (failed): outcome says why
        time_failed,         // a PC time was not set: outcome's local_errno says why
        folder_failed,       // a folder could not be listed or made (failed): outcome says why
        in_the_way,          // a folder where a link goes, or the other way round (failed)
        entry_failed,        // an entry named by itself could not be looked at (failed): outcome says why
    };
    kind what = kind::link_skipped;
    std::string path;  // the phone path, or the PC path for PC-side problems
    efs_mgr::outcome outcome;
    std::uint64_t count = 0;  // names_dropped
};

// The text of a notice for the user: "skipping link /efs/x", "this phone does not tell
// link targets", ...; names are shown as they are (a front end escapes them itself
// when it needs to, see the text's `path`).
std::string describe(const tree_notice& notice, const std::string& shown_path);

class tree_copy_observer {
public:
    virtual ~tree_copy_observer() = default;
    // Before each file's copy: what follows its progress and may cancel it.
    virtual copy_observer file_starting(const std::string& source, const std::string& destination) = 0;
    // After each file's copy, also when it was skipped (result.skipped) or failed.
    virtual void file_done(const std::string& source, const std::string& destination, const copy_result& result) = 0;
    virtual void notice(const tree_notice& notice) = 0;
    // Asked between entries: true stops the copy there.
    virtual bool stop_requested() { return false; }
};

struct tree_result {
    std::uint64_t files = 0;    // files copied
    std::uint64_t bytes = 0;    // their bytes
    std::uint64_t links = 0;    // links made
    std::uint64_t skipped = 0;  // entries left alone: existing (-n), links without archive, unusable
    std::uint64_t failed = 0;   // entries that failed, each reported

    enum class stop {
        none,          // the whole tree was gone through
        top,           // the named folder could not be read or made: stop_outcome, stop_path
        phone_lost,    // the phone stopped answering (stop_outcome), at stop_path
        interrupted,   // the observer asked to stop, or a file's copy was cancelled, before or at stop_path
        cut_short,     // the phone listed more than a listing takes in, at stop_path
    };
    stop stopped = stop::none;
    efs_mgr::outcome stop_outcome;
    std::string stop_path;
    copy_result stop_copy;        // for a file whose copy stopped the tree: its result,
    std::string stop_local_path;  // and its PC path (stop_path is its phone path)
};

// The phone folder `phone_dir` into the PC folder `local_dir` (made as needed).
tree_result pull_tree(efs_mgr& mgr, const std::string& phone_dir, const std::string& local_dir,
                      const tree_options& options, tree_copy_observer& observer);

// The PC folder `local_dir` into the phone folder `phone_dir` (made as needed).
tree_result push_tree(efs_mgr& mgr, const std::string& local_dir, const std::string& phone_dir,
                      const tree_options& options, tree_copy_observer& observer);

// Entries picked one by one rather than a whole folder: the PC entries `local_paths`
// (files, folders and links, each named by its own path) into the phone folder
// `phone_dir` (made as needed), each under its own name and each taken as the walk
// takes an entry of a folder it goes through: a folder with its tree, a link as a link
// (with archive; skipped without), a file through upload_file. The filter sees each
// entry's path below its own folder ("x", "x/y").
tree_result push_entries(efs_mgr& mgr, const std::vector<std::string>& local_paths, const std::string& phone_dir,
                         const tree_options& options, tree_copy_observer& observer);

// The phone entries `phone_paths`, each looked at by itself (a link stays a link), into
// the PC folder `local_dir` (made as needed), as push_entries does the other way.
tree_result pull_entries(efs_mgr& mgr, const std::vector<std::string>& phone_paths, const std::string& local_dir,
                         const tree_options& options, tree_copy_observer& observer);

// What a copy of some entries (with no filter) will carry, for a progress over the
// whole copy: the files and their bytes, found without copying anything (a phone
// folder read once with walk_phone_tree, a PC folder walked without following links).
// What cannot be read counts as nothing: the copy itself says why it could not copy it.
struct tree_size {
    std::uint64_t files = 0, bytes = 0;
};
tree_size measure_local_entries(const std::vector<std::string>& local_paths);
tree_size measure_phone_entries(efs_mgr& mgr, const std::vector<std::string>& phone_paths,
                                const std::function<bool()>& stop_requested = {});

}  // namespace lumo
