// A download's local file, written aside and put in place only once it is whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

// The PC's file is read or written this much at a time, many chunks per call.
constexpr std::size_t local_block_size = 64 * 1024;

// The local side of a download. The data goes to a temporary file first, so a copy
// that fails part-way never destroys the file that was there:
//
// - Normally the temporary file lies beside the destination, under a short hidden
//   name that fits the folder's name limit whatever the destination's name, and
//   commit() renames it over the destination. The existing file's permission bits
//   (and, where the system allows, its owner and group) carry over. Like any
//   replace-by-rename, this breaks a hard link to the old file.
// - A destination that is a symbolic link is followed: the link stays and its
//   target receives the data (a dangling link's target is created).
// - When no file can be made beside an existing destination (a writable file in a
//   read-only folder), or the destination is not a regular file (a device, a pipe),
//   the data is staged in the user's temporary folder ($TMPDIR, else /tmp) and
//   commit() copies it into the destination in place, after reserving the room for
//   all of it (or, where the file system cannot reserve, checking the free space):
//   a full disk fails the copy before the old file is touched.
//
// Chunks are gathered and written 64 KiB at a time: 16 write calls per MiB instead
// of one per 1 KiB chunk. Every failure leaves its errno in error().
class staged_file {
public:
    explicit staged_file(std::string destination);
    ~staged_file() { discard(); }
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;

    // The permission bits the destination gets, asked before create(): a new file gets
    // `bits` masked by the umask (as cp gives it its source's), an existing one keeps
    // its own; with `exact`, either gets `bits` as they are (set-id and sticky bits
    // too). Without a call, a new file gets 0666 masked by the umask.
    void set_mode(mode_t bits, bool exact);
    // A link at the destination is replaced by the download, not followed (asked before
    // create()): for copies whose destination names come from elsewhere, which must not
    // be led out of their folder by a link found there.
    void replace_links() { replace_links_ = true; }
    // Prepares the temporary file; false when the destination cannot be written.
    bool create();
    bool write(const std::uint8_t* data, std::size_t length);
    // Reads back what has been written so far, from `offset`: `got` may be less than
    // `length` at the end. For comparing a download before it is put in place.
    bool reread(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, std::size_t& got);
    // Puts the complete download in place of the destination.
    bool commit();
    // Drops the download; the destination stays as it was.
    void discard();

    // errno of the last failure.
    int error() const { return error_; }
    // The folder the last failure happened in when that was the staging folder (the
    // user's temporary folder, for a destination written in place), else "": the user
    // must be told which folder lacks room or rights.
    const std::string& failure_folder() const { return failure_folder_; }

private:
    bool fail(int error);
    bool flush();
    bool create_beside();
    bool stage_elsewhere();
    bool commit_by_rename();
    bool commit_in_place();

    std::string destination_;
    std::string target_;     // the destination with symbolic links followed
    std::string temporary_;  // the file beside the target; "" when staged elsewhere
    std::vector<std::uint8_t> pending_;
    int fd_ = -1;         // the temporary file
    int target_fd_ = -1;  // the destination, opened when it is written in place
    bool existed_ = false;  // the target was there before (its mode and owner follow)
    mode_t mode_ = 0;
    mode_t new_file_bits_ = 0666;
    bool exact_mode_ = false;
    bool replace_links_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool done_ = false;
    int error_ = 0;
    std::string staging_folder_;  // where the data is staged when not beside the target
    std::string failure_folder_;
};

}  // namespace lumo
