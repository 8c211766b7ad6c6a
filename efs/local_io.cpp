/*
 * Loops around read, write and readlink, since one call may deliver less than was asked for.
 */
#include "efs/local_io.h"

#include <cerrno>

#include <unistd.h>

namespace lumo {

long read_full(int fd, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes read before the error are not reported: the caller gets -1, not a partial count.
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so one is supplied here.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_local_link(const std::string& path, std::string& text) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlink cuts silently, so only a count below the buffer size proves the text whole: 256
        // bytes lead to a second read with 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // the text may have been cut: read again
    }
}

}  // namespace lumo
