// Values the EFS2 operations hand to their callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

// The transmit and receive buffers, and the 1 KiB chunk of a plain copy.
constexpr std::size_t efs_buffer_size = 4096;
constexpr std::uint16_t efs_chunk_size = 1024;
// The most a read asks for in one request, and the receive buffer that holds its
// reply: the data behind the 24 bytes of the reply's fields, then the closing flag.
constexpr std::uint16_t efs_max_read_chunk = 8192;
constexpr std::size_t efs_read_reply_overhead = 24 + 1;
constexpr std::size_t efs_rx_buffer_size = efs_max_read_chunk + efs_read_reply_overhead;
// The most data one write carries: what the transmit buffer holds beside the write
// request's header (frame header, command echo, fd and offset) and closing flag.
constexpr std::size_t efs_write_request_overhead = 4 + 4 + 8 + 1;
constexpr std::uint16_t efs_max_write_chunk = efs_buffer_size - efs_write_request_overhead;

// Open flags as the phone takes them, the values of a POSIX (Linux) system whatever
// the PC's own are: read only, for a copy to the PC; write only, create and truncate
// (0x241, 577), for a copy to the phone.
constexpr std::int32_t efs_open_read_only = 0;
constexpr std::int32_t efs_open_write_only = 01;
constexpr std::int32_t efs_open_read_write = 02;
constexpr std::int32_t efs_open_create = 0100;
constexpr std::int32_t efs_open_exclusive = 0200;
constexpr std::int32_t efs_open_truncate = 01000;
constexpr std::int32_t efs_open_append = 02000;
constexpr std::int32_t efs_open_write_create_truncate = efs_open_write_only | efs_open_create | efs_open_truncate;
static_assert(efs_open_write_create_truncate == 0x241);
// Write only, create, and fail when the name is taken (0xC1): a temporary file of an
// upload never lands on an existing file.
constexpr std::int32_t efs_open_write_create_exclusive = efs_open_write_only | efs_open_create | efs_open_exclusive;
static_assert(efs_open_write_create_exclusive == 0xC1);
// Permission bits of a file a copy creates on the phone: read and write for all
// (0666, 438).
constexpr std::int32_t efs_new_file_mode = 0666;
// The type bits of a phone's mode, and the types this system tells apart. The phone's
// values are those of a POSIX (Linux) system, whatever the PC's own are.
constexpr std::int32_t efs_mode_type_mask = 0170000;
constexpr std::int32_t efs_mode_directory = 0040000;
constexpr std::int32_t efs_mode_regular = 0100000;
constexpr std::int32_t efs_mode_link = 0120000;
// The permission bits of a mode (with set-id and sticky bits).
constexpr std::int32_t efs_mode_permissions = 07777;

constexpr bool efs_is_directory(std::int32_t mode) { return (mode & efs_mode_type_mask) == efs_mode_directory; }
constexpr bool efs_is_regular(std::int32_t mode) { return (mode & efs_mode_type_mask) == efs_mode_regular; }
constexpr bool efs_is_link(std::int32_t mode) { return (mode & efs_mode_type_mask) == efs_mode_link; }

// The six values of a stat reply, as the phone reports them (times in seconds).
struct efs_stat_info {
    std::int32_t mode = 0;
    std::int32_t size = 0;
    std::int32_t nlink = 0;
    std::int32_t atime = 0;
    std::int32_t mtime = 0;
    std::int32_t ctime = 0;
};

// The four values of an lstat reply: the entry's own mode and times (a link's, not its
// target's). An lstat reply carries no size.
struct efs_lstat_info {
    std::int32_t mode = 0;
    std::int32_t atime = 0;
    std::int32_t mtime = 0;
    std::int32_t ctime = 0;
};

// The ten 32-bit words of a file-system totals reply. Free bytes are
// block_size * avail_blocks.
struct efs_statfs_info {
    std::uint32_t fs_id = 0;
    std::uint32_t fs_type[2] = {0, 0};
    std::uint32_t block_size = 0;
    std::uint32_t total_blocks = 0;
    std::uint32_t avail_blocks = 0;
    std::uint32_t free_blocks = 0;
    std::uint32_t max_file_size = 0;
    std::uint32_t nfiles = 0;
    std::uint32_t max_nfiles = 0;
};

enum efs_entry_type : std::int32_t {
    entry_file = 0,
    entry_directory = 1,
    entry_link = 2,  // any other kind the phone reports
};

// The entry type a mode's type bits give: a link, and any kind that is neither file
// nor directory, is entry_link, as a directory read reports it.
constexpr efs_entry_type efs_entry_type_of_mode(std::int32_t mode) {
    return efs_is_regular(mode) ? entry_file : efs_is_directory(mode) ? entry_directory : entry_link;
}

// One entry as read from a directory: its own name, or (after walk_tree) its full path.
struct efs_walk_entry {
    efs_entry_type type = entry_file;
    std::string name;
};

// One entry of a listed directory, with its details: for files and directories those
// of a stat of its path, for links those of an lstat (no size); all 0 where they could
// not be had, and in a listing of names only.
struct efs_dir_entry {
    efs_entry_type type = entry_file;
    std::string name;
    std::int32_t size = 0;
    std::int32_t mtime = 0;
    std::int32_t mode = 0;
    std::int32_t atime = 0;
    std::int32_t ctime = 0;

    friend bool operator==(const efs_dir_entry&, const efs_dir_entry&) = default;
};

// Whether a listing could not give this entry's details. Files and directories are
// statted, and a stat that failed leaves every value 0, which a real stat never gives
// them: their mode carries their type. Front ends show such details as unknown.
inline bool efs_details_unknown(const efs_dir_entry& e) {
    return e.type != entry_link && e.mode == 0 && e.size == 0 && e.mtime == 0 && e.atime == 0 && e.ctime == 0;
}

}  // namespace lumo
