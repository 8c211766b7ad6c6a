// Single operations: one request frame, one reply (a chunk read may take several
// reads, a sync several requests).
#include <chrono>
#include <cstring>
#include <thread>

#include "efs/efs_exchange.h"
#include "efs/efs_mgr.h"

namespace lumo {
namespace {

// Reply sizes handed to the link; with its time-outs they also bound the wait for a
// reply that never comes (about 1 ms per byte).
constexpr std::uint32_t reply_small = 512;
constexpr std::uint32_t reply_medium = 2048;
constexpr std::uint32_t reply_write = 4096;

using builder_t = efs_nonhdlc_request;
using byte = std::uint8_t;

// Phone-side sync sequence number: each sync_file takes the next value; the first is 1.
std::uint16_t sync_sequence = 0;

constexpr int sync_polls = 7;
constexpr auto sync_poll_pause = std::chrono::milliseconds(10);

// Path-only request with nothing to decode but the error field at 8.
template <typename Exchange, typename Build>
bool path_request(Exchange& ex, Build build) {
    if (!ex.run(build, reply_medium)) return false;
    if (!ex.error_field(8)) return false;
    return ex.succeed();
}

}  // namespace

bool efs_mgr::open_file(const char* path, std::int32_t flags, std::int32_t mode, std::int32_t& fd) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_open(path, flags, mode, d, c, n);
    };
    std::int32_t opened = 0;
    if (!ex.run(build, reply_small) || !ex.error_field(12) || !ex.i32(8, opened)) return false;
    fd = opened;
    return ex.succeed();
}

bool efs_mgr::close_file(std::int32_t fd) {
    exchange ex(*this);
    return path_request(ex, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_close(fd, d, c, n);
    });
}

bool efs_mgr::stat_path(const char* path, efs_stat_info& info) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_stat(path, d, c, n); };
    efs_stat_info got;
    if (!ex.run(build, reply_small) || !ex.error_field(8) || !ex.i32(12, got.mode) || !ex.i32(16, got.size) ||
        !ex.i32(20, got.nlink) || !ex.i32(24, got.atime) || !ex.i32(28, got.mtime) || !ex.i32(32, got.ctime))
        return false;
    info = got;
    return ex.succeed();
}

bool efs_mgr::statfs_path(const char* path, efs_statfs_info& info) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_statfs(path, d, c, n);
    };
    if (!ex.run(build, reply_small) || !ex.error_field(8)) return false;
    std::uint32_t words[10];
    for (int i = 0; i < 10; ++i)
        if (!ex.u32(12 + 4 * i, words[i])) return false;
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
    return ex.succeed();
}

bool efs_mgr::fstat_file(std::int32_t fd, std::int32_t& size) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_fstat(fd, d, c, n); };
    std::int32_t got = 0;
    if (!ex.run(build, reply_small) || !ex.error_field(8) || !ex.i32(16, got)) return false;
    size = got;
    return ex.succeed();
}

bool efs_mgr::read_chunk(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_read(fd, efs_chunk_size, offset, d, c, n);
    };
    if (!ex.run(build, efs_chunk_size)) return false;
    std::uint32_t got = 0;
    if (!ex.error_field(20) || !ex.u32(16, got)) return false;
    // Never trust the count beyond what we asked for or what actually arrived.
    constexpr std::uint32_t data_offset = 24;
    if (got > efs_chunk_size || !ex.has(data_offset, got)) return ex.bad_reply();
    if (got) std::memcpy(buffer, rx_buffer + data_offset, got);
    count = static_cast<std::uint16_t>(got);
    return ex.succeed();
}

bool efs_mgr::write_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length, std::uint32_t offset,
                          std::uint16_t& written) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_write(fd, data, length, offset, d, c, n);
    };
    std::uint16_t got = 0;
    if (!ex.run(build, reply_write) || !ex.error_field(20) || !ex.u16(16, got)) return false;
    written = got;
    return ex.succeed();
}

bool efs_mgr::unlink_file(const char* path) {
    exchange ex(*this);
    return path_request(ex, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_unlink(path, d, c, n);
    });
}

bool efs_mgr::make_directory(const char* path) {
    exchange ex(*this);
    return path_request(ex, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_mkdir(path, d, c, n);
    });
}

bool efs_mgr::remove_directory(const char* path) {
    exchange ex(*this);
    return path_request(ex, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_rmdir(path, d, c, n);
    });
}

bool efs_mgr::open_directory(const char* path, std::uint32_t& handle) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_opendir(path, d, c, n);
    };
    std::uint32_t got = 0;
    if (!ex.run(build, reply_small) || !ex.error_field(12) || !ex.u32(8, got)) return false;
    handle = got;
    return ex.succeed();
}

int efs_mgr::read_directory(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry) {
    return read_directory_entry(handle, sequence, entry, reply_medium);
}

int efs_mgr::read_directory_entry(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry,
                                  std::uint32_t reply_size) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_readdir(handle, sequence, d, c, n);
    };
    if (!ex.run(build, reply_size)) return -2;
    constexpr std::size_t name_offset = 44;
    std::uint8_t first = 0;
    if (!ex.u8(name_offset, first)) return -2;
    if (first == 0) {  // an empty name marks the end; the error field is not consulted
        ex.succeed();
        return -1;
    }
    // The name must end within the bytes that arrived for this reply.
    const std::uint8_t* name = rx_buffer + name_offset;
    const void* end = std::memchr(name, 0, ex.received() - name_offset);
    std::uint32_t type = 0;
    if (!end || !ex.u32(20, type)) {
        ex.bad_reply();
        return -2;
    }
    entry.name.assign(reinterpret_cast<const char*>(name), static_cast<const std::uint8_t*>(end) - name);
    entry.type = type == 0 ? entry_file : type == 1 ? entry_directory : entry_link;
    ex.succeed();
    return 0;
}

bool efs_mgr::close_directory(std::uint32_t handle) {
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_closedir(handle, d, c, n);
    };
    if (!ex.run(build, reply_small) || !ex.error_field(8)) return false;
    return ex.succeed();
}

bool efs_mgr::sync_file(const char* path) {
    const std::uint16_t sequence = ++sync_sequence;
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_sync(sequence, path, d, c, n);
    };

    // The first reply only acknowledges the request; a refusal ends it at once.
    if (ex.run(build, reply_medium)) {
        std::int32_t error = 0;
        if (ex.i32(8, error)) {
            last_error = error;
            if (error != 0) {
                last_failure_ = failure::phone_error;
                return false;
            }
        }
    } else if (last_failure_ == failure::invalid_request) {
        return false;
    }

    // Then ask again with the same number until the phone says it is done.
    bool phone_answered = false;
    for (int poll = 0; poll < sync_polls; ++poll) {
        std::int32_t error = 0;
        std::uint8_t done = 0;
        // A poll without a usable reply goes straight on to the next one.
        if (!ex.run(build, reply_medium) || !ex.i32(11, error) || !ex.u8(10, done)) continue;
        phone_answered = true;
        last_error = error;
        if (error != 0) {
            last_failure_ = failure::phone_error;
            return false;
        }
        if (done == 1) return ex.succeed();
        std::this_thread::sleep_for(sync_poll_pause);
    }
    // The phone never reported the sync complete.
    last_failure_ = phone_answered ? failure::bad_reply : failure::no_reply;
    return false;
}

}  // namespace lumo
