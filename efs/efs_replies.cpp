/*
 * Turns the raw bytes of a reply frame into typed results and tells which request a received frame
 * belongs to. reply_key_of takes the identifying fields out of a request, and match_reply compares
 * them with a received frame. The decoders make no such comparison: apart from the directory read,
 * they go through check_error first and stop on any status but ok. Fields are fetched through
 * reply_view, whose bounds checks turn a short reply into a status instead of a read past the end.
 * No state is kept between calls, so the key has to be carried from request to reply by the
 * caller.
 */
#include "efs/efs_replies.h"

#include <algorithm>
#include <cstring>

namespace lumo {

bool reply_view::u32(std::size_t offset, std::uint32_t& value) const {
    if (!has(offset, 4)) return false;
    const std::uint8_t* p = data_ + offset;
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the
    // sign bit of an int. The bytes 78 56 34 12 give 0x12345678.
    value = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return true;
}

bool reply_view::i32(std::size_t offset, std::int32_t& value) const {
    std::uint32_t raw = 0;
    if (!u32(offset, raw)) return false;
    // Keeps the bit pattern, so FF FF FF FF reads as -1.
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool reply_view::u16(std::size_t offset, std::uint16_t& value) const {
    if (!has(offset, 2)) return false;
    value = static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
    return true;
}

bool reply_view::u8(std::size_t offset, std::uint8_t& value) const {
    if (!has(offset, 1)) return false;
    value = data_[offset];
    return true;
}

namespace {

// The frame check and the error field, common to every reply with one.
reply_status check_error(const reply_view& reply, std::size_t error_offset, phone_error& error) {
    // Checked before the error field, since bytes at that offset mean nothing in something that is
    // not a frame. On both early returns `error` keeps what the caller put there.
    if (!reply.is_frame()) return reply_status::no_frame;
    std::int32_t value = 0;
    if (!reply.i32(error_offset, value)) return reply_status::too_short;
    error = value;
    return value == 0 ? reply_status::ok : reply_status::refused;
}

}  // namespace

// The caller names the offset because the error field moves with the reply's layout: it lies at 8
// in a stat reply, at 12 in an open reply and at 20 in a read reply.
reply_status decode_status(const reply_view& reply, std::size_t error_offset, phone_error& error) {
    return check_error(reply, error_offset, error);
}

reply_status decode_open(const reply_view& reply, std::int32_t& fd, phone_error& error) {
    reply_status status = check_error(reply, 12, error);
    if (status != reply_status::ok) return status;
    // The descriptor lies before the error field. Once the error at 12 to 15 has been read, these
    // four bytes are known to be present too.
    return reply.i32(8, fd) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_stat(const reply_view& reply, efs_stat_info& info, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    // Filled apart from `info`, so a reply that breaks off halfway through the fields leaves the
    // caller's structure as it was.
    efs_stat_info got;
    if (!reply.i32(12, got.mode) || !reply.i32(16, got.size) || !reply.i32(20, got.nlink) ||
        !reply.i32(24, got.atime) || !reply.i32(28, got.mtime) || !reply.i32(32, got.ctime))
        return reply_status::too_short;
    info = got;
    return reply_status::ok;
}

reply_status decode_statfs(const reply_view& reply, efs_statfs_info& info, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    // The ten words run from offset 12 to 51, so a complete reply has at least 52 bytes.
    // Collecting them all before the first assignment keeps `info` whole when one is lacking.
    std::uint32_t words[10];
    for (int i = 0; i < 10; ++i)
        if (!reply.u32(12 + 4 * i, words[i])) return reply_status::too_short;
    info.fs_id = words[0];
    info.fs_type[0] = words[1];
    info.fs_type[1] = words[2];
    info.block_size = words[3];
    info.total_blocks = words[4];
    info.avail_blocks = words[5];
    info.free_blocks = words[6];
    info.max_file_size = words[7];
    info.nfiles = words[8];
    info.max_nfiles = words[9];
    return reply_status::ok;
}

reply_status decode_fstat(const reply_view& reply, std::int32_t& size, phone_error& error) {
    // Only a place for the mode to go; a reply without a mode is still too short for this
    // overload.
    std::int32_t mode = 0;
    return decode_fstat(reply, size, mode, error);
}

reply_status decode_fstat(const reply_view& reply, std::int32_t& size, std::int32_t& mode, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    std::int32_t got_mode = 0, got_size = 0;
    if (!reply.i32(12, got_mode) || !reply.i32(16, got_size)) return reply_status::too_short;
    mode = got_mode;
    size = got_size;
    return reply_status::ok;
}

reply_status decode_read(const reply_view& reply, std::uint8_t* buffer, std::uint32_t asked, std::uint16_t& count,
                         phone_error& error) {
    reply_status status = check_error(reply, 20, error);
    if (status != reply_status::ok) return status;
    constexpr std::size_t data_offset = 24;
    // The count is held against the same limit the request is subject to. With 512 bytes asked for
    // and a count of 600, the reply is turned down as inconsistent, even if 600 bytes did arrive.
    const std::uint32_t chunk = std::min<std::uint32_t>(asked, efs_max_read_chunk);
    std::uint32_t got = 0;
    // Never trust the count beyond what was asked for or what actually arrived.
    if (!reply.u32(16, got) || got > chunk || !reply.has(data_offset, got)) return reply_status::too_short;
    // A count of 0 is a valid reply that leaves the buffer alone and still ends in ok with `count`
    // set to 0.
    if (got) std::memcpy(buffer, reply.data() + data_offset, got);
    // The narrowing loses nothing as long as efs_max_read_chunk fits in 16 bits.
    count = static_cast<std::uint16_t>(got);
    return reply_status::ok;
}

reply_status decode_write(const reply_view& reply, std::uint16_t& written, phone_error& error) {
    reply_status status = check_error(reply, 20, error);
    if (status != reply_status::ok) return status;
    // The count is 16 bits wide here, unlike the 32-bit count of a read reply at the same offset.
    return reply.u16(16, written) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_opendir(const reply_view& reply, std::uint32_t& handle, phone_error& error) {
    reply_status status = check_error(reply, 12, error);
    if (status != reply_status::ok) return status;
    return reply.u32(8, handle) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_rename(const reply_view& reply, phone_error& error) { return check_error(reply, 8, error); }

entry_status decode_readdir(const reply_view& reply, efs_walk_entry& entry) {
    std::optional<efs_stat_info> ignored;
    return decode_readdir(reply, entry, ignored);
}

namespace {

// The details a directory read carries are the entry's own when their type bits name
// the kind the read gives it.
bool mode_fits_type(std::int32_t mode, efs_entry_type type) {
    // An entry type outside these three fits no mode.
    return (type == entry_file && efs_is_regular(mode)) || (type == entry_directory && efs_is_directory(mode)) ||
           (type == entry_link && efs_is_link(mode));
}

}  // namespace

entry_status decode_readdir(const reply_view& reply, efs_walk_entry& entry, std::optional<efs_stat_info>& details) {
    // Cleared before anything can return, so details of an earlier entry do not survive a bad
    // reply or the end of the directory.
    details.reset();
    constexpr std::size_t name_offset = 44;
    std::uint8_t first = 0;
    // Reading the first name byte also proves that the reply is longer than name_offset, which
    // keeps the subtraction in the search below from wrapping.
    if (!reply.is_frame() || !reply.u8(name_offset, first)) return entry_status::bad;
    if (first == 0) return entry_status::end;
    const std::uint8_t* name = reply.data() + name_offset;
    const void* end = std::memchr(name, 0, reply.size() - name_offset);
    std::uint32_t type = 0;
    // Both checks come before `entry` is touched, so a bad reply leaves the previous entry in
    // place.
    if (!end || !reply.u32(20, type)) return entry_status::bad;
    entry.name.assign(reinterpret_cast<const char*>(name), static_cast<const std::uint8_t*>(end) - name);
    // Any type value other than 0 and 1 counts as a link.
    entry.type = type == 0 ? entry_file : type == 1 ? entry_directory : entry_link;
    // The details lie before the name, so a reply that holds the name holds them too.
    efs_stat_info carried;
    // A mode that does not fit drops the details alone; the name and type are still returned as an
    // entry. The link count is not among the fields read.
    if (reply.i32(24, carried.mode) && reply.i32(28, carried.size) && reply.i32(32, carried.atime) &&
        reply.i32(36, carried.mtime) && reply.i32(40, carried.ctime) && mode_fits_type(carried.mode, entry.type))
        details = carried;
    return entry_status::entry;
}

reply_status decode_lstat(const reply_view& reply, efs_lstat_info& info, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    efs_lstat_info got;
    // With no size in this layout, the times start at 16, where a stat reply has its size.
    if (!reply.i32(12, got.mode) || !reply.i32(16, got.atime) || !reply.i32(20, got.mtime) ||
        !reply.i32(24, got.ctime))
        return reply_status::too_short;
    info = got;
    return reply_status::ok;
}

reply_status decode_readlink(const reply_view& reply, std::string& target, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    constexpr std::size_t text_offset = 12;
    // The text must end inside the reply; an empty target is no link's.
    if (!reply.has(text_offset, 1)) return reply_status::too_short;
    const std::uint8_t* text = reply.data() + text_offset;
    const void* end = std::memchr(text, 0, reply.size() - text_offset);
    // Finding the zero at the very first byte means an empty text. For 2F 61 00 the zero is two
    // bytes on, and the target becomes "/a".
    if (!end || end == text) return reply_status::too_short;
    target.assign(reinterpret_cast<const char*>(text), static_cast<const std::uint8_t*>(end) - text);
    return reply_status::ok;
}

reply_status decode_sync_ack(const reply_view& reply, phone_error& error) { return check_error(reply, 8, error); }

reply_status decode_sync_poll(const reply_view& reply, bool& done, phone_error& error) {
    std::uint8_t status_byte = 0;
    // The status byte sits just before an unaligned error field at 11. Anything that is not a
    // frame passes through here and gets its no_frame from check_error.
    if (reply.is_frame() && !reply.u8(10, status_byte)) return reply_status::too_short;
    reply_status status = check_error(reply, 11, error);
    // Only the value 1 means finished; any other leaves the poll ok with `done` false. On a failed
    // poll `done` is not written.
    if (status == reply_status::ok) done = status_byte == 1;
    return status;
}

std::optional<reply_key> reply_key_of(const std::uint8_t* request, std::size_t size) {
    const reply_view frame(request, size);
    std::uint8_t command = 0, subsystem = 0;
    reply_key key;
    if (!frame.is_frame() || !frame.u8(4, command) || !frame.u8(5, subsystem) || !frame.u16(6, key.subcommand) ||
        command != 0x4B || subsystem != 0x3E)
        return std::nullopt;
    // Where the request carries what its reply echoes: read (fd, count, offset),
    // write (fd, offset, data), readdir (handle, sequence number).
    std::size_t second = 0;
    // The first id is at 8 in all three requests, but the second moves: a read has its count at 12
    // and its offset at 16. The replies have both at 8 and 12, hence the field names. Other
    // sub-commands are identified by their number alone.
    switch (key.subcommand) {
        case 4: second = 16; break;
        case 5:
        case 12: second = 12; break;
        default: return key;
    }
    // A request too short for its ids gets no key at all, as a half-filled one would match the
    // wrong replies.
    if (!frame.u32(8, key.id_at_8) || !frame.u32(second, key.id_at_12)) return std::nullopt;
    key.has_ids = true;
    return key;
}

reply_match match_reply(const reply_key& key, const reply_view& frame) {
    // The sub-command goes low byte first, as on the wire: 4 gives 4B 3E 04 00.
    const std::uint8_t echo[] = {0x4B, 0x3E, static_cast<std::uint8_t>(key.subcommand),
                                 static_cast<std::uint8_t>(key.subcommand >> 8)};
    constexpr std::size_t payload = 4;
    if (!frame.is_frame() || !frame.has(payload, 1)) return reply_match::other;
    const std::uint8_t* p = frame.data() + payload;

    // DIAG's error responses: a code, then the start of the request they refuse.
    const std::uint8_t code = p[0];
    // An error response has its code in front, which moves the echo on by one byte: 13 4B 3E 04 00
    // refuses sub-command 4. An error that names another request falls through and ends as other.
    if ((code == 0x13 || code == 0x14 || code == 0x15) && frame.has(payload + 1, sizeof echo) &&
        std::memcmp(p + 1, echo, sizeof echo) == 0)
        return reply_match::refuses;

    if (!frame.has(payload, sizeof echo) || std::memcmp(p, echo, sizeof echo) != 0) return reply_match::other;
    if (!key.has_ids) return reply_match::answers;
    std::uint32_t at_8 = 0, at_12 = 0;
    // Keeps apart replies of the same kind: a late reply for offset 512 does not pass for the one
    // at offset 1024, even on the same descriptor.
    if (!frame.u32(8, at_8) || !frame.u32(12, at_12) || at_8 != key.id_at_8 || at_12 != key.id_at_12)
        return reply_match::other;
    return reply_match::answers;
}

bool handshake_accepted(const std::uint8_t* reply, std::size_t size) {
    // Echo of the switch request, status 0, FCS and flag.
    static const std::uint8_t accepted[] = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xAA, 0xF0, 0x7E};
    // The size is tested first so that the comparison stays inside the reply. Bytes after the
    // first nine are ignored.
    return size >= sizeof accepted && std::memcmp(reply, accepted, sizeof accepted) == 0;
}

// The caller must have four bytes ready, as no size is passed. The 5 covers two start bytes, two
// length bytes and the end marker: 7E 01 10 00 gives 16 + 5 = 21. A real frame yields at least 5,
// so 0 is free to mean "no frame".
std::size_t reply_frame_size(const std::uint8_t* header) {
    if (header[0] != 0x7E || header[1] != 0x01) return 0;
    return std::size_t(header[2] | header[3] << 8) + 5;
}

}  // namespace lumo
