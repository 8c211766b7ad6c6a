// The simulated phone's DIAG service: request payload in, reply out, on a host folder
// that stands for the phone's "/".
//
// Requests are untrusted: every field is read with bounds checks, a path must be
// zero-terminated inside the payload, and no request reaches outside the folder
// (".." components are refused with EINVAL, symlinks leading out with ENOENT).
// Reply layouts (offsets from the start of the non-HDLC reply frame, whose payload
// starts with the echo 4B 3E SUB16 at 4):
//   open: fd 8, error 12          close, unlink, mkdir, rmdir, closedir: error 8
//   read: fd 8, offset 12, count 16, error 20, data from 24
//   write: fd 8, offset 12, count written 16, error 20
//   stat, lstat, fstat: error 8, mode 12, size 16, nlink 20, atime 24, mtime 28, ctime 32
//   statfs: error 8, ten words from 12     opendir: handle 8, error 12
//   readdir: handle 8, sequence 12, error 16, entry type 20, mode 24, size 28,
//            atime 32, mtime 36, ctime 40, zero-terminated name from 44 (empty at the end)
//   sync: new sequence number: error 8, sequence 12 (16-bit), token 14;
//         repeated one: sequence 8 (16-bit), status 10 (1 = done), error 11
//   hello: ten words from 8 (windows, packet sizes, versions, features)
//   query: max name 8, max path 12, max link depth 16, max file size 20,
//          max directory entries 24, max mounts 28
// The start-up commands of the handshake and any other DIAG command are answered too
// (unknown commands with the DIAG "bad command" reply 0x13 followed by the request).
//
// Not thread-safe: one thread drives a service (the simulator's server thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/frame_parser.h"

namespace lumo::sim {

// Error values as on a POSIX (Linux) system.
namespace efs_errno {
constexpr std::int32_t enoent = 2;
constexpr std::int32_t eio = 5;
constexpr std::int32_t ebadf = 9;
constexpr std::int32_t eacces = 13;
constexpr std::int32_t ebusy = 16;
constexpr std::int32_t eexist = 17;
constexpr std::int32_t enotdir = 20;
constexpr std::int32_t eisdir = 21;
constexpr std::int32_t einval = 22;
constexpr std::int32_t emfile = 24;
constexpr std::int32_t enospc = 28;
constexpr std::int32_t enametoolong = 36;
constexpr std::int32_t enotempty = 39;
}  // namespace efs_errno

// Sub-commands of subsystem 62.
namespace efs_cmd {
constexpr std::uint16_t hello = 0;
constexpr std::uint16_t query = 1;
constexpr std::uint16_t open = 2;
constexpr std::uint16_t close = 3;
constexpr std::uint16_t read = 4;
constexpr std::uint16_t write = 5;
constexpr std::uint16_t unlink = 8;
constexpr std::uint16_t mkdir = 9;
constexpr std::uint16_t rmdir = 10;
constexpr std::uint16_t opendir = 11;
constexpr std::uint16_t readdir = 12;
constexpr std::uint16_t closedir = 13;
constexpr std::uint16_t stat = 15;
constexpr std::uint16_t lstat = 16;
constexpr std::uint16_t fstat = 17;
constexpr std::uint16_t statfs = 19;
constexpr std::uint16_t sync = 48;
}  // namespace efs_cmd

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

// Ways a misbehaving phone departs from the normal service. All off by default.
struct service_quirks {
    // Read replies carry at most this many bytes, however many are there.
    std::optional<std::uint32_t> read_limit;
    // Read replies always carry every byte asked for: zeros past the end of the file.
    bool endless_reads = false;
    // Writes store at most this many bytes and report that count (0: nothing, no error).
    std::optional<std::uint32_t> write_limit;
    // A directory read past the last entry names one more file ("endless-<sequence>").
    bool endless_directories = false;
    // Sync polls answered "not done" before the one that says done.
    std::uint32_t sync_polls_pending = 0;
};

// The EFS sub-command of a request payload (4B 3E SUB16 ...), or nothing.
std::optional<std::uint16_t> efs_sub_command(std::span<const std::uint8_t> payload);

class efs_service {
public:
    static constexpr std::uint32_t max_read = 16384;  // longest data block of one read reply
    static constexpr std::size_t max_open_files = 64;
    static constexpr std::size_t max_open_dirs = 64;

    // `root`: an existing host folder.
    explicit efs_service(std::string root, fs_options options = {});
    ~efs_service();
    efs_service(const efs_service&) = delete;
    efs_service& operator=(const efs_service&) = delete;

    // Reply payload to a DIAG request payload. With `forced_error`, an EFS request that
    // has an error field is not carried out and gets that error instead.
    bytes handle_payload(std::span<const std::uint8_t> payload,
                         std::optional<std::int32_t> forced_error = std::nullopt);

    // The same, framed as a non-HDLC reply frame.
    bytes handle(std::span<const std::uint8_t> payload,
                 std::optional<std::int32_t> forced_error = std::nullopt) {
        return nonhdlc_frame(handle_payload(payload, forced_error));
    }

    // Takes effect from the next request on.
    void set_quirks(const service_quirks& quirks) { quirks_ = quirks; }

    const std::string& root() const { return root_; }
    std::size_t open_files() const { return files_.size(); }
    std::size_t open_dirs() const { return dirs_.size(); }
    // Closes every open file and directory handle (a new session of the phone).
    void close_all();

    // Bytes the folder's files use, rounded up to blocks.
    std::uint64_t used_bytes();

private:
    struct dir_handle {
        std::string host_path;
        std::vector<std::string> names;  // sorted, without "." and ".."
    };

    // Phone path to host path. `follow_last`: a symlink as last component must stay
    // inside the root. Returns 0 or an error value.
    std::int32_t resolve(const std::string& phone_path, bool follow_last, std::string& host,
                         bool& is_root) const;

    bytes do_efs(std::uint16_t sub, std::span<const std::uint8_t> args,
                 std::optional<std::int32_t> forced_error);

    fs_options options_;
    std::string root_;
    std::string root_real_;
    std::map<std::int32_t, int> files_;  // phone fd -> host fd
    std::map<std::uint32_t, dir_handle> dirs_;
    std::uint32_t next_dir_ = 1;
    std::optional<std::uint16_t> last_sync_;
    std::uint32_t sync_token_ = 0;
    std::uint32_t sync_polls_answered_ = 0;  // polls of the current sync number so far
    service_quirks quirks_;
    std::optional<std::uint64_t> used_cache_;
};

}  // namespace lumo::sim
