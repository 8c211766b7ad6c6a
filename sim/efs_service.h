// The simulated phone's DIAG service: request payload in, reply out, on a host folder
// that stands for the phone's "/".
//
// Requests are untrusted: every field is read with bounds checks, a path must be
// zero-terminated inside the payload, and no request reaches outside the folder
// (".." components are refused with EINVAL; links are followed with the phone's
// meaning, from the folder's root).
// Reply layouts (offsets from the start of the non-HDLC reply frame, whose payload
// starts with the echo 4B 3E SUB16 at 4):
//   open: fd 8, error 12          close, unlink, mkdir, rmdir, closedir: error 8
//   read: fd 8, offset 12, count 16, error 20, data from 24
//   write: fd 8, offset 12, count written 16, error 20
//   stat, fstat: error 8, mode 12, size 16, nlink 20, atime 24, mtime 28, ctime 32
//   lstat: error 8, mode 12, atime 16, mtime 20, ctime 24 (no size, no link count)
//   readlink: error 8, the link's target as zero-terminated text from 12
//   symlink (target, then link path), chmod (16-bit mode, then path): error 8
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
// Each EFS sub-command has one handler (efs_handlers.h), working on the state the
// service keeps between requests (efs_state.h).
//
// Not thread-safe: one thread drives a service (the simulator's server thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/efs_state.h"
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
constexpr std::int32_t enosys = 38;
constexpr std::int32_t enotempty = 39;
constexpr std::int32_t eloop = 40;
}  // namespace efs_errno

// Sub-commands of subsystem 62.
namespace efs_cmd {
constexpr std::uint16_t hello = 0;
constexpr std::uint16_t query = 1;
constexpr std::uint16_t open = 2;
constexpr std::uint16_t close = 3;
constexpr std::uint16_t read = 4;
constexpr std::uint16_t write = 5;
constexpr std::uint16_t symlink = 6;
constexpr std::uint16_t readlink = 7;
constexpr std::uint16_t unlink = 8;
constexpr std::uint16_t mkdir = 9;
constexpr std::uint16_t rmdir = 10;
constexpr std::uint16_t opendir = 11;
constexpr std::uint16_t readdir = 12;
constexpr std::uint16_t closedir = 13;
constexpr std::uint16_t rename = 14;
constexpr std::uint16_t stat = 15;
constexpr std::uint16_t lstat = 16;
constexpr std::uint16_t fstat = 17;
constexpr std::uint16_t chmod = 18;
constexpr std::uint16_t statfs = 19;
constexpr std::uint16_t sync = 48;
}  // namespace efs_cmd

// The EFS sub-command of a request payload (4B 3E SUB16 ...), or nothing.
std::optional<std::uint16_t> efs_sub_command(std::span<const std::uint8_t> payload);

class efs_service {
public:
    static constexpr std::uint32_t max_read = 16384;  // longest data block of one read reply
    static constexpr std::size_t max_open_files = 64;
    static constexpr std::size_t max_open_dirs = 64;

    // `root`: an existing host folder.
    explicit efs_service(std::string root, fs_options options = {}) : state_(std::move(root), options) {}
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
    void set_quirks(const service_quirks& quirks) { state_.quirks = quirks; }

    const std::string& root() const { return state_.root; }
    std::size_t open_files() const { return state_.files.size(); }
    std::size_t open_dirs() const { return state_.dirs.size(); }
    // Closes every open file and directory handle (a new session of the phone).
    void close_all() { state_.close_all(); }

    // Bytes the folder's files use, rounded up to blocks.
    std::uint64_t used_bytes() { return state_.used_bytes(); }

private:
    efs_state state_;
};

}  // namespace lumo::sim
