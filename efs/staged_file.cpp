#include "efs/staged_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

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

}  // namespace

staged_file::staged_file(std::string destination) : destination_(std::move(destination)) {
    static std::atomic<unsigned> counter{0};
    temporary_ = destination_ + ".lumo-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    pending_.reserve(local_block_size);
}

bool staged_file::create() {
    // An existing destination we may not write to stays as it is.
    if (::access(destination_.c_str(), F_OK) == 0 && ::access(destination_.c_str(), W_OK) != 0) return false;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

bool staged_file::write(const std::uint8_t* data, std::size_t length) {
    pending_.insert(pending_.end(), data, data + length);
    return pending_.size() < local_block_size || flush();
}

bool staged_file::commit() {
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

void staged_file::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_) ::unlink(temporary_.c_str());
    committed_ = true;  // nothing left to clean up
}

bool staged_file::flush() {
    bool ok = write_all(fd_, pending_.data(), pending_.size());
    pending_.clear();
    return ok;
}

}  // namespace lumo
