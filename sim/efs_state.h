// What the simulated phone's file service keeps between requests: the host folder that
// stands for the phone's "/", the open files and directories, the sync sequence, the
// space in use and the ways it misbehaves. The sub-command handlers (efs_handlers.h)
// work on it; an efs_service owns one.
//
// Not thread-safe: one thread drives it (the simulator's server thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sim {

struct fs_options {
    std::uint32_t block_size = 512;
    std::uint32_t total_blocks = 65536;
    // Reported available blocks; unset: total minus the blocks the folder's files use.
    std::optional<std::uint32_t> avail_blocks;
    // Writes that would make the folder's files use more bytes fail with ENOSPC.
    // 0: block_size * total_blocks.
    std::uint64_t capacity_bytes = 0;
    // Blocks that are free but kept back from users: statfs reports them among the
    // free blocks, not the available ones (never more free blocks than in total).
    std::uint32_t reserved_blocks = 16;
};

// What a directory read tells of its entry besides the name and the type: the mode,
// size and times that a stat of the entry gives.
enum class readdir_details {
    filled,         // as a stat of the entry gives them (the default)
    zero,           // all zero, as phones that do not fill them send
    contradictory,  // filled, but the mode's file-type bits name the other kind: a file
                    // says directory, a directory says regular file
    mixed,          // entry by entry in turn, by sequence number: filled, zero, contradictory
};

// How a phone meets the requests of links and modes (lstat, readlink, symlink, chmod).
enum class link_request_support {
    served,   // carried out (the default)
    unknown,  // answered as unknown commands (the DIAG "bad command" reply), as older phones do
    invalid,  // refused with EINVAL
};

// Ways a misbehaving phone departs from the normal service. All off by default.
struct service_quirks {
    // Read replies carry at most this many bytes, however many are there.
    std::optional<std::uint32_t> read_limit;
    // Read replies always carry every byte asked for: zeros past the end of the file.
    bool endless_reads = false;
    // Writes store at most this many bytes and report that count (0: nothing, no error).
    std::optional<std::uint32_t> write_limit;
    // Reads asking for more than this many bytes, and writes carrying more, are refused
    // with EINVAL, as phones with small transfer buffers do.
    std::optional<std::uint32_t> refuse_above;
    // A directory read past the last entry names one more file ("endless-<sequence>").
    bool endless_directories = false;
    // Sync polls answered "not done" before the one that says done.
    std::uint32_t sync_polls_pending = 0;
    // A rename onto an existing entry is refused with EEXIST instead of replacing it.
    bool rename_keeps_existing = false;
    readdir_details directory_details = readdir_details::filled;
    link_request_support link_requests = link_request_support::served;
};

// A phone path resolved to the host: `error` 0 or the phone's error value.
struct resolved_path {
    std::int32_t error = 0;
    std::string host;
    bool is_root = false;
};

struct efs_state {
    struct dir_handle {
        std::string host_path;
        std::vector<std::string> names;  // sorted, without "." and ".."
    };

    // `root`: an existing host folder.
    efs_state(std::string root, fs_options options);
    ~efs_state();  // closes the host files still open
    efs_state(const efs_state&) = delete;
    efs_state& operator=(const efs_state&) = delete;

    // Phone path to host path. Refuses ".." in the request (EINVAL) and over-long names
    // and paths (ENAMETOOLONG). Links on the way are followed with the phone's meaning:
    // an absolute target is a phone path (from the root), a relative one is read from the
    // link's folder, ".." in a target stops at the root; more than 40 links is ELOOP. A
    // last component that is a link is followed only with `follow_last`. The host path
    // is always inside the root.
    resolved_path resolve(const std::string& phone_path, bool follow_last) const;

    // Bytes the folder's files use, rounded up to blocks (cached until invalidated).
    std::uint64_t used_bytes();
    // `size` rounded up to whole blocks.
    std::uint64_t in_blocks(std::uint64_t size) const;
    // Bytes the folder's files may use at the most.
    std::uint64_t capacity() const;

    // Closes every open file and directory handle (a new session of the phone).
    void close_all();

    fs_options options;
    service_quirks quirks;
    std::string root;
    std::string root_real;
    std::map<std::int32_t, int> files;  // phone fd -> host fd
    std::map<std::uint32_t, dir_handle> dirs;
    std::uint32_t next_dir = 1;
    std::optional<std::uint16_t> last_sync;  // number of the sync request right before
    std::uint32_t sync_token = 0;
    std::uint32_t sync_polls_answered = 0;  // polls of the current sync number so far
    std::optional<std::uint64_t> used_cache;
};

}  // namespace lumo::sim
