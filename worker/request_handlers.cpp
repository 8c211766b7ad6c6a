#include "worker/request_handlers.h"

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_mgr.h"
#include "efs/phone_path.h"
#include "platform/message_window.h"
#include "worker/panes.h"

namespace lumo {
namespace {

constexpr int connect_attempts = 5;
const char* const scrub_directory = "/efs_public/fs_scrub/1/";

void post_to(message_window* window, std::uint32_t message, wparam_t wparam) {
    if (window) window->post_message(message, wparam, 0);
}

void tell_user(const std::string& text) {
    if (auto* host = current_message_box_host()) host->show_message(text);
}

// Says so when the phone listed more than a listing takes in (a phone that never
// ends a directory): what is shown, or removed, is then not all there is.
void tell_if_cut_short(const std::string& path, const char* what_happened) {
    if (!efs_mgr::instance()->last_listing().cut_short) return;
    tell_user("The phone listed more entries in " + path + " than can be taken in (" +
              std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
              std::to_string(efs_mgr::max_walk_entries) + " in all); " + what_happened);
}

}  // namespace

std::optional<std::uint64_t> local_file_bytes(const std::string& path) {
    // Non-blocking, so that probing a FIFO cannot hang the worker.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t local_file_size(const std::string& path) {
    return static_cast<std::uint32_t>(local_file_bytes(path).value_or(0));
}

bool on_connect() {
    for (int attempt = 0; attempt < connect_attempts; ++attempt)
        if (efs_mgr::instance()->handshake()) return true;
    return false;
}

void on_list_dir(const efs_list_request& request) {
    std::vector<efs_dir_entry> entries;
    if (!efs_mgr::instance()->list_directory(request.path.c_str(), entries)) return;  // panes keep what they show
    if (auto* tree = current_tree_pane()) tree->PopulateChildren(request.tree_item, entries);
    if (auto* list = current_list_pane()) list->FillFromEntries(request.path, entries);
    tell_if_cut_short(request.path, "only the first of them are shown.");
}

void on_put_file(const efs_put_request& request) {
    const std::string dir = parent_dir_of(request.phone_path);

    // A source we cannot read must not reach the phone: opening the destination with
    // the usual create-and-truncate flags would already empty it.
    const auto size = local_file_bytes(request.local_path);
    if (!size) {
        tell_user("Cannot read the file " + request.local_path);
        return;
    }

    efs_statfs_info totals{};
    efs_mgr::instance()->statfs_path(dir.c_str(), totals);  // a failure leaves it all 0
    // In 64 bits: a file system above 4 GiB must not wrap round, nor a file above it.
    const std::uint64_t free_bytes = std::uint64_t{totals.block_size} * totals.avail_blocks;
    if (*size > free_bytes) {
        tell_user("Disk space not sufficient");
        return;
    }

    std::int32_t fd = 0;
    if (!efs_mgr::instance()->open_file(request.phone_path.c_str(), request.open_flags, request.mode, fd)) return;
    post_to(request.notify_window, WM_EFS_PROGRESS_BEGIN, local_file_size(request.local_path));
    efs_mgr::instance()->copy_to_phone(request.local_path.c_str(), fd, request.notify_window);
    efs_mgr::instance()->sync_file(request.phone_path.c_str());
    post_to(request.notify_window, WM_EFS_PROGRESS_END, 0);
    efs_mgr::instance()->close_file(fd);
}

void on_get_file(const efs_get_request& request) {
    std::int32_t fd = 0;
    if (!efs_mgr::instance()->open_file(request.phone_path.c_str(), 0, 0, fd)) return;
    std::int32_t size = 0;  // stays 0 when the phone does not tell
    const bool size_known = efs_mgr::instance()->fstat_file(fd, size);
    post_to(request.notify_window, WM_EFS_PROGRESS_BEGIN, static_cast<std::uint32_t>(size));
    efs_mgr::instance()->copy_to_pc(fd, request.local_path.c_str(), request.notify_window,
                                    size_known ? std::optional<std::int32_t>(size) : std::nullopt);
    post_to(request.notify_window, WM_EFS_PROGRESS_END, 0);
    efs_mgr::instance()->close_file(fd);
}

void on_remove_file(const std::string& path) { efs_mgr::instance()->unlink_file(path.c_str()); }

void on_query_space(const efs_space_request& request) {
    efs_statfs_info totals{};
    efs_mgr::instance()->statfs_path(request.path.c_str(), totals);
    // Sent, not posted: the window reads the record while this thread waits.
    if (request.notify_window)
        request.notify_window->send_message(WM_EFS_SPACE_INFO, reinterpret_cast<wparam_t>(&totals), 0);
}

void on_make_dir(const std::string& path) { efs_mgr::instance()->make_directory(path.c_str()); }

void on_remove_tree(const std::string& path) {
    efs_mgr::instance()->remove_tree(path.c_str());
    tell_if_cut_short(path, "the removal was cut short there.");
}

void on_clear_scrub() {
    efs_mgr::instance()->remove_tree(scrub_directory);
    tell_if_cut_short(scrub_directory, "the removal was cut short there.");
}

}  // namespace lumo
