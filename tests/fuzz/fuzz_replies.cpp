// Every reply decoder on arbitrary bytes: no read outside the reply, no read count above the count asked (nor the largest chunk), outputs only on success, any error value worded, a directory entry's details only where they fit its kind; and reply matching: no read outside either frame, and a frame said to answer a request echoes it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "efs/efs_errors.h"
#include "efs/efs_replies.h"
#include "efs/efs_request.h"

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copy into a buffer of exactly `size` bytes so that AddressSanitizer sees any
    // read past the reply.
    auto* reply_bytes = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(reply_bytes, data, size);
    reply_view reply(reply_bytes, size);

    phone_error error;
    std::int32_t i = 0;
    std::uint32_t u = 0;
    std::uint16_t w = 0;
    efs_stat_info stat;
    efs_statfs_info statfs;
    decode_status(reply, 8, error);
    decode_open(reply, i, error);
    decode_stat(reply, stat, error);
    decode_statfs(reply, statfs, error);
    decode_fstat(reply, i, error);
    decode_write(reply, w, error);
    decode_opendir(reply, u, error);
    decode_rename(reply, error);
    decode_sync_ack(reply, error);
    std::int32_t mode = 0;
    decode_fstat(reply, i, mode, error);
    efs_lstat_info own;
    decode_lstat(reply, own, error);
    std::string target;
    if (decode_readlink(reply, target, error) == reply_status::ok) {
        // A link's text is never empty and never holds its terminator.
        if (target.empty() || target.find('\0') != std::string::npos || target.size() + 12 >= size) std::abort();
    }
    bool done = false;
    decode_sync_poll(reply, done, error);
    // Whatever error value the phone sends, its message text names it.
    if (error) {
        const std::string text = phone_error_text(*error);
        if (text.find(" (error " + std::to_string(*error) + ")") == std::string::npos) std::abort();
    }

    // A read asks for any count, also more than a request may ask; the reply lands in a
    // buffer of exactly the bytes the decoder may write, so that a copy past the count
    // asked (or past the largest chunk) is caught.
    const std::uint32_t asked = size >= 2 ? (data[size - 2] | (std::uint32_t{data[size - 1]} << 8)) % (efs_max_read_chunk + 1025)
                                          : efs_chunk_size;
    const std::size_t room = std::min<std::uint32_t>(asked, efs_max_read_chunk);
    auto* chunk = static_cast<std::uint8_t*>(std::malloc(room ? room : 1));
    std::uint16_t count = 0xFFFF;
    if (decode_read(reply, chunk, asked, count, error) == reply_status::ok) {
        if (count > asked || count > efs_max_read_chunk || 24u + count > size) std::abort();
        if (count && std::memcmp(chunk, reply_bytes + 24, count) != 0) std::abort();
    } else if (count != 0xFFFF) {
        std::abort();  // outputs are only set on success
    }
    std::free(chunk);

    efs_walk_entry entry;
    if (decode_readdir(reply, entry) == entry_status::entry) {
        if (entry.name.empty() || entry.name.size() + 45 > size) std::abort();
        if (entry.name.find('\0') != std::string::npos) std::abort();
    }
    // The entry's details: only with an entry, and only when the mode's file-type bits
    // name the entry's kind (regular file, directory or link), read from the reply itself.
    efs_walk_entry detailed;
    std::optional<efs_stat_info> details = efs_stat_info{};
    const entry_status read = decode_readdir(reply, detailed, details);
    if (read != decode_readdir(reply, entry)) std::abort();
    if (details) {
        const std::uint32_t kind = static_cast<std::uint32_t>(details->mode) & 0170000;
        if (read != entry_status::entry || size < 45) std::abort();
        if (!(detailed.type == entry_file && kind == 0100000) && !(detailed.type == entry_directory && kind == 0040000) &&
            !(detailed.type == entry_link && kind == 0120000))
            std::abort();
        std::int32_t at_24 = 0, at_40 = 0;
        if (!reply.i32(24, at_24) || !reply.i32(40, at_40) || at_24 != details->mode || at_40 != details->ctime)
            std::abort();
    }

    // The input as a request and as the reply to a few fixed requests.
    auto check_match = [&](const reply_key& key) {
        const reply_match match = match_reply(key, reply);
        if (match == reply_match::answers) {
            if (size < 8 || reply_bytes[4] != 0x4B || reply_bytes[5] != 0x3E ||
                (reply_bytes[6] | reply_bytes[7] << 8) != key.subcommand)
                std::abort();
            std::uint32_t at_8 = 0, at_12 = 0;
            if (key.has_ids && (!reply.u32(8, at_8) || !reply.u32(12, at_12) || at_8 != key.id_at_8 ||
                                at_12 != key.id_at_12))
                std::abort();
        } else if (match == reply_match::refuses) {
            if (size < 9 || (reply_bytes[4] != 0x13 && reply_bytes[4] != 0x14 && reply_bytes[4] != 0x15)) std::abort();
        }
    };
    if (std::optional<reply_key> key = reply_key_of(reply_bytes, size)) {
        if (key->has_ids != (key->subcommand == efs_read || key->subcommand == efs_write || key->subcommand == efs_readdir))
            std::abort();
        check_match(*key);
    }
    check_match(reply_key{efs_close, false, 0, 0});
    check_match(reply_key{efs_read, true, 1, 0x400});
    check_match(reply_key{efs_readdir, true, 2, 7});

    if (size >= 4) {
        std::size_t frame = reply_frame_size(reply_bytes);
        if (frame && frame != std::size_t(reply_bytes[2] | reply_bytes[3] << 8) + 5) std::abort();
    }
    std::free(reply_bytes);
    return 0;
}
