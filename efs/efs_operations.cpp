// Single operations: one request frame, one reply (a sync may repeat its request).
// Each builds its request, runs the exchange and hands the reply to its decoder.
#include <algorithm>
#include <chrono>
#include <thread>

#include "efs/efs_errors.h"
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

// A flash commit may take a while: the polls come with growing gaps, for up to five
// seconds, before the commit is taken as unconfirmed (the data is written all the same).
constexpr auto sync_first_pause = std::chrono::milliseconds(10);
constexpr auto sync_longest_pause = std::chrono::milliseconds(500);
constexpr auto sync_patience = std::chrono::seconds(5);
// Polls without a usable reply after which the phone counts as gone.
constexpr int sync_silent_polls = 7;

// The request builder's operation `build` with its own arguments, as the exchange
// calls it: with the destination, its capacity and the frame length to set.
template <typename Build, typename... Args>
auto request_of(Build build, Args... args) {
    return [=](builder_t& builder, byte* destination, std::size_t capacity, std::uint16_t& frame_length) {
        return (builder.*build)(args..., destination, capacity, frame_length);
    };
}

// The decoder `decode` writing its results to `outs` (or, for a pointer, where it
// points), as the exchange calls it: with the reply and the error field to set.
template <typename Decode, typename... Outs>
auto reply_into(Decode decode, Outs&... outs) {
    return [decode, &outs...](const reply_view& reply, phone_error& error) { return decode(reply, outs..., error); };
}

// Replies that carry nothing but their error field, at offset 8.
reply_status status_reply(const reply_view& reply, phone_error& error) { return decode_status(reply, 8, error); }

}  // namespace

bool efs_mgr::open_file(const char* path, std::int32_t flags, std::int32_t mode, std::int32_t& fd) {
    return exchange(*this).request(request_of(&builder_t::build_open, path, flags, mode), reply_small,
                                   reply_into(decode_open, fd));
}

bool efs_mgr::close_file(std::int32_t fd) {
    return exchange(*this).request(request_of(&builder_t::build_close, fd), reply_medium, status_reply);
}

bool efs_mgr::stat_path(const char* path, efs_stat_info& info) {
    return exchange(*this).request(request_of(&builder_t::build_stat, path), reply_small,
                                   reply_into(decode_stat, info));
}

bool efs_mgr::statfs_path(const char* path, efs_statfs_info& info) {
    return exchange(*this).request(request_of(&builder_t::build_statfs, path), reply_small,
                                   reply_into(decode_statfs, info));
}

bool efs_mgr::fstat_file(std::int32_t fd, std::int32_t& size) {
    std::int32_t mode = 0;
    return fstat_file(fd, size, mode);
}

bool efs_mgr::fstat_file(std::int32_t fd, std::int32_t& size, std::int32_t& mode) {
    const auto decode = [&](const reply_view& reply, phone_error& error) {
        return decode_fstat(reply, size, mode, error);
    };
    return exchange(*this).request(request_of(&builder_t::build_fstat, fd), reply_small, decode);
}

bool efs_mgr::read_chunk(std::int32_t fd, std::uint8_t* buffer, std::uint32_t offset, std::uint16_t& count,
                         std::uint16_t ask) {
    ask = std::min(ask, efs_max_read_chunk);
    const std::uint32_t asked = ask;
    const auto decode = [&](const reply_view& reply, phone_error& error) {
        return decode_read(reply, buffer, asked, count, error);
    };
    // The wait for the reply's first byte stays that of the plain chunk: a larger count
    // does not make a silent phone any less gone (the frame's rest gets its own time).
    exchange ex(*this);
    const bool ok = ex.request(request_of(&builder_t::build_read, fd, asked, offset), efs_chunk_size, decode);
    last_refused_by_diag_ = ex.refused_by_diag();
    return ok;
}

bool efs_mgr::write_chunk(std::int32_t fd, const std::uint8_t* data, std::uint16_t length, std::uint32_t offset,
                          std::uint16_t& written) {
    exchange ex(*this);
    const bool ok = ex.request(request_of(&builder_t::build_write, fd, data, length, offset), reply_write,
                               reply_into(decode_write, written));
    last_refused_by_diag_ = ex.refused_by_diag();
    return ok;
}

bool efs_mgr::unlink_file(const char* path) {
    return exchange(*this).request(request_of(&builder_t::build_unlink, path), reply_medium, status_reply);
}

bool efs_mgr::make_directory(const char* path) {
    return exchange(*this).request(request_of(&builder_t::build_mkdir, path), reply_medium, status_reply);
}

bool efs_mgr::remove_directory(const char* path) {
    return exchange(*this).request(request_of(&builder_t::build_rmdir, path), reply_medium, status_reply);
}

