#include "worker/request_handlers.h"

#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/phone_connect.h"
#include "platform/message_window.h"
#include "worker/panes.h"

namespace lumo {
namespace {

const char* const scrub_directory = "/efs_public/fs_scrub/1/";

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

bool on_connect() { return connect_phone(*efs_mgr::instance()); }

void on_list_dir(const efs_list_request& request) {
    std::vector<efs_dir_entry> entries;
    if (!efs_mgr::instance()->list_directory(request.path.c_str(), entries)) return;  // panes keep what they show
    if (auto* tree = current_tree_pane()) tree->PopulateChildren(request.tree_item, entries);
    if (auto* list = current_list_pane()) list->FillFromEntries(request.path, entries);
    tell_if_cut_short(request.path, "only the first of them are shown.");
}

void on_put_file(const efs_put_request& request) {
    const copy_result result = copy_file_to_phone(*efs_mgr::instance(), request.local_path, request.phone_path,
                                                  {request.notify_window, {}}, request.open_flags, request.mode);
    // Only the refusals before the phone is touched are told; the rest is silent.
    switch (result.failed) {
        case copy_step::read_local:
        case copy_step::local_not_regular: tell_user("Cannot read the file " + request.local_path); break;
        case copy_step::no_space: tell_user("Disk space not sufficient"); break;
        default: break;
    }
}

void on_get_file(const efs_get_request& request) {
    copy_file_to_pc(*efs_mgr::instance(), request.phone_path, request.local_path, {request.notify_window, {}});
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
