// Single operations: one request frame, one reply (a sync may repeat its request).
// Each builds its request, runs the exchange and hands the reply to its decoder.
#include <chrono>
#include <thread>

#include "efs/efs_exchange.h"
#include "efs/efs_mgr.h"
#include "efs/efs_replies.h"

namespace lumo {
namespace {

// Reply sizes: with the link's time-outs they bound the wait for a reply that never
// comes (about 1 ms per byte).
constexpr std::uint32_t reply_small = 512;
constexpr std::uint32_t reply_medium = 2048;
constexpr std::uint32_t reply_write = 4096;

using builder_t = efs_nonhdlc_request;
using byte = std::uint8_t;

// Phone-side sync sequence number: each sync_file takes the next value; the first is 1.
std::uint16_t sync_sequence = 0;

constexpr int sync_polls = 7;
constexpr auto sync_poll_pause = std::chrono::milliseconds(10);

// Runs one exchange and decodes its reply with `decode(reply, error)`.
template <typename Exchange, typename Build, typename Decode>
bool request(Exchange& ex, std::uint32_t reply_size, Build build, Decode decode) {
    if (!ex.run(build, reply_size)) return false;
    phone_error error;
    reply_status status = decode(ex.reply(), error);
    return ex.accept(status, error);
}

}  // namespace

bool efs_mgr::open_file(const char* path, std::int32_t flags, std::int32_t mode, std::int32_t& fd) {
    exchange ex(*this);
    return request(
        ex, reply_small,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_open(path, flags, mode, d, c, n); },
        [&](const reply_view& r, phone_error& e) { return decode_open(r, fd, e); });
}

bool efs_mgr::close_file(std::int32_t fd) {
    exchange ex(*this);
    return request(
        ex, reply_medium, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_close(fd, d, c, n); },
        [](const reply_view& r, phone_error& e) { return decode_status(r, 8, e); });
}

bool efs_mgr::stat_path(const char* path, efs_stat_info& info) {
    exchange ex(*this);
    return request(
        ex, reply_small, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_stat(path, d, c, n); },
        [&](const reply_view& r, phone_error& e) { return decode_stat(r, info, e); });
}

bool efs_mgr::statfs_path(const char* path, efs_statfs_info& info) {
    exchange ex(*this);
    return request(
        ex, reply_small,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_statfs(path, d, c, n); },
        [&](const reply_view& r, phone_error& e) { return decode_statfs(r, info, e); });
}

bool efs_mgr::fstat_file(std::int32_t fd, std::int32_t& size) {
    exchange ex(*this);
    return request(
        ex, reply_small, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_fstat(fd, d, c, n); },
        [&](const reply_view& r, phone_error& e) { return decode_fstat(r, size, e); });
}

bool efs_mgr::read_chunk(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count) {
    exchange ex(*this);
    return request(
        ex, efs_chunk_size,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
            return b.build_read(fd, efs_chunk_size, offset, d, c, n);
        },
        [&](const reply_view& r, phone_error& e) { return decode_read(r, buffer, count, e); });
}

bool efs_mgr::write_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length, std::uint32_t offset,
                          std::uint16_t& written) {
    exchange ex(*this);
    return request(
        ex, reply_write,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
            return b.build_write(fd, data, length, offset, d, c, n);
        },
        [&](const reply_view& r, phone_error& e) { return decode_write(r, written, e); });
}

bool efs_mgr::unlink_file(const char* path) {
    exchange ex(*this);
    return request(
        ex, reply_medium, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_unlink(path, d, c, n); },
        [](const reply_view& r, phone_error& e) { return decode_status(r, 8, e); });
}

bool efs_mgr::make_directory(const char* path) {
    exchange ex(*this);
    return request(
        ex, reply_medium, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_mkdir(path, d, c, n); },
        [](const reply_view& r, phone_error& e) { return decode_status(r, 8, e); });
}

bool efs_mgr::remove_directory(const char* path) {
    exchange ex(*this);
    return request(
        ex, reply_medium, [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_rmdir(path, d, c, n); },
        [](const reply_view& r, phone_error& e) { return decode_status(r, 8, e); });
}

bool efs_mgr::open_directory(const char* path, std::uint32_t& handle) {
    exchange ex(*this);
    return request(
        ex, reply_small,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_opendir(path, d, c, n); },
        [&](const reply_view& r, phone_error& e) { return decode_opendir(r, handle, e); });
}

bool efs_mgr::close_directory(std::uint32_t handle) {
    exchange ex(*this);
    return request(
        ex, reply_small,
        [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) { return b.build_closedir(handle, d, c, n); },
        [](const reply_view& r, phone_error& e) { return decode_status(r, 8, e); });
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
    switch (decode_readdir(ex.reply(), entry)) {
        case entry_status::entry: ex.succeed(); return 0;
        case entry_status::end: ex.succeed(); return -1;
        case entry_status::bad: break;
    }
    ex.bad_reply();
    return -2;
}

bool efs_mgr::sync_file(const char* path) {
    const std::uint16_t sequence = ++sync_sequence;
    exchange ex(*this);
    auto build = [&](builder_t& b, byte* d, std::size_t c, std::uint16_t& n) {
        return b.build_sync(sequence, path, d, c, n);
    };

    // The first reply only acknowledges the request; a refusal ends it at once. A
    // reply that cannot be read goes on to the polls.
    if (ex.run(build, reply_medium)) {
        phone_error error;
        if (decode_sync_ack(ex.reply(), error) == reply_status::refused) return ex.accept(reply_status::refused, error);
        if (error) last_error = *error;
    } else if (last_failure_ == failure::invalid_request) {
        return false;
    }

    // Then ask again with the same number until the phone says it is done.
    bool phone_answered = false;
    for (int poll = 0; poll < sync_polls; ++poll) {
        if (!ex.run(build, reply_medium)) continue;  // no usable reply: straight to the next poll
        phone_error error;
        bool done = false;
        reply_status status = decode_sync_poll(ex.reply(), done, error);
        if (status == reply_status::too_short) continue;
        phone_answered = true;
        if (status != reply_status::ok || done) return ex.accept(status, error);
        last_error = *error;
        std::this_thread::sleep_for(sync_poll_pause);
    }
    // The phone never reported the sync complete.
    last_failure_ = phone_answered ? failure::bad_reply : failure::no_reply;
    return false;
}

}  // namespace lumo
