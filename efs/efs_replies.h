// Decoding of reply frames, as pure functions of the bytes received for one request.
//
// A reply frame starts 7E 01 and carries its fields at fixed offsets from the start
// of the frame. Which frame is the reply to a request is decided first, by
// match_reply; the decoders then read the frame that matched. A field that lies
// beyond the bytes received is never read; the reply then counts as too short. The
// phone's error field, when it could be read, is handed back even when the reply is
// otherwise unusable, since it is the phone's last word on the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "efs/efs_types.h"

namespace lumo {

// Bounds-checked little-endian reads of one reply.
class reply_view {
public:
    reply_view(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool is_frame() const { return size_ >= 2 && data_[0] == 0x7E && data_[1] == 0x01; }
    bool has(std::size_t offset, std::size_t length) const { return offset <= size_ && length <= size_ - offset; }
    bool u32(std::size_t offset, std::uint32_t& value) const;
    bool i32(std::size_t offset, std::int32_t& value) const;
    bool u16(std::size_t offset, std::uint16_t& value) const;
    bool u8(std::size_t offset, std::uint8_t& value) const;
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

enum class reply_status {
    ok,         // decoded; the outputs are set
    no_frame,   // not a reply frame (nothing came, or something else did)
    too_short,  // a frame, but a field lies beyond the bytes received, or is inconsistent
    refused,    // the phone's error field is not 0
};

// Each decoder sets its outputs only on ok, and `error` whenever the error field
// could be read.
using phone_error = std::optional<std::int32_t>;

// Replies that carry nothing but an error field (close, unlink, mkdir, rmdir, closedir).
reply_status decode_status(const reply_view& reply, std::size_t error_offset, phone_error& error);
reply_status decode_open(const reply_view& reply, std::int32_t& fd, phone_error& error);
reply_status decode_stat(const reply_view& reply, efs_stat_info& info, phone_error& error);
reply_status decode_statfs(const reply_view& reply, efs_statfs_info& info, phone_error& error);
// The open file's size at 16 (error at 8), and its mode at 12.
reply_status decode_fstat(const reply_view& reply, std::int32_t& size, phone_error& error);
reply_status decode_fstat(const reply_view& reply, std::int32_t& size, std::int32_t& mode, phone_error& error);
// Copies the chunk into `buffer` (at least `asked` bytes): never more than was asked
// for (and never more than efs_max_read_chunk), never more than arrived.
reply_status decode_read(const reply_view& reply, std::uint8_t* buffer, std::uint32_t asked, std::uint16_t& count,
                         phone_error& error);
reply_status decode_write(const reply_view& reply, std::uint16_t& written, phone_error& error);
reply_status decode_opendir(const reply_view& reply, std::uint32_t& handle, phone_error& error);
// A rename carries nothing but its error field, at offset 8; so do symlink and chmod.
reply_status decode_rename(const reply_view& reply, phone_error& error);
// The entry's own mode and times at 12, 16, 20 and 24 (error at 8; no size).
reply_status decode_lstat(const reply_view& reply, efs_lstat_info& info, phone_error& error);
// A link's target: zero-terminated text from 12 that must end inside the reply and is
// not empty (error at 8).
reply_status decode_readlink(const reply_view& reply, std::string& target, phone_error& error);

// A directory entry: its name must end inside the reply. An empty name marks the end
// of the directory; the error field is not consulted.
enum class entry_status { entry, end, bad };
entry_status decode_readdir(const reply_view& reply, efs_walk_entry& entry);
// The same, and the details the reply carries about its entry (mode, size, atime,
// mtime and ctime at 24, 28, 32, 36 and 40; no link count), set only when they are
// plausible: the mode's file-type bits say regular file for an entry of type file,
// directory for one of type directory, link for one of type link. A phone that leaves
// them zero, or bits that contradict the entry type, leave `details` empty, as does
// the end.
entry_status decode_readdir(const reply_view& reply, efs_walk_entry& entry, std::optional<efs_stat_info>& details);

// The first reply to a sync request, and the replies to its polls.
reply_status decode_sync_ack(const reply_view& reply, phone_error& error);
reply_status decode_sync_poll(const reply_view& reply, bool& done, phone_error& error);

// What a frame must echo to be the reply to a request: 4B 3E and the request's
// sub-command; for reads and writes also the fd and the offset, for directory reads
// the handle and the sequence number (the reply carries them at offsets 8 and 12).
struct reply_key {
    std::uint16_t subcommand = 0;
    bool has_ids = false;
    std::uint32_t id_at_8 = 0;
    std::uint32_t id_at_12 = 0;
};

// The key of a request frame (7E 01 L16 4B 3E SUB16 arguments 7E); nothing when the
// bytes are not such a request or lack the arguments the key takes.
std::optional<reply_key> reply_key_of(const std::uint8_t* request, std::size_t size);

enum class reply_match {
    answers,  // the reply to the request
    refuses,  // a DIAG error response (bad command, parameters or length) naming it
    other,    // a frame that belongs to something else: a stray or a late reply
};
// How a whole received frame (starting 7E 01) stands to the request of `key`.
reply_match match_reply(const reply_key& key, const reply_view& frame);

// True when the reply to the last start-up request accepts the switch to non-HDLC
// framing.
bool handshake_accepted(const std::uint8_t* reply, std::size_t size);

// The whole size of the reply frame whose first four bytes are `header` (start marker,
// version, 16-bit payload length): payload length + 5. 0 when it does not start a frame.
std::size_t reply_frame_size(const std::uint8_t* header);

}  // namespace lumo
