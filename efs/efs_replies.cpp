#include "efs/efs_replies.h"

#include <cstring>

namespace lumo {

bool reply_view::u32(std::size_t offset, std::uint32_t& value) const {
    if (!has(offset, 4)) return false;
    const std::uint8_t* p = data_ + offset;
    value = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return true;
}

bool reply_view::i32(std::size_t offset, std::int32_t& value) const {
    std::uint32_t raw = 0;
    if (!u32(offset, raw)) return false;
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
    if (!reply.is_frame()) return reply_status::no_frame;
    std::int32_t value = 0;
    if (!reply.i32(error_offset, value)) return reply_status::too_short;
    error = value;
    return value == 0 ? reply_status::ok : reply_status::refused;
}

}  // namespace

reply_status decode_status(const reply_view& reply, std::size_t error_offset, phone_error& error) {
    return check_error(reply, error_offset, error);
}

reply_status decode_open(const reply_view& reply, std::int32_t& fd, phone_error& error) {
    reply_status status = check_error(reply, 12, error);
    if (status != reply_status::ok) return status;
    return reply.i32(8, fd) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_stat(const reply_view& reply, efs_stat_info& info, phone_error& error) {
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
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
    reply_status status = check_error(reply, 8, error);
    if (status != reply_status::ok) return status;
    return reply.i32(16, size) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_read(const reply_view& reply, std::uint8_t* buffer, std::uint16_t& count, phone_error& error) {
    reply_status status = check_error(reply, 20, error);
    if (status != reply_status::ok) return status;
    constexpr std::size_t data_offset = 24;
    constexpr std::uint32_t chunk = 1024;
    std::uint32_t got = 0;
    // Never trust the count beyond what was asked for or what actually arrived.
    if (!reply.u32(16, got) || got > chunk || !reply.has(data_offset, got)) return reply_status::too_short;
    if (got) std::memcpy(buffer, reply.data() + data_offset, got);
    count = static_cast<std::uint16_t>(got);
    return reply_status::ok;
}

reply_status decode_write(const reply_view& reply, std::uint16_t& written, phone_error& error) {
    reply_status status = check_error(reply, 20, error);
    if (status != reply_status::ok) return status;
    return reply.u16(16, written) ? reply_status::ok : reply_status::too_short;
}

reply_status decode_opendir(const reply_view& reply, std::uint32_t& handle, phone_error& error) {
    reply_status status = check_error(reply, 12, error);
    if (status != reply_status::ok) return status;
    return reply.u32(8, handle) ? reply_status::ok : reply_status::too_short;
}

entry_status decode_readdir(const reply_view& reply, efs_walk_entry& entry) {
    constexpr std::size_t name_offset = 44;
    std::uint8_t first = 0;
    if (!reply.is_frame() || !reply.u8(name_offset, first)) return entry_status::bad;
    if (first == 0) return entry_status::end;
    const std::uint8_t* name = reply.data() + name_offset;
    const void* end = std::memchr(name, 0, reply.size() - name_offset);
    std::uint32_t type = 0;
    if (!end || !reply.u32(20, type)) return entry_status::bad;
    entry.name.assign(reinterpret_cast<const char*>(name), static_cast<const std::uint8_t*>(end) - name);
    entry.type = type == 0 ? entry_file : type == 1 ? entry_directory : entry_link;
    return entry_status::entry;
}

reply_status decode_sync_ack(const reply_view& reply, phone_error& error) { return check_error(reply, 8, error); }

reply_status decode_sync_poll(const reply_view& reply, bool& done, phone_error& error) {
    std::uint8_t status_byte = 0;
    if (reply.is_frame() && !reply.u8(10, status_byte)) return reply_status::too_short;
    reply_status status = check_error(reply, 11, error);
    if (status == reply_status::ok) done = status_byte == 1;
    return status;
}

bool handshake_accepted(const std::uint8_t* reply, std::size_t size) {
    // Echo of the switch request, status 0, FCS and flag.
    static const std::uint8_t accepted[] = {0x4B, 0x12, 0x18, 0x02, 0x01, 0x00, 0xAA, 0xF0, 0x7E};
    return size >= sizeof accepted && std::memcmp(reply, accepted, sizeof accepted) == 0;
}

std::size_t reply_frame_size(const std::uint8_t* header) {
    if (header[0] != 0x7E || header[1] != 0x01) return 0;
    return std::size_t(header[2] | header[3] << 8) + 5;
}

}  // namespace lumo
