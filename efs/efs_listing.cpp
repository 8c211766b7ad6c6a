// Whole directories: listing with the details of each entry, the depth-first walk and
// the recursive removal built on it, and the look at one entry by its path.
//
// What an entry is, is always its own kind, never its target's: a directory read's
// type, confirmed by details that belong to the entry itself (those the read carries,
// or an lstat) wherever a stat could have followed a link. A walk only ever descends
// into what is a directory by itself.
#include <cstring>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/phone_path.h"

namespace lumo {
namespace {

constexpr std::uint32_t listing_reply_size = 512;

// Joins a directory and an entry name as "%s/%s" (no separator is dropped, so "/"
// and "efs" give "//efs").
std::string join_path(const char* directory, const std::string& name) {
    std::string out(directory);
    out += '/';
    out += name;
    return out;
}

void take_details(efs_dir_entry& entry, const efs_stat_info& info) {
    entry.size = info.size;
    entry.mtime = info.mtime;
    entry.mode = info.mode;
    entry.atime = info.atime;
    entry.ctime = info.ctime;
}

void take_own_details(efs_dir_entry& entry, const efs_lstat_info& info) {
    entry.type = efs_entry_type_of_mode(info.mode);
    entry.size = 0;  // an lstat tells no size
    entry.mtime = info.mtime;
    entry.mode = info.mode;
    entry.atime = info.atime;
    entry.ctime = info.ctime;
}

bool type_matches(efs_entry_type type, std::int32_t mode) { return efs_entry_type_of_mode(mode) == type; }

}  // namespace

// What one walk has read so far, across all its levels.
struct efs_mgr::walk_state {
    std::size_t entries_read = 0;
    listing_report report;
};

bool efs_mgr::fits_request(const std::string& path) const { return path.size() <= max_path_length; }

bool efs_mgr::own_details(const char* path, efs_dir_entry& entry) {
    efs_lstat_info own;
    if (!lstat_path(path, own)) return false;
    take_own_details(entry, own);
    return true;
}

bool efs_mgr::list_directory(const char* path, std::vector<efs_dir_entry>& entries, listing_fields fields) {
    last_listing_ = listing_report{};
    std::uint32_t handle = 0;
    if (!open_directory(path, handle)) return false;
    entries.clear();

    const bool want_details = fields == listing_fields::details;
    const bool trust_replies = listing_source_ == listing_source::reply_details;
    efs_walk_entry read;
    std::optional<efs_stat_info> carried;  // the read's own details, when plausible
    int result = 0;
    std::size_t entries_read = 0;
    for (std::uint32_t sequence = 1;
         (result = read_directory_entry(handle, sequence, read, carried, listing_reply_size)) == 0; ++sequence) {
        if (++entries_read > max_directory_entries) {
            last_listing_.cut_short = true;
            break;
        }
        if (!usable_entry_name(read.name)) {
            ++last_listing_.dropped;
            continue;
        }
        efs_dir_entry entry;
        entry.type = read.type;
        entry.name = read.name;
        if (want_details) {
            const std::string entry_path = join_path(path, entry.name);
            efs_stat_info info;
            if (trust_replies && carried) {
                take_details(entry, *carried);
                if (entry.type == entry_link) entry.size = 0;
            } else if (!fits_request(entry_path)) {
                ++last_listing_.unstatted;
            } else if (entry.type == entry_link) {
                // A link's own details, where the phone can tell them; a stat would
                // describe its target.
                if (!own_details(entry_path.c_str(), entry) && last_failure_ != failure::unsupported)
                    ++last_listing_.unstatted;
            } else if (stat_path(entry_path.c_str(), info)) {
                // The read called it a file or a directory, so the stat is its own: unless
                // the two disagree, which a link the read did not call one would do.
                if (type_matches(entry.type, info.mode) || !own_details(entry_path.c_str(), entry))
                    take_details(entry, info);
            } else {
                ++last_listing_.unstatted;
            }
        }
        entries.push_back(std::move(entry));
    }
    last_listing_.complete = result == -1;
    return close_directory(handle);
}

bool efs_mgr::entry_at(const char* path, efs_dir_entry& entry, bool want_size) {
    const std::string whole = path ? path : "";
    efs_dir_entry found;
    found.name = last_component(whole);
    const bool root = found.name.empty();

    if (root) {
        found.type = entry_directory;
    } else if (!own_details(path, found)) {
        if (last_failure_ != failure::unsupported) return false;
        // No lstat on this phone: the directory that holds the entry tells its type.
        std::vector<efs_dir_entry> siblings;
        const std::string folder = parent_dir_of(whole.substr(0, whole.find_last_not_of('/') + 1));
        if (!list_directory(folder.c_str(), siblings, listing_fields::names_only)) return false;
        bool listed = false;
        for (const efs_dir_entry& sibling : siblings) {
            if (sibling.name != found.name) continue;
            found.type = sibling.type;
            listed = true;
            break;
        }
        if (!listed) {
            // Not there, as a refused lstat would have said.
            last_error = efs_enoent;
            last_failure_ = last_listing_.complete ? failure::phone_error : failure::bad_reply;
            return false;
        }
        if (found.type == entry_link) {
            last_failure_ = failure::none;
            entry = found;
            return true;
        }
    }
    // Files and directories: the size and the rest from a stat, which follows nothing
    // here. A link keeps what its lstat said.
    if (found.type != entry_link && (want_size || found.mode == 0)) {
        efs_stat_info info;
        if (!stat_path(path, info)) return false;
        if (!type_matches(found.type, info.mode) && !root) {
            // It changed between the two requests: what it is now is unknown.
            last_failure_ = failure::bad_reply;
            return false;
        }
        found.type = efs_entry_type_of_mode(info.mode);
        take_details(found, info);
    }
    last_failure_ = failure::none;
    entry = found;
    return true;
}

bool efs_mgr::walk_tree(const char* path, std::vector<efs_walk_entry>& records) {
    walk_state walk;
    bool closed = walk_level(path, records, 0, walk);
    last_listing_ = walk.report;
    return closed;
}

bool efs_mgr::walk_level(const char* path, std::vector<efs_walk_entry>& records, int depth, walk_state& walk) {
    std::uint32_t handle = 0;
    if (!open_directory(path, handle)) return false;

    efs_walk_entry entry;
    std::optional<efs_stat_info> carried;
    int result = 0;
    std::size_t entries_here = 0;
    // Once the walk is cut short, in this directory or one below it, it reads no more.
    for (std::uint32_t sequence = 1; !walk.report.cut_short &&
                                     (result = read_directory_entry(handle, sequence, entry, carried,
                                                                    listing_reply_size)) == 0;
         ++sequence) {
        if (++entries_here > max_directory_entries || ++walk.entries_read > max_walk_entries) {
            walk.report.cut_short = true;
            break;
        }
        if (!usable_entry_name(entry.name)) {
            ++walk.report.dropped;
            continue;
        }
        std::string full_path = join_path(path, entry.name);
        if (!fits_request(full_path)) {
            // Nothing below it can be asked for: the walk is not the whole tree.
            if (walk.report.too_long.empty()) walk.report.too_long = full_path;
            walk.report.complete = false;
            continue;
        }
        bool descend = entry.type == entry_directory;
        if (descend && !carried) {
            // Only a directory by itself is walked into: a link the read called a
            // directory is a link. Without lstat, the read's type decides.
            efs_dir_entry own;
            if (own_details(full_path.c_str(), own)) {
                entry.type = own.type;
                descend = own.type == entry_directory;
            } else if (last_failure_ != failure::unsupported) {
                descend = false;  // kept as a directory, but what it is was not learnt
                walk.report.complete = false;
            }
        }
        if (descend) {
            if (depth + 1 >= walk_depth_limit) {
                if (walk.report.too_deep.empty()) walk.report.too_deep = full_path;
                walk.report.complete = false;
            } else {
                walk_level(full_path.c_str(), records, depth + 1, walk);  // its contents come before it
            }
        }
        records.push_back({entry.type, std::move(full_path)});
    }
    if (result != -1) walk.report.complete = false;
    return close_directory(handle);
}

bool efs_mgr::remove_tree(const char* path) {
    std::vector<efs_walk_entry> records;
    walk_tree(path, records);  // whatever was gathered is removed
    if (!last_listing_.too_long.empty() || !last_listing_.too_deep.empty()) {
        // Part of the tree lies beyond what a request can name, or deeper than a walk
        // goes: it could not be removed, so nothing is.
        last_failure_ = failure::invalid_request;
        return false;
    }
    for (const efs_walk_entry& record : records) {
        if (record.type == entry_directory)
            remove_directory(record.name.c_str());
        else
            unlink_file(record.name.c_str());
    }
    // Done when the directory itself is gone; what refused to go below it keeps it.
    return remove_directory(path);
}

}  // namespace lumo
