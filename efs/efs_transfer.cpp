// Whole-file copies between the phone and the PC, and parts of open files, in chunks
// as large as the session's phone takes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_mgr.h"
#include "efs/local_io.h"
#include "efs/staged_file.h"
#include "platform/message_window.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

void post_progress(message_window* window, std::uint32_t bytes_so_far) {
    if (window) window->post_message(WM_EFS_PROGRESS_STEP, bytes_so_far, 0);
}

// What a phone that gave or took `bytes` of a larger request is asked for: whole KiB,
// never less than the plain chunk.
std::uint16_t whole_kib(std::uint16_t bytes) {
    return std::max<std::uint16_t>(efs_chunk_size, static_cast<std::uint16_t>(bytes / 1024 * 1024));
}

}  // namespace

bool efs_mgr::set_forced_chunk(std::uint32_t bytes) {
    if (bytes > efs_max_read_chunk) return false;
    forced_chunk_ = static_cast<std::uint16_t>(bytes);
    return true;
}

std::uint16_t efs_mgr::read_request_size() const {
    if (forced_chunk_) return forced_chunk_;
    return read_size_.value_or(efs_max_read_chunk);
}

std::uint16_t efs_mgr::write_request_size() const {
    if (forced_chunk_) return std::min(forced_chunk_, efs_max_write_chunk);
    return write_size_.value_or(efs_max_write_chunk);
}

void efs_mgr::learn_read_size(std::uint16_t bytes, const char* why) {
    read_size_ = bytes;
    short_read_.reset();
    trace_log(log_info, __func__, __LINE__, "read chunk size learnt: %u bytes (%s)", unsigned{bytes}, why);
}

void efs_mgr::learn_write_size(std::uint16_t bytes, const char* why) {
    write_size_ = bytes;
    trace_log(log_info, __func__, __LINE__, "write chunk size learnt: %u bytes (%s)", unsigned{bytes}, why);
}

bool efs_mgr::read_piece(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count,
                         std::uint16_t& asked, std::optional<std::uint64_t> file_end) {
    asked = read_request_size();
    // Where a short first answer of unknown cause ended, the read that tells whether
    // the file went on asks for what that answer would teach: a phone that caps gets
    // its own size from the second request on, and a file's end answers 0 either way.
    const bool continues_short_read = !forced_chunk_ && !read_size_ && short_read_ && short_read_->first == offset;
    if (continues_short_read) asked = std::min(asked, whole_kib(short_read_->second));
    if (!read_chunk(fd, buffer, offset, count, asked)) {
        // A phone that will not hand out this much at once is asked for the plain
        // chunk from now on, starting with this one.
        if (forced_chunk_ || asked <= efs_chunk_size || !refused_by_phone()) return false;
        learn_read_size(efs_chunk_size, "the phone refused a larger count");
        asked = efs_chunk_size;
        return read_chunk(fd, buffer, offset, count, asked);
    }
    if (forced_chunk_ || read_size_ || count == 0) return true;
    if (continues_short_read) {
        // The short answer before this one was not the end of the file.
        learn_read_size(whole_kib(short_read_->second), "the phone gave less than asked");
    } else if (count == asked) {
        learn_read_size(asked, "the phone gave all that was asked");
    } else if (file_end && offset + count < *file_end) {
        learn_read_size(whole_kib(count), "the phone gave less than asked");
    } else if (!file_end) {
        short_read_ = std::make_pair(std::uint64_t{offset} + count, count);
    }
    return true;
}

bool efs_mgr::local_failure(int error_number) {
    last_failure_ = failure::local_error;
    last_local_errno_ = error_number;
    return false;
}

bool efs_mgr::unusable_reply(std::string detail) {
    last_failure_ = failure::bad_reply;
    last_detail_ = std::move(detail);
    return false;
}

bool efs_mgr::cancelled_copy() {
    last_failure_ = failure::cancelled;
    return false;
}

