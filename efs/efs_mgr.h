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
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "efs/efs_request.h"
#include "efs/efs_types.h"

namespace lumo {

class message_window;


// Asked between the chunks of a copy: true stops it.
using cancel_check = std::function<bool()>;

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
        cancelled,    // the caller's cancel check stopped a copy
        unsupported,  // the phone does not know the request (see phone_lacks)
    };
    failure last_failure() const { return last_failure_; }
    // The system's reason (an errno value) for the last local_error: why the PC's file
    // could not be created, opened, read or written. Meaningful only while
    // last_failure() is local_error.
    int last_local_errno() const { return last_local_errno_; }

    // How the last operation went, in one value to keep: last_failure(), last_error
    // and last_local_errno() as they stand now.
    struct outcome {
        outcome() = default;
        outcome(failure why_, std::int32_t error_ = 0, int local_errno_ = 0, std::string detail_ = {})
            : why(why_), error(error_), local_errno(local_errno_), detail(std::move(detail_)) {}
        failure why = failure::none;
        std::int32_t error = 0;  // the phone's error value, for phone_error
        int local_errno = 0;     // the system's reason, for local_error
        // For bad_reply, what was wrong with a reply that did come, when more is known
        // than that it could not be read ("the phone took none of the 1024 bytes at
        // offset 0"). For local_error, the way the file was written when that is where
        // it failed ("by way of the staging folder /tmp"). Empty otherwise.
        std::string detail;
        // Whether the phone refused with the error value `value`.
        bool refused(std::int32_t value) const { return why == failure::phone_error && error == value; }
        // Whether no usable reply came: the phone is gone, or nothing it sends can be read.
        bool phone_gone() const { return why == failure::no_reply || why == failure::bad_reply; }
    };
    // Whether the last operation failed because the phone refused with `value`.
    bool refused(std::int32_t value) const { return last_failure_ == failure::phone_error && last_error == value; }
    outcome last_outcome() const {
        return {last_failure_, last_error, last_failure_ == failure::local_error ? last_local_errno_ : 0,
                last_failure_ == failure::bad_reply ? last_detail_ : std::string()};
    }

    // Start-up exchange that switches the DM port to non-HDLC framing.
    bool handshake();

    // Single operations: one request, one reply.
    bool open_file(const char* path, std::int32_t flags, std::int32_t mode, std::int32_t& fd);
    bool close_file(std::int32_t fd);
    bool stat_path(const char* path, efs_stat_info& info);
    bool statfs_path(const char* path, efs_statfs_info& info);
    bool fstat_file(std::int32_t fd, std::int32_t& size);
    // The same, and the open file's mode.
    bool fstat_file(std::int32_t fd, std::int32_t& size, std::int32_t& mode);
    // Reads up to `ask` bytes (at most efs_max_read_chunk) at `offset` into `buffer`
    // (at least `ask` bytes long).
    bool read_chunk(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count,
                    std::uint16_t ask = efs_chunk_size);
    bool write_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length, std::uint32_t offset,
                     std::uint16_t& written);
    bool unlink_file(const char* path);
    bool make_directory(const char* path);
    bool remove_directory(const char* path);
    // Gives the entry `old_path` the name `new_path`, as the phone's rename does (which
    // may or may not replace an existing `new_path`).
    bool rename_path(const char* old_path, const char* new_path);

    // Links and modes. Older phones do not know these requests: one that answers with
    // the DIAG "bad command" (or bad parameters, bad length) reply, or refuses with
    // EINVAL or ENOSYS, fails with failure::unsupported, and the session remembers it:
    // the request is not sent again until the next handshake (phone_lacks).
    //
    // lstat_path: the entry's own mode and times, a link's and not its target's.
    bool lstat_path(const char* path, efs_lstat_info& info);
    // The text the link `path` holds, as it was made.
    bool read_link(const char* path, std::string& target);
    // A new link at `link_path` holding the text `target`.
    bool make_link(const char* target, const char* link_path);
    // Sets the permission bits of what `path` names (a link is followed).
    bool change_mode(const char* path, std::int32_t mode);
    bool phone_lacks(efs_subcommand request) const;
    // Forgets what the last phone lacked and the chunk sizes it took: a new session,
    // perhaps with another phone. The handshake starts one.
    void start_session() {
        lacking_.clear();
        read_size_ = {};
        write_size_ = {};
        short_read_ = {};
    }

    // How many bytes one read or write request carries. Unless a size is forced, a
    // session asks for efs_max_read_chunk per read and sends efs_max_write_chunk per
    // write, and learns from the phone's first answers: a phone that gives or takes
    // less when more was there is then asked for what it gave, in whole KiB (at
    // least efs_chunk_size); where the file's size is not known, a short first
    // answer may be the file's end, and the read where it ended, which tells, asks
    // for that size already. A phone that refuses a large count (an error value or
    // a DIAG error response) is asked for efs_chunk_size from then on, starting with
    // the chunk it refused. Each size learnt is recorded once in the trace log.
    // set_forced_chunk(n) makes every read ask for n bytes and every write send up
    // to n (at most efs_max_write_chunk), with nothing learnt: efs_chunk_size is the
    // fixed 1 KiB of old. 0 lifts it. Sizes outside 1..efs_max_read_chunk are
    // refused (false).
    bool set_forced_chunk(std::uint32_t bytes);
    std::uint16_t forced_chunk() const { return forced_chunk_; }
    // The sizes the session asks for now.
    std::uint16_t read_request_size() const;
    std::uint16_t write_request_size() const;
    bool open_directory(const char* path, std::uint32_t& handle);
    // 0: an entry was read; -1: end of the directory; -2: bad reply.
    int read_directory(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry);
    bool close_directory(std::uint32_t handle);
    // Asks the phone to commit its file system and polls until it has.
    // Asks the phone to commit the file to flash and polls until it says it is done.
    // A phone that keeps answering "not done" for five seconds leaves the sync
    // unconfirmed (last_sync_confirmed() false) but successful: the data is written.
    bool sync_file(const char* path);
    bool last_sync_confirmed() const { return last_sync_confirmed_; }

    // Whole-file transfers in chunks of the session's sizes (see set_forced_chunk); progress goes to `window` as
    // WM_EFS_PROGRESS_STEP (bytes so far). The phone file's fd stays open. Before
    // each chunk a copy asks `cancelled` (when given); once it says so, the copy
    // stops and fails with failure::cancelled. last_copied_bytes() then tells how
    // many bytes reached their destination (for a download: the local file that a
    // failed copy does not put in place).
    //
    // copy_to_pc reads until the size the phone gave for the open file (its fstat) is
    // reached: a short chunk before it is followed by a read at the advanced offset, and
    // the phone's data ending before it, or running more than download_growth_margin
    // past it, fails the copy. Without a size, a short chunk ends the copy, and one of
    // more than unknown_size_limit bytes fails. A failed copy leaves the local file as
    // it was.
    static constexpr std::uint32_t download_growth_margin = 1u << 20;
    static constexpr std::uint32_t unknown_size_limit = 64u << 20;
    bool copy_to_pc(std::int32_t fd, const char* local_path, message_window* window,
                    std::optional<std::int32_t> phone_size = std::nullopt, const cancel_check& cancelled = {});
    // The reading part of copy_to_pc, with the same rules, for any receiver of the
    // data: `sink` gets each non-empty chunk in order and returns 0 to go on, or the
    // errno of a local failure that ends the read (failure::local_error). Progress
    // and cancelling as for copy_to_pc; last_copied_bytes() tells how many bytes the
    // sink took.
    using chunk_sink = std::function<int(const std::uint8_t* data, std::size_t length)>;
    bool read_file(std::int32_t fd, const chunk_sink& sink, message_window* window,
                   std::optional<std::int32_t> phone_size = std::nullopt, const cancel_check& cancelled = {});
    // Each chunk is written whole: what the phone did not take is sent again at the
    // advanced offset; a write that takes nothing fails the copy.
    bool copy_to_phone(const char* local_path, std::int32_t fd, message_window* window,
                       const cancel_check& cancelled = {});
    std::uint64_t last_copied_bytes() const { return last_copied_bytes_; }

    // Parts of an open file at an offset, for callers that work on a file as it is
    // used rather than copying it whole; chunks as large as the copies'.
    //
    // read_at fills `buffer` with up to `length` bytes from `offset`: a short chunk is
    // followed by a read at the advanced offset, and only a chunk of 0 bytes (the end of
    // the file) or the 4 GiB a 32-bit offset reaches ends it early. `got` says how many
    // bytes arrived, also when a later chunk failed. write_at writes all `length` bytes
    // from `offset`, each chunk whole as copy_to_phone does; data that would reach past
    // 4 GiB is refused (invalid_request) before anything is sent.
    bool read_at(std::int32_t fd, std::uint8_t* buffer, std::size_t length, std::uint32_t offset, std::size_t& got);
    bool write_at(std::int32_t fd, const std::uint8_t* data, std::size_t length, std::uint32_t offset);

    // Whole directories. Names that no listing passes on ("", ".", "..", anything with
    // a "/") are left out and counted. One directory yields at most
    // max_directory_entries entries and one walk reads at most max_walk_entries; past
    // that the listing or walk ends there and is reported as cut short.
    static constexpr std::size_t max_directory_entries = 65536;
    static constexpr std::size_t max_walk_entries = 131072;
    //
    // A listing gives each file and directory the details (size, mode, times) of a
    // stat of its path; links get zeros. Where the details come from is the
    // listing_source: by default from the directory read's own reply when they are
    // plausible there (one exchange per entry), otherwise, entry by entry, from a stat
    // as before; stat_every_entry asks a stat for every one (two exchanges per entry),
    // for a phone whose directory replies cannot be trusted. The result is the same.
    // A listing of names_only wants no details at all: every entry keeps zeros and
    // nothing is stat'ed.
    enum class listing_source { reply_details, stat_every_entry };
    enum class listing_fields { details, names_only };
    void set_listing_source(listing_source source) { listing_source_ = source; }
    bool list_directory(const char* path, std::vector<efs_dir_entry>& entries,
                        listing_fields fields = listing_fields::details);
    // How the last list_directory, walk_tree or remove_tree went beyond its result: a
    // bad reply ends a listing early without failing it, an entry whose stat failed is
    // listed with zeros, and a phone that lists without end is cut short.
    struct listing_report {
        bool complete = true;       // every directory was read to its end
        bool cut_short = false;     // the phone listed more than the limits allow
        std::size_t unstatted = 0;  // entries listed without their details
        std::size_t dropped = 0;    // entries left out for their names
        std::string too_long;       // a walk: the first path too long for a request
        std::string too_deep;       // a walk: the first directory deeper than a walk goes
    };
    const listing_report& last_listing() const { return last_listing_; }
    // The depth-first walk: every entry below `path`, each directory's contents before
    // it. An entry's type is its own: the walk goes into directories only, never
    // through a link (a link the directory read calls a directory is looked at with
    // lstat first). Paths are joined as "%s/%s". An entry whose path is longer than a
    // request carries, or a directory deeper than walk_depth_limit, is not walked into
    // and named in the report (too_long, too_deep).
    static constexpr int walk_depth_limit = 64;
    bool walk_tree(const char* path, std::vector<efs_walk_entry>& records);
    // Removes everything the walk finds below `path`, then `path` itself; true once the
    // directory is gone (the last failure is then its removal's). A tree the walk could
    // not take in whole (too_long, too_deep) is refused with failure::invalid_request
    // before anything is removed. A link is removed, never what it points to.
    bool remove_tree(const char* path);

    // The entry `path` itself (a link is its own entry, never its target), as a listing
    // gives it, named by its last component: the type and mode from lstat, or where the
    // phone has no lstat, the type the directory that holds it reports; files and
    // directories also get a stat's size and times (with `want_size`, or when lstat
    // could not give them). "/" is a directory.
    bool entry_at(const char* path, efs_dir_entry& entry, bool want_size = true);

    // The longest path a request carries: what fits the transmit buffer with the
    // largest arguments beside one path.
    static constexpr std::size_t max_path_length = efs_buffer_size - 5 - 4 - 8 - 1;
    bool fits_request(const std::string& path) const;