bool efs_mgr::rename_path(const char* old_path, const char* new_path) {
    return exchange(*this).request(request_of(&builder_t::build_rename, old_path, new_path), reply_medium,
                                   decode_rename);
}

bool efs_mgr::phone_lacks(efs_subcommand request) const { return lacking_.count(request) != 0; }

template <typename Build, typename Decode>
bool efs_mgr::optional_request(efs_subcommand request, Build build, std::uint32_t reply_size, Decode decode) {
    if (phone_lacks(request)) {
        last_failure_ = failure::unsupported;
        return false;
    }
    exchange ex(*this);
    if (ex.request(build, reply_size, decode)) return true;
    const bool refused_as_unknown =
        ex.refused_by_diag() ||
        (last_failure_ == failure::phone_error && (last_error == efs_einval || last_error == efs_enosys));
    if (refused_as_unknown) {
        lacking_.insert(request);
        last_failure_ = failure::unsupported;
    }
    return false;
}

bool efs_mgr::lstat_path(const char* path, efs_lstat_info& info) {
    return optional_request(efs_lstat, request_of(&builder_t::build_lstat, path), reply_small,
                            reply_into(decode_lstat, info));
}

bool efs_mgr::read_link(const char* path, std::string& target) {
    return optional_request(efs_readlink, request_of(&builder_t::build_readlink, path), reply_medium,
                            reply_into(decode_readlink, target));
}

bool efs_mgr::make_link(const char* target, const char* link_path) {
    return optional_request(efs_symlink, request_of(&builder_t::build_symlink, target, link_path), reply_medium,
                            status_reply);
}

bool efs_mgr::change_mode(const char* path, std::int32_t mode) {
    return optional_request(efs_chmod,
                            request_of(&builder_t::build_chmod,
                                       static_cast<std::uint16_t>(mode & efs_mode_permissions), path),
                            reply_medium, status_reply);
}

bool efs_mgr::open_directory(const char* path, std::uint32_t& handle) {
    return exchange(*this).request(request_of(&builder_t::build_opendir, path), reply_small,
                                   reply_into(decode_opendir, handle));
}

bool efs_mgr::close_directory(std::uint32_t handle) {
    return exchange(*this).request(request_of(&builder_t::build_closedir, handle), reply_small, status_reply);
}

int efs_mgr::read_directory(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry) {
    std::optional<efs_stat_info> details;
    return read_directory_entry(handle, sequence, entry, details, reply_medium);
}

int efs_mgr::read_directory_entry(std::uint32_t handle, std::uint32_t sequence, efs_walk_entry& entry,
                                  std::optional<efs_stat_info>& details, std::uint32_t reply_size) {
    exchange ex(*this);
    details.reset();
    if (!ex.run(request_of(&builder_t::build_readdir, handle, sequence), reply_size)) return -2;
    switch (decode_readdir(ex.reply(), entry, details)) {
        case entry_status::entry: ex.succeed(); return 0;
        case entry_status::end: ex.succeed(); return -1;
        case entry_status::bad: break;
    }
    ex.bad_reply();
    return -2;
}

bool efs_mgr::sync_file(const char* path) {
    last_sync_confirmed_ = true;
    const std::uint16_t sequence = ++sync_sequence;
    exchange ex(*this);
    const auto build = request_of(&builder_t::build_sync, sequence, path);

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
    auto pause = sync_first_pause;
    const auto give_up = std::chrono::steady_clock::now() + sync_patience;
    for (int poll = 1; poll <= sync_silent_polls || std::chrono::steady_clock::now() < give_up; ++poll) {
        if (!ex.run(build, reply_medium)) {
            if (!phone_answered && poll >= sync_silent_polls) break;
            continue;
        }
        // A poll's reply echoes its number first: anything else is a late copy of an
        // earlier reply (the acknowledgement), which says nothing about this poll.
        std::uint16_t echoed = 0;
        if (ex.reply().u16(8, echoed) && echoed != sequence) continue;
        phone_error error;
        bool done = false;
        reply_status status = decode_sync_poll(ex.reply(), done, error);
        if (status == reply_status::too_short) continue;
        phone_answered = true;
        if (status != reply_status::ok || done) return ex.accept(status, error);
        last_error = *error;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, sync_longest_pause);
    }
    if (phone_answered) {
        // It answers, but has not said the commit is done: the data is written, and is
        // kept; the caller tells the user it is unconfirmed.
        last_sync_confirmed_ = false;
        return ex.succeed();
    }
    last_failure_ = failure::no_reply;
    return false;
}

}  // namespace lumo
