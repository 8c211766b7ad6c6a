// efs_mgr: every operation on the phone's file system.
//
// One process-wide object, used only from the worker thread: requests go out one at
// a time through the shared transmit and receive buffers, so no locking is needed.
// Operations return booleans and never show or throw anything; the phone's own error
// value of the last decoded reply stays in `last_error`, and `last_failure()` says
// whether the last operation failed for want of a valid reply or because the phone
// refused (front ends use it to word their messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "efs/efs_types.h"

namespace lumo {

class message_window;

constexpr std::size_t efs_buffer_size = 4096;
constexpr std::uint16_t efs_chunk_size = 1024;

class efs_mgr {
public:
    static efs_mgr* instance();
    virtual ~efs_mgr() = default;

    // The phone's error value of the most recent reply that carried one; 0 is success.
    std::int32_t last_error = 0;

    enum class failure {
        none,         // the last operation succeeded
        no_reply,     // nothing, or something that is not a reply frame, came back
        bad_reply,    // a reply frame that cannot be decoded (too short, inconsistent)
        phone_error,  // the phone refused: see last_error
        local_error,  // a local file could not be opened, read or written
        invalid_request,  // the request could not be formed (path or data too long)
    };
    failure last_failure() const { return last_failure_; }
    // The system's reason (an errno value) for the last local_error: why the PC's file
    // could not be created, opened, read or written. Meaningful only while
    // last_failure() is local_error.
    int last_local_errno() const { return last_local_errno_; }

    // Start-up exchange that switches the DM port to non-HDLC framing.
    bool handshake();

    // Single operations: one request, one reply.
    bool open_file(const char* path, std::int32_t flags, std::int32_t mode, std::int32_t& fd);
    bool close_file(std::int32_t fd);
    bool stat_path(const char* path, efs_stat_info& info);
    bool statfs_path(const char* path, efs_statfs_info& info);
    bool fstat_file(std::int32_t fd, std::int32_t& size);
    // Reads up to 1024 bytes at `offset` into `buffer` (at least 1024 bytes long).
    bool read_chunk(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count);
    bool write_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length, std::uint32_t offset,
                     std::uint16_t& written);
    bool unlink_file(const char* path);
    bool make_directory(const char* path);
    bool remove_directory(const char* path);
    bool open_directory(const char* path, std::uint32_t& handle);
    // 0: an entry was read; -1: end of the directory; -2: bad reply.
    int read_directory(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry);
    bool close_directory(std::uint32_t handle);
    // Asks the phone to commit its file system and polls until it has.
    bool sync_file(const char* path);

    // Whole-file transfers in 1024-byte chunks; progress goes to `window` as
    // WM_EFS_PROGRESS_STEP (bytes so far). The phone file's fd stays open.
    bool copy_to_pc(std::int32_t fd, const char* local_path, message_window* window);
    bool copy_to_phone(const char* local_path, std::int32_t fd, message_window* window);

    // Whole directories.
    bool list_directory(const char* path, std::vector<efs_dir_entry>& entries);
    // How the last list_directory went beyond its result: a bad reply ends a listing
    // early without failing it, and an entry whose stat failed is listed with zeros.
    struct listing_report {
        bool complete = true;       // the directory was read to its end
        std::size_t unstatted = 0;  // files and directories listed without their details
    };
    const listing_report& last_listing() const { return last_listing_; }
    bool walk_tree(const char* path, std::vector<efs_walk_entry>& records);
    bool remove_tree(const char* path);

protected:
    efs_mgr() = default;

private:
    class exchange;
    int read_directory_entry(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry,
                             std::uint32_t reply_size);
    bool walk_level(const char* path, std::vector<efs_walk_entry>& records, int depth);
    // Records a failure of the PC's file with its errno; returns false for the caller.
    bool local_failure(int error_number);

    failure last_failure_ = failure::none;
    int last_local_errno_ = 0;
    listing_report last_listing_;
};

}  // namespace lumo
