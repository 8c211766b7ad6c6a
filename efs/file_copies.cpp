#include "efs/file_copies.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_errors.h"
#include "efs/local_io.h"
#include "efs/phone_path.h"
#include "efs/phone_rename.h"
#include "efs/staged_file.h"
#include "platform/message_window.h"

namespace lumo {
namespace {

using failure = efs_mgr::failure;

// Temporary names tried before an upload gives up finding a free one.
constexpr int temporary_name_attempts = 16;

void post(const copy_observer& observer, std::uint32_t message, wparam_t wparam) {
    if (observer.progress) observer.progress->post_message(message, wparam, 0);
}

copy_result failed_at(copy_step step, const efs_mgr::outcome& outcome) {
    copy_result result;
    result.failed = step;
    result.outcome = outcome;
    return result;
}

// Records that `step` failed, as the manager says, unless an earlier step did.
void failed_first(copy_result& result, copy_step step, const efs_mgr& mgr) {
    if (!result) return;
    result.failed = step;
    result.outcome = mgr.last_outcome();
}

copy_result local_failed_at(copy_step step, int error_number) {
    return failed_at(step, {failure::local_error, 0, error_number});
}

// The PC file an upload reads: a regular file that opens for reading. Only its kind
// is looked at before it is opened, so that nothing else (a device, a pipe) is.
copy_result check_source(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return local_failed_at(copy_step::read_local, errno);
    if (!S_ISREG(st.st_mode)) return failed_at(copy_step::local_not_regular, {});
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return local_failed_at(copy_step::read_local, errno);
    ::close(fd);
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

// A file larger than the free space of the phone directory it goes to is refused; a
// failed totals query counts as no free space.
copy_result check_space(efs_mgr& mgr, const std::string& phone_path, std::uint64_t size) {
    efs_statfs_info totals{};  // a failed query leaves it all 0
    const bool measured = mgr.statfs_path(parent_dir_of(phone_path).c_str(), totals);
    // In 64 bits: a file system above 4 GiB must not wrap round, nor a file above it.
    const std::uint64_t free_bytes = std::uint64_t{totals.block_size} * totals.avail_blocks;
    if (size > free_bytes) return failed_at(copy_step::no_space, measured ? efs_mgr::outcome{} : mgr.last_outcome());
    return {};
}

// Whether a file whose copy failed is still synced before it is closed.
enum class sync_rule { always, only_whole };

// The open phone file `fd` (at `phone_path`) gets the PC file's data, is synced and
// closed, with the progress messages around the copy.
copy_result fill_phone_file(efs_mgr& mgr, std::int32_t fd, const std::string& local_path, std::uint64_t size,
                            const std::string& phone_path, const copy_observer& observer, sync_rule sync) {
    post(observer, WM_EFS_PROGRESS_BEGIN, static_cast<std::uint32_t>(size));
    copy_result result;
    if (!mgr.copy_to_phone(local_path.c_str(), fd, observer.progress, observer.cancelled))
        failed_first(result, copy_step::copy, mgr);
    result.bytes_done = mgr.last_copied_bytes();
    if ((result || sync == sync_rule::always) && !mgr.sync_file(phone_path.c_str()))
        failed_first(result, copy_step::sync, mgr);
    else if (result && !mgr.last_sync_confirmed())
        result.sync_unconfirmed = true;
    post(observer, WM_EFS_PROGRESS_END, 0);
    if (!mgr.close_file(fd)) failed_first(result, copy_step::close, mgr);
    return result;
}

// Opens `phone_path` with `flags` and fills it.
copy_result write_phone_file(efs_mgr& mgr, const std::string& local_path, std::uint64_t size,
                             const std::string& phone_path, const copy_observer& observer, std::int32_t flags,
                             std::int32_t mode, sync_rule sync) {
    std::int32_t fd = 0;
    if (!mgr.open_file(phone_path.c_str(), flags, mode, fd)) return failed_at(copy_step::open, mgr.last_outcome());
    return fill_phone_file(mgr, fd, local_path, size, phone_path, observer, sync);
}

// Removes a phone file that an upload made and must not leave, unless the phone gave
// no reply to the last request: asking again would only wait as long. What could not
// be removed is named in the result.
void remove_made_file(efs_mgr& mgr, const std::string& path, copy_result& result) {
    result.bytes_done = 0;  // nothing of it stays on the phone
    if (mgr.last_failure() != failure::no_reply &&
        (mgr.unlink_file(path.c_str()) || mgr.refused(efs_enoent)))
        return;
    result.left_behind = path;
}

// A different salt for every temporary name of the process, and of any two processes.
unsigned next_salt() {
    static const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                                 static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    static std::atomic<unsigned> serial{0};
    return seed + 40503u * serial++;
}

// Creates a temporary file beside `phone_path` under a name that nothing has: a name
// the phone does not know, opened so that it fails should another take it meanwhile.
copy_result open_temporary(efs_mgr& mgr, const std::string& phone_path, std::int32_t mode, std::string& temporary,
                           std::int32_t& fd) {
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        temporary = phone_temporary_name(phone_path, next_salt());
        efs_stat_info taken;
        if (mgr.stat_path(temporary.c_str(), taken)) continue;
        if (!mgr.refused(efs_enoent)) return failed_at(copy_step::open, mgr.last_outcome());
        if (mgr.open_file(temporary.c_str(), efs_open_write_create_exclusive, mode, fd)) return {};
        if (!mgr.refused(efs_eexist)) return failed_at(copy_step::open, mgr.last_outcome());
    }
    return failed_at(copy_step::open, {failure::phone_error, efs_eexist, 0});
}

// Whether `name` is the temporary name of an upload to a file named `file_name` (as
// phone_temporary_name makes them, whatever the salt).
bool is_temporary_of(const std::string& name, const std::string& file_name) {
    const std::string model = last_component(phone_temporary_name(file_name, 0));
    const std::size_t digits = model.size() - 4;
    if (name.size() != model.size() || name.compare(0, digits, model, 0, digits) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(digits), name.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files that uploads to `phone_path` cut off before their end
// (a killed program, a lost link) left in its directory.
void remove_stale_temporaries(efs_mgr& mgr, const std::string& phone_path) {
    const std::string dir = parent_dir_of(phone_path);
    const std::string name = last_component(phone_path);
    std::vector<efs_dir_entry> entries;
    if (name.empty() || !mgr.list_directory(dir.c_str(), entries, efs_mgr::listing_fields::names_only)) return;
    for (const efs_dir_entry& entry : entries)
        if (entry.type == entry_file && is_temporary_of(entry.name, name))
            mgr.unlink_file(join_phone_path(dir, entry.name).c_str());
}

// Fills a temporary file and renames it over `phone_path`; anything short of that
// leaves `phone_path` as it was.
copy_result replace_safely(efs_mgr& mgr, const std::string& local_path, std::uint64_t size,
                           const std::string& phone_path, const copy_observer& observer, std::int32_t mode,
                           bool verify) {
    std::string temporary;
    std::int32_t fd = 0;
    if (copy_result opened = open_temporary(mgr, phone_path, mode, temporary, fd); !opened) return opened;
    copy_result result = fill_phone_file(mgr, fd, local_path, size, temporary, observer, sync_rule::only_whole);
    if (result && verify) {
        const std::uint64_t done = result.bytes_done;
        const bool unconfirmed = result.sync_unconfirmed;
        result = compare_with_phone(mgr, temporary, local_path, observer.cancelled);
        result.bytes_done = done;
        result.sync_unconfirmed = unconfirmed;
    }
    if (!result) {
        remove_made_file(mgr, temporary, result);
        return result;
    }

    const rename_result renamed = rename_replacing(mgr, temporary, phone_path);
    if (renamed) return result;
    copy_result refused = failed_at(copy_step::rename, renamed.outcome);
    if (renamed.destination_removed) {
        // The old file is gone: the new data must stay where it is.
        refused.destination_removed = true;
        refused.left_behind = temporary;
        return refused;
    }
    // Any other refusal keeps the old file.
    remove_made_file(mgr, temporary, refused);
    return refused;
}

// Opens the phone file for reading, asks its size and mode (a failed fstat leaves them
// unknown, 0), runs `read(fd, size, mode)` between the progress messages, and closes
// the file: a file that was read whole is a success whatever its close says.
template <typename Read>
copy_result read_from_phone(efs_mgr& mgr, const std::string& phone_path, const copy_observer& observer, Read read) {
    std::int32_t fd = 0;
    if (!mgr.open_file(phone_path.c_str(), efs_open_read_only, 0, fd))
        return failed_at(copy_step::open, mgr.last_outcome());
    std::int32_t size = 0;  // stays 0 when the phone does not tell
    std::int32_t mode = 0;
    const bool size_known = mgr.fstat_file(fd, size, mode);
    post(observer, WM_EFS_PROGRESS_BEGIN, static_cast<std::uint32_t>(size));
    copy_result result;
    if (!read(fd, size_known ? std::optional<std::int32_t>(size) : std::nullopt, mode))
        failed_first(result, copy_step::copy, mgr);
    result.bytes_done = mgr.last_copied_bytes();
    post(observer, WM_EFS_PROGRESS_END, 0);
    mgr.close_file(fd);
    return result;
}

// What an upload finds at its destination.
enum class destination { absent, file, other };

// Where an upload's data goes: the path asked for, or the target of the link there.
struct upload_target {
    destination there = destination::absent;
    std::string path;
    std::int32_t mode = 0;  // an existing file's
};

// More links than this in a row are a loop, as a POSIX system judges.
constexpr int max_link_hops = 40;

// Looks at the destination by itself and follows a link there to its target.
copy_result find_upload_target(efs_mgr& mgr, const std::string& phone_path,
                               const std::optional<listed_destination>& listed, upload_target& target) {
    target.path = phone_path;
    for (int hops = 0; hops <= max_link_hops; ++hops) {
        efs_dir_entry entry;
        bool present = false;
        if (hops == 0 && listed) {
            present = listed->present;
            entry = listed->entry;
        } else if (mgr.entry_at(target.path.c_str(), entry, false)) {
            present = true;
        } else if (!mgr.refused(efs_enoent)) {
            // No valid reply, or the phone will not say what is there.
            return failed_at(copy_step::open, mgr.last_outcome());
        }
        if (!present) {
            target.there = destination::absent;
            return {};
        }
        if (entry.type != entry_link) {
            target.there = entry.type == entry_file ? destination::file : destination::other;
            target.mode = entry.mode;
            return {};
        }
        // A link stays a link: its target gets the data.
        std::string link_text;
        if (!mgr.read_link(target.path.c_str(), link_text)) return failed_at(copy_step::open, mgr.last_outcome());
        target.path = link_destination(target.path, link_text);
    }
    return failed_at(copy_step::open, {failure::phone_error, efs_eloop, 0});
}

// Reads the phone file `phone_path` and compares it with what `local(offset, buffer,
// length)` gives (the bytes read, fewer at the end, -1 with errno on failure): success
// when both hold the same bytes; otherwise failed is verify, with differs_at set when
// the contents differ (read_local for the PC's side).
template <typename Local>
copy_result compare_phone_with(efs_mgr& mgr, const std::string& phone_path, Local local,
                               const cancel_check& cancelled) {
    std::optional<std::uint64_t> differs_at;
    std::uint64_t compared = 0;
    std::vector<std::uint8_t> ours;
    int local_error = 0;
    const auto compare = [&](const std::uint8_t* data, std::size_t length) {
        ours.resize(length);
        const long got = local(compared, ours.data(), length);
        if (got < 0) {
            local_error = errno ? errno : EIO;
            return local_error;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (i == static_cast<std::size_t>(got) || ours[i] != data[i]) {
                differs_at = compared + i;
                break;
            }
        }
        compared += length;
        return 0;
    };
    // The first difference settles it: nothing more is read.
    const auto stop = [&] { return differs_at.has_value() || (cancelled && cancelled()); };
    const copy_result read = read_phone_file(mgr, phone_path, compare, {nullptr, stop});

    if (differs_at) {
        copy_result result = failed_at(copy_step::verify, {});
        result.differs_at = differs_at;
        return result;
    }
    if (local_error) return local_failed_at(copy_step::read_local, local_error);
    if (!read) return failed_at(copy_step::verify, read.outcome);
    // The phone's file has ended: the PC's must end there too.
    std::uint8_t more = 0;
    const long extra = local(compared, &more, 1);
    if (extra < 0) return local_failed_at(copy_step::read_local, errno ? errno : EIO);
    if (extra > 0) {
        copy_result result = failed_at(copy_step::verify, {});
        result.differs_at = compared;
        return result;
    }
    return {};
}

}  // namespace

copy_result copy_file_to_phone(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                               const copy_observer& observer, std::int32_t open_flags, std::int32_t mode) {
    std::uint64_t size = 0;
    if (copy_result source = check_source(local_path, size); !source) return source;
    if (copy_result space = check_space(mgr, phone_path, size); !space) return space;
    // What was written is committed and the file closed, however the copy went.
    return write_phone_file(mgr, local_path, size, phone_path, observer, open_flags, mode, sync_rule::always);
}

copy_result copy_file_to_pc(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                            const copy_observer& observer) {
    return download_file(mgr, phone_path, local_path, observer);
}

copy_result read_phone_file(efs_mgr& mgr, const std::string& phone_path, const efs_mgr::chunk_sink& sink,
                            const copy_observer& observer) {
    return read_from_phone(mgr, phone_path, observer,
                           [&](std::int32_t fd, std::optional<std::int32_t> size, std::int32_t) {
                               return mgr.read_file(fd, sink, observer.progress, size, observer.cancelled);
                           });
}

copy_result upload_file(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                        const copy_observer& observer, const upload_options& options) {
    std::uint64_t size = 0;
    if (copy_result source = check_source(local_path, size); !source) return source;

    upload_target target;
    if (copy_result found = find_upload_target(mgr, phone_path, options.destination, target); !found) return found;
    if (options.keep_existing && target.there != destination::absent) {
        copy_result kept;
        kept.skipped = true;
        return kept;
    }
    const std::string& path = target.path;
    if (copy_result space = check_space(mgr, path, size); !space) return space;

    const auto finish = [&](copy_result result) {
        if (path != phone_path) result.written_to = path;
        if (!result || !options.set_mode_after || !options.mode) return result;
        if (!mgr.change_mode(path.c_str(), *options.mode)) {
            result.mode_not_set = true;
            result.mode_outcome = mgr.last_outcome();
        }
        return result;
    };
    const auto compare = [&](copy_result& result) {
        if (!result || !options.verify) return;
        const std::uint64_t done = result.bytes_done;
        const bool unconfirmed = result.sync_unconfirmed;
        result = compare_with_phone(mgr, path, local_path, observer.cancelled);
        result.bytes_done = done;
        result.sync_unconfirmed = unconfirmed;
    };
    if (options.clear_stale_temporaries) remove_stale_temporaries(mgr, path);
    // Not a file (a directory): the phone's open says what it thinks of it.
    if (options.in_place || target.there == destination::other) {
        copy_result result =
            write_phone_file(mgr, local_path, size, path, observer, efs_open_write_create_truncate,
                             options.mode.value_or(efs_new_file_mode), sync_rule::always);
        compare(result);
        return finish(result);
    }
    // A new file, like a replaced one, gets its name only once it is whole: until then
    // the data lies under a temporary name, so that a copy cut off by a lost link or a
    // killed program never leaves a file that looks complete.
    const std::int32_t mode = target.there == destination::absent
                                  ? options.mode.value_or(efs_new_file_mode)
                                  : options.mode.value_or(target.mode & efs_mode_permissions);
    return finish(replace_safely(mgr, local_path, size, path, observer, mode, options.verify));
}

copy_result download_file(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                          const copy_observer& observer, const download_options& options) {
    struct stat st {};
    if (options.keep_existing && ::lstat(local_path.c_str(), &st) == 0) {
        copy_result kept;
        kept.skipped = true;
        return kept;
    }
    // The data goes aside first: a download that fails, or does not compare equal, never
    // takes the local file's place.
    staged_file local(local_path);
    if (options.replace_links) local.replace_links();
    std::optional<std::int32_t> phone_mode = options.phone_mode;
    int create_error = 0;
    const auto to_local = [&](const std::uint8_t* data, std::size_t length) {
        return local.write(data, length) ? 0 : (local.error() ? local.error() : EIO);
    };
    const auto read = [&](std::int32_t fd, std::optional<std::int32_t> size, std::int32_t mode) {
        // The open file's mode, when nobody said: a phone that leaves it 0 tells none.
        if (!phone_mode && (mode & efs_mode_permissions)) phone_mode = mode;
        const auto bits = static_cast<mode_t>(phone_mode.value_or(0666) & efs_mode_permissions);
        local.set_mode(bits, options.exact_mode && phone_mode.has_value());
        if (!local.create()) {
            create_error = local.error() ? local.error() : EIO;
            return false;
        }
        return mgr.read_file(fd, to_local, observer.progress, size, observer.cancelled);
    };
    // A failure in the staging folder names it: the destination is not what lacks room.
    const auto name_staging_folder = [&](copy_result& failed) {
        if (failed.outcome.why == failure::local_error && !local.failure_folder().empty())
            failed.outcome.detail = "by way of the staging folder " + local.failure_folder();
        return failed;
    };
    copy_result result = read_from_phone(mgr, phone_path, observer, read);
    if (create_error) {
        copy_result failed = local_failed_at(copy_step::copy, create_error);
        return name_staging_folder(failed);
    }
    if (!result) {
        result.bytes_done = 0;  // nothing reached the destination
        return name_staging_folder(result);
    }

    const std::uint64_t received = result.bytes_done;
    if (options.verify) {
        const auto staged = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t length) -> long {
            std::size_t got = 0;
            if (!local.reread(offset, buffer, length, got)) {
                errno = local.error();
                return -1;
            }
            return static_cast<long>(got);
        };
        result = compare_phone_with(mgr, phone_path, staged, observer.cancelled);
        result.bytes_done = received;
        if (!result) return result;
    }
    if (!local.commit()) {
        result = local_failed_at(copy_step::copy, local.error());
        return name_staging_folder(result);
    }
    result.bytes_done = received;
    return result;
}

copy_result compare_with_phone(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                               const cancel_check& cancelled) {
    // O_NONBLOCK: a pipe or a device is not waited on, only refused.
    const int local = ::open(local_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (local < 0) return local_failed_at(copy_step::read_local, errno);
    struct stat st {};
    if (::fstat(local, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(local);
        return failed_at(copy_step::local_not_regular, {});
    }
    const auto from_file = [local](std::uint64_t, std::uint8_t* buffer, std::size_t length) {
        return read_full(local, buffer, length);
    };
    copy_result result = compare_phone_with(mgr, phone_path, from_file, cancelled);
    ::close(local);
    return result;
}

}  // namespace lumo