bool efs_mgr::read_file(std::int32_t fd, const chunk_sink& sink, message_window* window,
                        std::optional<std::int32_t> phone_size, const cancel_check& cancelled) {
    last_copied_bytes_ = 0;
    // A size the phone cannot have meant is no size.
    const bool size_known = phone_size.has_value() && *phone_size >= 0;
    const std::uint64_t size = size_known ? static_cast<std::uint64_t>(*phone_size) : 0;
    // Never read past what a 32-bit offset reaches.
    const std::uint64_t limit =
        std::min<std::uint64_t>(size_known ? size + download_growth_margin : unknown_size_limit, UINT32_MAX);

    std::vector<std::uint8_t> buffer(efs_max_read_chunk);
    std::uint64_t offset = 0;
    for (;;) {
        if (cancelled && cancelled()) return cancelled_copy();
        std::uint16_t count = 0, asked = 0;
        const bool learning = !forced_chunk_ && !read_size_;
        if (!read_piece(fd, buffer.data(), static_cast<std::uint32_t>(offset), count, asked,
                        size_known ? std::optional<std::uint64_t>(size) : std::nullopt))
            return false;
        // A read that has just shown the phone to give less than it is asked (a short
        // answer went on, or a larger count was refused) says nothing of the end.
        const bool learnt_short = learning && read_size_ && count != asked;
        // The phone's data ended before the size it gave, or runs on past it.
        if (count == 0 && size_known && offset < size)
            return unusable_reply("the phone's data ended at byte " + std::to_string(offset) +
                                  ", before the size it gave (" + std::to_string(size) + " bytes)");
        if (offset + count > limit)
            return unusable_reply(size_known ? "the phone sent data past the size it gave (" + std::to_string(size) +
                                                   " bytes) at byte " + std::to_string(offset)
                                             : "the phone sent more than " + std::to_string(limit) +
                                                   " bytes for a file of unknown size");
        if (count > 0) {
            if (const int error = sink(buffer.data(), count)) return local_failure(error);
        }
        offset += count;
        last_copied_bytes_ = offset;
        // A short chunk is the last one, unless the file's size is not reached yet:
        // then the phone gave less than it had, and the rest is read from where it
        // stopped. Without a size, only a short answer to the plain 1 KiB chunk (or
        // no data at all) ends the file: a phone may give less than a larger count.
        const bool short_chunk = count != asked;
        if (size_known ? short_chunk && offset >= size
                       : count == 0 || (short_chunk && asked <= efs_chunk_size && !learnt_short))
            break;
        post_progress(window, static_cast<std::uint32_t>(offset));
    }
    return true;
}

bool efs_mgr::copy_to_pc(std::int32_t fd, const char* local_path, message_window* window,
                         std::optional<std::int32_t> phone_size, const cancel_check& cancelled) {
    last_copied_bytes_ = 0;
    staged_file local(local_path ? local_path : "");
    if (!local.create()) return local_failure(local.error());
    // Stopping, like failing, leaves the local file as it was: the partial download
    // is discarded.
    const auto to_local = [&local](const std::uint8_t* data, std::size_t length) {
        return local.write(data, length) ? 0 : (local.error() ? local.error() : EIO);
    };
    const bool read = read_file(fd, to_local, window, phone_size, cancelled);
    const std::uint64_t received = last_copied_bytes_;
    last_copied_bytes_ = 0;  // until the local file is in place
    if (!read) return false;
    if (!local.commit()) return local_failure(local.error());
    last_copied_bytes_ = received;
    return true;
}