protected:
    efs_mgr() = default;

private:
    class exchange;
    int read_directory_entry(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry,
                             std::optional<efs_stat_info>& details, std::uint32_t reply_size);
    // lstat_path into an entry: its own type, mode and times (no size).
    bool own_details(const char* path, efs_dir_entry& entry);
    struct walk_state;
    bool walk_level(const char* path, std::vector<efs_walk_entry>& records, int depth, walk_state& walk);
    // Writes `length` bytes from `offset` in requests of the session's write size,
    // sending again what the phone did not take; `done` tells how many went. Without
    // `to_the_end`, a last piece shorter than a request is left for the caller to send
    // with what follows. `cancelled` is asked before each request.
    bool write_whole_chunk(std::int32_t fd, const std::uint8_t* data, std::size_t length, std::uint32_t& offset,
                           message_window* window, std::size_t& done, bool to_the_end, const cancel_check& cancelled);
    // One read of the session's read size into `buffer` (efs_max_read_chunk bytes),
    // learning the size from the first answers. `file_end`, when known, tells whether
    // more was there than a short answer gave.
    // `asked` tells how many bytes the read that counted asked for.
    bool read_piece(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count,
                    std::uint16_t& asked, std::optional<std::uint64_t> file_end);
    // Whether the last failure was the phone refusing a request (an error value or
    // a DIAG error response), which a large chunk may cause.
    bool refused_by_phone() const { return last_failure_ == failure::phone_error || last_refused_by_diag_; }
    void learn_read_size(std::uint16_t bytes, const char* why);
    void learn_write_size(std::uint16_t bytes, const char* why);
    // Records a failure of the PC's file with its errno; returns false for the caller.
    bool local_failure(int error_number);
    // Records a copy stopped by its cancel check; returns false for the caller.
    bool cancelled_copy();

    // Runs one of the requests an older phone may not know (see lstat_path).
    template <typename Build, typename Decode>
    bool optional_request(efs_subcommand request, Build build, std::uint32_t reply_size, Decode decode);

    failure last_failure_ = failure::none;
    std::set<efs_subcommand> lacking_;  // requests this session's phone does not know
    // The chunk sizes this session's phone has shown it takes; none until learnt.
    std::optional<std::uint16_t> read_size_, write_size_;
    // A short first read whose cause is not known yet: where it ended and what it gave.
    std::optional<std::pair<std::uint64_t, std::uint16_t>> short_read_;
    std::uint16_t forced_chunk_ = 0;
    bool last_refused_by_diag_ = false;
    int last_local_errno_ = 0;
    std::string last_detail_;  // see outcome::detail
    bool last_sync_confirmed_ = true;
    // Records a reply that came but cannot be taken, and what was wrong with it.
    bool unusable_reply(std::string detail);
    std::uint64_t last_copied_bytes_ = 0;
    listing_report last_listing_;
    listing_source listing_source_ = listing_source::reply_details;
};

}  // namespace lumo
