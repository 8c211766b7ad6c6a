// Whole-file copies between the phone and the PC, 1024 bytes per request.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_mgr.h"
#include "platform/message_window.h"

namespace lumo {
namespace {

// The PC's file is read or written this much at a time, many chunks per call.
constexpr std::size_t local_block_size = 64 * 1024;

void post_progress(message_window* window, std::uint32_t bytes_so_far) {
    if (window) window->post_message(WM_EFS_PROGRESS_STEP, bytes_so_far, 0);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to `length` bytes, fewer only at the end of the file; -1 on error.
long read_full(int fd, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// A file that receives a download under a temporary name beside its destination and
// takes the destination's name only once it is complete, so a copy that fails
// part-way never destroys the file that was there. Chunks are gathered and written
// 64 KiB at a time: 16 write calls per MiB instead of one per 1 KiB chunk.
class staged_file {
public:
    explicit staged_file(std::string destination) : destination_(std::move(destination)) {
        static std::atomic<unsigned> counter{0};
        temporary_ = destination_ + ".lumo-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        pending_.reserve(local_block_size);
    }
    ~staged_file() { discard(); }

    bool create() {
        // An existing destination we may not write to stays as it is.
        if (::access(destination_.c_str(), F_OK) == 0 && ::access(destination_.c_str(), W_OK) != 0) return false;
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    bool write(const std::uint8_t* data, std::size_t length) {
        pending_.insert(pending_.end(), data, data + length);
        return pending_.size() < local_block_size || flush();
    }

    bool commit() {
        bool ok = flush();
        ok = ok && ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok && std::rename(temporary_.c_str(), destination_.c_str()) == 0) {
            committed_ = true;
            return true;
        }
        return false;
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!committed_) ::unlink(temporary_.c_str());
        committed_ = true;  // nothing left to clean up
    }

private:
    bool flush() {
        bool ok = write_all(fd_, pending_.data(), pending_.size());
        pending_.clear();
        return ok;
    }

    std::string destination_;
    std::string temporary_;
    std::vector<std::uint8_t> pending_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

bool efs_mgr::copy_to_pc(std::int32_t fd, const char* local_path, message_window* window,
                         std::optional<std::int32_t> phone_size) {
    staged_file local(local_path ? local_path : "");
    if (!local_path || !*local_path || !local.create()) {
        last_failure_ = failure::local_error;
        return false;
    }

    // A size the phone cannot have meant is no size.
    const bool size_known = phone_size.has_value() && *phone_size >= 0;
    const std::uint64_t size = size_known ? static_cast<std::uint64_t>(*phone_size) : 0;
    // Never read past what a 32-bit offset reaches.
    const std::uint64_t limit =
        std::min<std::uint64_t>(size_known ? size + download_growth_margin : unknown_size_limit, UINT32_MAX);

    std::uint8_t buffer[efs_chunk_size];
    std::uint64_t offset = 0;
    for (;;) {
        std::uint16_t count = 0;
        // A failed read leaves the local file as it was: the partial download is discarded.
        if (!read_chunk(fd, buffer, static_cast<std::uint32_t>(offset), count)) return false;
        // The phone's data ended before the size it gave, or runs on past it.
        if ((count == 0 && size_known && offset < size) || offset + count > limit) {
            last_failure_ = failure::bad_reply;
            return false;
        }
        if (!local.write(buffer, count)) {
            last_failure_ = failure::local_error;
            return false;
        }
        offset += count;
        // A short chunk is the last one, unless the file's size is not reached yet:
        // then the phone gave less than it had, and the rest is read from where it
        // stopped.
        if (count != efs_chunk_size && (!size_known || offset >= size)) break;
        post_progress(window, static_cast<std::uint32_t>(offset));
    }
    if (!local.commit()) {
        last_failure_ = failure::local_error;
        return false;
    }
    return true;
}

bool efs_mgr::write_whole_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length,
                                std::uint32_t& offset, message_window* window) {
    std::uint16_t done = 0;
    while (done < length) {
        std::uint16_t written = 0;
        if (!write_chunk(fd, data + done, static_cast<std::uint16_t>(length - done), offset, written)) return false;
        // Nothing taken would repeat for ever, and more than was sent is no answer.
        if (written == 0 || written > length - done) {
            last_failure_ = failure::bad_reply;
            return false;
        }
        done = static_cast<std::uint16_t>(done + written);
        offset += written;
        post_progress(window, offset);
    }
    return true;
}

bool efs_mgr::copy_to_phone(const char* local_path, std::int32_t fd, message_window* window) {
    int local = local_path ? ::open(local_path, O_RDONLY | O_CLOEXEC) : -1;
    if (local < 0) {
        last_failure_ = failure::local_error;
        return false;
    }

    // The local file is read 64 KiB at a time and sent 1024 bytes per request.
    std::vector<std::uint8_t> block(local_block_size);
    std::uint32_t offset = 0;
    long count = read_full(local, block.data(), block.size());
    while (count > 0) {
        for (long at = 0; at < count; at += efs_chunk_size) {
            const auto length = static_cast<std::uint16_t>(std::min<long>(efs_chunk_size, count - at));
            if (!write_whole_chunk(fd, block.data() + at, length, offset, window)) {
                ::close(local);
                return false;
            }
        }
        count = read_full(local, block.data(), block.size());
    }
    ::close(local);
    if (count < 0) {  // the local file could not be read to its end
        last_failure_ = failure::local_error;
        return false;
    }
    return true;
}

}  // namespace lumo