bool efs_mgr::write_whole_chunk(std::int32_t fd, const std::uint8_t* data, std::size_t length,
                                std::uint32_t& offset, message_window* window, std::size_t& done, bool to_the_end,
                                const cancel_check& cancelled) {
    done = 0;
    while (done < length) {
        const std::uint16_t size = write_request_size();
        if (!to_the_end && length - done < size) break;  // kept for the next call
        if (cancelled && cancelled()) return cancelled_copy();
        const auto piece = static_cast<std::uint16_t>(std::min<std::size_t>(size, length - done));
        std::uint16_t written = 0;
        if (!write_chunk(fd, data + done, piece, offset, written)) {
            // A phone that will not take this much at once gets the plain chunk from
            // now on; the same data goes again at the same offset.
            if (forced_chunk_ || piece <= efs_chunk_size || !refused_by_phone()) return false;
            learn_write_size(efs_chunk_size, "the phone refused a larger write");
            continue;
        }
        // Nothing taken would repeat for ever, and more than was sent is no answer.
        if (written == 0)
            return unusable_reply("the phone took none of the " + std::to_string(piece) + " bytes at offset " +
                                  std::to_string(offset));
        if (written > piece)
            return unusable_reply("the phone said it took " + std::to_string(written) + " of the " +
                                  std::to_string(piece) + " bytes sent at offset " + std::to_string(offset));
        if (!forced_chunk_ && !write_size_) {
            if (written < piece)
                learn_write_size(whole_kib(written), "the phone took less than was sent");
            else if (piece == size)
                learn_write_size(size, "the phone took all that was sent");
        }
        done += written;
        offset += written;
        last_copied_bytes_ = offset;
        post_progress(window, offset);
    }
    return true;
}

bool efs_mgr::copy_to_phone(const char* local_path, std::int32_t fd, message_window* window,
                            const cancel_check& cancelled) {
    last_copied_bytes_ = 0;
    int local = local_path ? ::open(local_path, O_RDONLY | O_CLOEXEC) : -1;
    if (local < 0) return local_failure(local_path ? errno : ENOENT);

    // The local file is read 64 KiB at a time and sent in requests of the session's
    // write size; what is left of a block short of a whole request goes with the next
    // one, so that no request but the last is short.
    std::vector<std::uint8_t> block(local_block_size + efs_max_write_chunk);
    std::uint32_t offset = 0;
    std::size_t held = 0;
    for (;;) {
        const long count = read_full(local, block.data() + held, local_block_size);
        if (count < 0) {
            const int read_error = errno;
            ::close(local);
            return local_failure(read_error);  // the local file could not be read to its end
        }
        held += static_cast<std::size_t>(count);
        const bool end = count == 0;
        std::size_t sent = 0;
        if (!write_whole_chunk(fd, block.data(), held, offset, window, sent, end, cancelled)) {
            ::close(local);
            return false;
        }
        held -= sent;
        if (held) std::memmove(block.data(), block.data() + sent, held);
        if (end) break;
    }
    ::close(local);
    return true;
}

bool efs_mgr::read_at(std::int32_t fd, std::uint8_t* buffer, std::size_t length, std::uint32_t offset,
                      std::size_t& got) {
    got = 0;
    last_failure_ = failure::none;
    // Nothing lies past what a 32-bit offset reaches.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{UINT32_MAX} - offset));
    std::vector<std::uint8_t> last_piece;
    while (got < length) {
        // A chunk may bring as much as was asked: where fewer are wanted, it lands aside.
        const bool whole = length - got >= read_request_size();
        if (!whole) last_piece.resize(efs_max_read_chunk);
        std::uint8_t* into = whole ? buffer + got : last_piece.data();
        std::uint16_t count = 0, asked = 0;
        if (!read_piece(fd, into, static_cast<std::uint32_t>(offset + got), count, asked, std::nullopt)) return false;
        if (count == 0) break;  // the end of the file
        const std::size_t taken = std::min<std::size_t>(count, length - got);
        if (!whole) std::memcpy(buffer + got, last_piece.data(), taken);
        got += taken;
    }
    return true;
}

bool efs_mgr::write_at(std::int32_t fd, const std::uint8_t* data, std::size_t length, std::uint32_t offset) {
    last_failure_ = failure::none;
    if (length > std::uint64_t{UINT32_MAX} - offset) {
        last_failure_ = failure::invalid_request;
        return false;
    }
    std::size_t done = 0;
    return write_whole_chunk(fd, data, length, offset, nullptr, done, true, {});
}

}  // namespace lumo
