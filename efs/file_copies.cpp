#include "efs/file_copies.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/phone_path.h"
#include "platform/message_window.h"

namespace lumo {
namespace {

void post(const copy_observer& observer, std::uint32_t message, wparam_t wparam) {
    if (observer.progress) observer.progress->post_message(message, wparam, 0);
}

copy_result failed_at(copy_step step, const efs_mgr::outcome& outcome) { return {step, outcome, 0}; }

// Records that `step` failed, as the manager says, unless an earlier step did.
void failed_first(copy_result& result, copy_step step, const efs_mgr& mgr) {
    if (!result) return;
    result.failed = step;
    result.outcome = mgr.last_outcome();
}

copy_result local_failed_at(copy_step step, int error_number) {
    return failed_at(step, {efs_mgr::failure::local_error, 0, error_number});
}

// The PC file an upload reads: a regular file that opens for reading. Only its kind
// is looked at before it is opened, so that nothing else (a device, a pipe) is.
copy_result check_source(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return local_failed_at(copy_step::read_local, errno);
    if (!S_ISREG(st.st_mode)) return {copy_step::local_not_regular, {}, 0};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return local_failed_at(copy_step::read_local, errno);
    ::close(fd);
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

}  // namespace

copy_result copy_file_to_phone(efs_mgr& mgr, const std::string& local_path, const std::string& phone_path,
                               const copy_observer& observer, std::int32_t open_flags, std::int32_t mode) {
    std::uint64_t size = 0;
    if (copy_result source = check_source(local_path, size); !source) return source;

    efs_statfs_info totals{};  // a failed query leaves it all 0
    const bool measured = mgr.statfs_path(parent_dir_of(phone_path).c_str(), totals);
    // In 64 bits: a file system above 4 GiB must not wrap round, nor a file above it.
    const std::uint64_t free_bytes = std::uint64_t{totals.block_size} * totals.avail_blocks;
    if (size > free_bytes) return failed_at(copy_step::no_space, measured ? efs_mgr::outcome{} : mgr.last_outcome());

    std::int32_t fd = 0;
    if (!mgr.open_file(phone_path.c_str(), open_flags, mode, fd)) return failed_at(copy_step::open, mgr.last_outcome());
    post(observer, WM_EFS_PROGRESS_BEGIN, static_cast<std::uint32_t>(size));
    copy_result result;
    if (!mgr.copy_to_phone(local_path.c_str(), fd, observer.progress, observer.cancelled))
        failed_first(result, copy_step::copy, mgr);
    result.bytes_done = mgr.last_copied_bytes();
    // What was written is committed and the file closed, however the copy went.
    if (!mgr.sync_file(phone_path.c_str())) failed_first(result, copy_step::sync, mgr);
    post(observer, WM_EFS_PROGRESS_END, 0);
    if (!mgr.close_file(fd)) failed_first(result, copy_step::close, mgr);
    return result;
}

copy_result copy_file_to_pc(efs_mgr& mgr, const std::string& phone_path, const std::string& local_path,
                            const copy_observer& observer) {
    std::int32_t fd = 0;
    if (!mgr.open_file(phone_path.c_str(), efs_open_read_only, 0, fd))
        return failed_at(copy_step::open, mgr.last_outcome());
    std::int32_t size = 0;  // stays 0 when the phone does not tell
    const bool size_known = mgr.fstat_file(fd, size);
    post(observer, WM_EFS_PROGRESS_BEGIN, static_cast<std::uint32_t>(size));
    copy_result result;
    if (!mgr.copy_to_pc(fd, local_path.c_str(), observer.progress,
                        size_known ? std::optional<std::int32_t>(size) : std::nullopt, observer.cancelled))
        failed_first(result, copy_step::copy, mgr);
    result.bytes_done = mgr.last_copied_bytes();
    post(observer, WM_EFS_PROGRESS_END, 0);
    mgr.close_file(fd);
    return result;
}

}  // namespace lumo
