#include "efs/staged_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "efs/local_io.h"

namespace lumo {
namespace {

// More links than this in a row are a loop, as the system itself judges.
constexpr int max_link_hops = 40;
// Names made for the temporary file before giving up on finding a free one.
constexpr int name_attempts = 100;

// "dir/sub/" of "dir/sub/name"; "" for a bare name.
std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file `path` stands for once symbolic links are followed. Read link by link,
// so that a dangling link still gives the file to create.
bool follow_links(std::string path, std::string& target, int& error) {
    for (int hops = 0; hops <= max_link_hops; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            target = path;  // not there (yet)
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link;
        if (!read_local_link(path, link)) {
            error = errno;
            return false;
        }
        // A relative link is read from the folder that holds it.
        path = !link.empty() && link[0] == '/' ? link : folder_of(path) + link;
    }
    error = ELOOP;
    return false;
}

// Longest file name the folder accepts.
std::size_t name_limit(const std::string& folder) {
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::string hex(unsigned long value) {
    char text[2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

// A hidden name beside `target` that says whose it is and fits the folder's limit:
// the destination's own name is shortened in it (at a character boundary), never the
// destination itself.
std::string temporary_name(const std::string& target, unsigned serial) {
    const std::string folder = folder_of(target);
    std::string name = name_of(target);
    const std::string tag = ".lumo-" + hex(static_cast<unsigned long>(::getpid())) + "-" + hex(serial);
    const std::size_t limit = name_limit(folder);
    std::size_t room = limit > tag.size() + 1 ? limit - tag.size() - 1 : 0;
    if (name.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) --room;  // UTF-8 continuation
        name.resize(room);
    }
    return folder + "." + name + tag;
}

}  // namespace

staged_file::staged_file(std::string destination) : destination_(std::move(destination)) {
    pending_.reserve(local_block_size);
}

bool staged_file::fail(int error) {
    error_ = error;
    return false;
}

void staged_file::set_mode(mode_t bits, bool exact) {
    exact_mode_ = exact;
    new_file_bits_ = exact ? (bits & 07777) : (bits & 0777);
}

bool staged_file::create() {
    if (destination_.empty()) return fail(ENOENT);
    struct stat st {};
    if (replace_links_) {
        target_ = destination_;
        if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return create_beside();  // renamed over it
    } else if (!follow_links(destination_, target_, error_)) {
        return false;
    }

    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        existed_ = true;
        mode_ = st.st_mode & 0777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        // An existing destination we may not write to stays as it is.
        if (::access(target_.c_str(), W_OK) != 0) return fail(errno);
        // Never rename over a device or a pipe: write into it, as cp does.
        if (!S_ISREG(st.st_mode)) return stage_elsewhere();
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    if (create_beside()) return true;
    // A writable file in a folder we may not write to can still be updated in place.
    if (existed_ && (error_ == EACCES || error_ == EPERM)) return stage_elsewhere();
    return false;
}

bool staged_file::create_beside() {
    static std::atomic<unsigned> serial{0};
    // Until it is complete, the download of an existing file, or one whose bits are
    // set exactly, is for our eyes only: commit() gives it its bits. A new file gets
    // its bits as it is made, masked by the umask.
    const mode_t creation_mode = existed_ || exact_mode_ ? 0600 : new_file_bits_;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = temporary_name(target_, serial++);
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation_mode);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

bool staged_file::stage_elsewhere() {
    // Opening for writing changes nothing yet, and tells now whether we may.
    target_fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (target_fd_ < 0) return fail(errno);
    const char* tmpdir = std::getenv("TMPDIR");
    staging_folder_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string pattern = staging_folder_ + "/lumo-download-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        failure_folder_ = staging_folder_;
        return fail(errno);
    }
    // Nameless from here on: nothing is left behind, whatever happens.
    ::unlink(pattern.c_str());
    return true;
}

bool staged_file::write(const std::uint8_t* data, std::size_t length) {
    if (fd_ < 0) return fail(EBADF);
    pending_.insert(pending_.end(), data, data + length);
    return pending_.size() < local_block_size || flush();
}

bool staged_file::flush() {
    bool ok = write_all(fd_, pending_.data(), pending_.size());
    int error = errno;
    pending_.clear();
    if (!ok && temporary_.empty()) failure_folder_ = staging_folder_;
    return ok || fail(error);
}

bool staged_file::reread(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return fail(EBADF);
    if (!pending_.empty() && !flush()) return false;
    while (got < length) {
        const ssize_t n = ::pread(fd_, buffer + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool staged_file::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (!flush()) return false;
    return temporary_.empty() ? commit_in_place() : commit_by_rename();
}

bool staged_file::commit_by_rename() {
    if (existed_) {
        // Best effort: only root may hand a file to its owner, and only a member of
        // the group may set it. Ownership first: a change of owner clears mode bits.
        if (::fchown(fd_, owner_, group_) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), group_) != 0) {
            // the file stays ours, with our group
        }
    }
    if (existed_ || exact_mode_) {
        if (::fchmod(fd_, exact_mode_ ? new_file_bits_ : mode_) != 0) return fail(errno);
    }
    if (::fsync(fd_) != 0) return fail(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    done_ = true;
    return true;
}

// Whether `fd`, a regular file, has room for `size` bytes: reserved where the file
// system can, else judged by its free space.
static int reserve_room(int fd, off_t size) {
    const int reserved = ::posix_fallocate(fd, 0, size);
    if (reserved == 0 || (reserved != EOPNOTSUPP && reserved != EINVAL && reserved != ENOSYS)) return reserved;
    struct stat st {};
    struct statvfs totals {};
    if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &totals) != 0) return 0;  // nothing to judge by: go on
    const std::uint64_t needed = size > st.st_size ? static_cast<std::uint64_t>(size - st.st_size) : 0;
    return needed > std::uint64_t{totals.f_bavail} * totals.f_frsize ? ENOSPC : 0;
}

bool staged_file::commit_in_place() {
    // The whole download is on the PC: only now is the old file touched, once there
    // is room for all of it, so that a full disk never leaves it half overwritten.
    struct stat staged {};
    struct stat old {};
    if (::fstat(fd_, &staged) != 0 || ::fstat(target_fd_, &old) != 0) return fail(errno);
    if (S_ISREG(old.st_mode)) {
        if (const int error = reserve_room(target_fd_, staged.st_size)) return fail(error);
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(errno);
    pending_.resize(local_block_size);
    off_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd_, pending_.data(), pending_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (!write_all(target_fd_, pending_.data(), static_cast<std::size_t>(n))) return fail(errno);
        total += n;
    }
    pending_.clear();
    struct stat st {};
    if (::fstat(target_fd_, &st) != 0) return fail(errno);
    if (S_ISREG(st.st_mode)) {  // the old file may have been longer
        if (::ftruncate(target_fd_, total) != 0) return fail(errno);
        if (exact_mode_ && ::fchmod(target_fd_, new_file_bits_) != 0) return fail(errno);
        if (::fsync(target_fd_) != 0) return fail(errno);
    }
    int fd = target_fd_;
    target_fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    done_ = true;
    return true;
}

void staged_file::discard() {
    if (fd_ >= 0) ::close(fd_);
    if (target_fd_ >= 0) ::close(target_fd_);
    fd_ = target_fd_ = -1;
    if (!done_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    done_ = true;  // nothing left to clean up
}

}  // namespace lumo
