// Whole directories: listing with the details of each entry, the depth-first walk and
// the recursive removal built on it.
#include <cstdio>
#include <cstring>

#include "efs/efs_mgr.h"
#include "efs/phone_path.h"

namespace lumo {
namespace {

constexpr std::uint32_t listing_reply_size = 512;
constexpr std::size_t joined_path_capacity = 256;

// The phone holds one open directory per level of a walk; deeper trees are not walked.
constexpr int walk_depth_limit = 64;

// Joins a directory and an entry name as "%s/%s" (no separator is dropped, so "/"
// and "efs" give "//efs"). False when the result does not fit the path buffer.
bool join_path(const char* directory, const std::string& name, char (&out)[joined_path_capacity]) {
    int n = std::snprintf(out, sizeof out, "%s/%s", directory, name.c_str());
    return n >= 0 && static_cast<std::size_t>(n) < sizeof out;
}

void take_details(efs_dir_entry& entry, const efs_stat_info& info) {
    entry.size = info.size;
    entry.mtime = info.mtime;
    entry.mode = info.mode;
    entry.atime = info.atime;
    entry.ctime = info.ctime;
}

}  // namespace

// What one walk has read so far, across all its levels.
struct efs_mgr::walk_state {
    std::size_t entries_read = 0;
    listing_report report;
};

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
        if (want_details && entry.type != entry_link) {
            char entry_path[joined_path_capacity];
            efs_stat_info info;
            if (trust_replies && carried)
                take_details(entry, *carried);
            else if (join_path(path, entry.name, entry_path) && stat_path(entry_path, info))
                take_details(entry, info);
            else
                ++last_listing_.unstatted;
        }
        entries.push_back(std::move(entry));
    }
    last_listing_.complete = result == -1;
    return close_directory(handle);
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
    int result = 0;
    std::size_t entries_here = 0;
    // Once the walk is cut short, in this directory or one below it, it reads no more.
    for (std::uint32_t sequence = 1;
         !walk.report.cut_short && (result = read_directory(handle, sequence, entry)) == 0; ++sequence) {
        if (++entries_here > max_directory_entries || ++walk.entries_read > max_walk_entries) {
            walk.report.cut_short = true;
            break;
        }
        if (!usable_entry_name(entry.name)) {
            ++walk.report.dropped;
            continue;
        }
        char full_path[joined_path_capacity];
        if (!join_path(path, entry.name, full_path)) continue;
        if (entry.type == entry_directory) {
            if (depth + 1 >= walk_depth_limit) continue;
            walk_level(full_path, records, depth + 1, walk);  // its contents come before it
        }
        records.push_back({entry.type, full_path});
    }
    if (result != -1) walk.report.complete = false;
    return close_directory(handle);
}

bool efs_mgr::remove_tree(const char* path) {
    std::vector<efs_walk_entry> records;
    walk_tree(path, records);  // whatever was gathered is removed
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
