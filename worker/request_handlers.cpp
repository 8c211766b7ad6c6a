#include "worker/request_handlers.h"

#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/failure_words.h"
#include "efs/file_copies.h"
#include "efs/phone_connect.h"
#include "efs/removal.h"
#include "platform/message_window.h"
#include "transport/serial_link.h"
#include "worker/panes.h"
#include "worker/transfer_cancel.h"

namespace lumo {
namespace {

const char* const scrub_directory = "/efs_public/fs_scrub/1/";

void tell_user(const std::string& text) {
    if (auto* host = current_user_host()) host->show_message(text);
}

// Reports a request that failed. When the port itself failed, the lost link is what
// the user is told, once: the window then disconnects. With the port closed (the
// user disconnected, or the window already said the phone is gone) nothing is added.
// Otherwise `say` tells the failure.
template <class Say>
void report_failure(Say say) {
    if (!port_is_open()) return;
    user_host* host = current_user_host();
    if (!host) return;
    if (port_lost())
        host->phone_unreachable(phone_unreachable_reason::link_lost);
    else
        say(*host);
}

void report_failure(const std::string& text) {
    report_failure([&](user_host& host) { host.show_message(text); });
}

// "Cannot <action> <path>: <reason>", as the last operation went.
void report_operation_failure(const std::string& action, const std::string& path) {
    report_failure("Cannot " + action + " " + path + ": " + outcome_reason(efs_mgr::instance()->last_outcome()));
}

void report_copy_failure(const copy_result& result, const std::string& phone_path, const std::string& local_path,
                         bool to_phone) {
    const failure_words words = describe(result, {phone_path, local_path, to_phone, false, {}, {}});
    // A copy the user cancelled ended as asked.
    if (words.cancelled) return;
    // The Part's own words for a file larger than the free space, and why when known.
    std::string text = words.text;
    if (result.failed == copy_step::no_space)
        text = result.outcome.why == efs_mgr::failure::none ? "Disk space not sufficient"
                                                             : "Disk space not sufficient\n" + words.text;
    // Refusals before the phone was asked anything need no link to be told.
    const bool local_only = result.failed == copy_step::read_local || result.failed == copy_step::local_not_regular;
    if (local_only)
        tell_user(text);
    else
        report_failure(text);
}

// Tells the user when the phone kept its commit of an upload unconfirmed.
void report_unconfirmed(const copy_result& result, const std::string& phone_path) {
    if (result.sync_unconfirmed)
        report_failure([&](user_host& host) {
            host.show_warning("The phone has not confirmed that it committed " + phone_path + " to flash");
        });
}

// Says so when the phone listed more than a listing takes in (a phone that never
// ends a directory): what is shown, or removed, is then not all there is.
// `report` is that listing's (by default the last one).
void tell_if_cut_short(const std::string& path, const char* what_happened,
                       const efs_mgr::listing_report& report = efs_mgr::instance()->last_listing()) {
    if (!report.cut_short) return;
    tell_user("The phone listed more entries in " + path + " than can be taken in (" +
              std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
              std::to_string(efs_mgr::max_walk_entries) + " in all); " + what_happened);
}

void announce_transfer(std::uint64_t transfer, const std::string& source, const std::string& destination,
                       bool to_phone) {
    if (auto* host = current_user_host()) host->transfer_starting(transfer, source, destination, to_phone);
}

void announce_transfer_end(std::uint64_t transfer) {
    if (auto* host = current_user_host()) host->transfer_ended(transfer);
}

// True when the copy may go ahead: nothing is there, or the user agrees to replace
// it. A folder in the way is left for the copy to fail on.
bool may_replace(const efs_put_request& request) {
    if (!request.ask_before_replacing) return true;
    efs_stat_info existing;
    if (!efs_mgr::instance()->stat_path(request.phone_path.c_str(), existing)) return true;
    if (efs_is_directory(existing.mode)) return true;
    user_host* host = current_user_host();
    return host && host->confirm_replace(request.phone_path, existing, request.local_path);
}

}  // namespace

bool on_connect() {
    efs_mgr& mgr = *efs_mgr::instance();
    if (connect_phone(mgr)) return true;
    // A port already switched answers file-system requests without a handshake: as the
    // tool does, warn and go on, unless the first file-system request fails too.
    efs_statfs_info totals{};
    if (!port_lost() && mgr.statfs_path("/", totals)) {
        if (auto* host = current_user_host())
            host->show_warning("The phone did not answer the start-up handshake; going on");
        return true;
    }
    // Unless the user has disconnected meanwhile, the window says that nobody answers.
    if (auto* host = current_user_host(); host && port_is_open())
        host->phone_unreachable(port_lost() ? phone_unreachable_reason::link_lost
                                            : phone_unreachable_reason::no_answer);
    return false;
}

namespace {

// Reads the directory `path`; a failure is told and leaves the panes as they are.
bool read_listing(const std::string& path, std::vector<efs_dir_entry>& entries) {
    if (efs_mgr::instance()->list_directory(path.c_str(), entries)) return true;
    report_operation_failure("list", path);
    return false;
}

// Shows the listing `entries` of `path` in both panes, `into_tree` giving the tree its
// directories, and says what the listing (`report`) left out.
template <class IntoTree>
void show_listing(const std::string& path, const std::vector<efs_dir_entry>& entries,
                  const efs_mgr::listing_report& report, IntoTree into_tree) {
    if (auto* tree = current_tree_pane()) into_tree(*tree, entries);
    if (auto* list = current_list_pane()) list->FillFromEntries(path, entries);
    tell_if_cut_short(path, "only the first of them are shown.", report);
    if (const std::size_t unknown = report.unstatted)
        report_failure([&](user_host& host) {
            host.show_warning("The phone did not give the details of " + std::to_string(unknown) +
                             (unknown == 1 ? " entry" : " entries") + " in " + path + ": shown as ?");
        });
    // A bad reply ended the listing early: what is shown is not the whole directory.
    if (!report.complete && !report.cut_short && !port_lost())
        tell_user("The phone's reply broke off the listing of " + path + ": it may hold more than the " +
                  std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries") + " shown.");
}

}  // namespace

void on_list_dir(const efs_list_request& request) {
    std::vector<efs_dir_entry> entries;
    if (!read_listing(request.path, entries)) return;  // the panes keep what they show
    show_listing(request.path, entries, efs_mgr::instance()->last_listing(),
                 [&](tree_pane& tree, const std::vector<efs_dir_entry>& listed) {
                     tree.PopulateChildren(request.tree_item, listed);
                 });
}

void on_list_path(const efs_list_path_request& request) {
    std::vector<efs_dir_entry> entries;
    if (!read_listing(request.path, entries)) return;  // the panes keep what they show
    const efs_mgr::listing_report report = efs_mgr::instance()->last_listing();
    // The way down, for the tree: a directory that cannot be listed ends it.
    for (const std::string& above : request.ancestors) {
        std::vector<efs_dir_entry> listed;
        if (!efs_mgr::instance()->list_directory(above.c_str(), listed)) break;
        if (auto* tree = current_tree_pane()) tree->PopulatePath(above, listed);
    }
    show_listing(request.path, entries, report, [&](tree_pane& tree, const std::vector<efs_dir_entry>& listed) {
        tree.PopulatePath(request.path, listed);
    });
}

void on_put_file(const efs_put_request& request) {
    if (!may_replace(request)) return;  // the user keeps the phone's file
    const std::uint64_t transfer = start_transfer_number();
    announce_transfer(transfer, request.local_path, request.phone_path, true);
    // The data goes to a temporary file first, and takes the file's name once whole: a
    // failed or cancelled copy keeps the old file, or leaves none.
    // A replaced file keeps its own permission bits unless the request names others.
    upload_options options;
    if (request.mode != efs_new_file_mode) options.mode = request.mode;
    const copy_result result =
        upload_file(*efs_mgr::instance(), request.local_path, request.phone_path,
                    {request.notify_window, [transfer] { return transfer_cancelled(transfer); }}, options);
    announce_transfer_end(transfer);
    if (!result) report_copy_failure(result, request.phone_path, request.local_path, true);
    report_unconfirmed(result, request.phone_path);
}

void on_get_file(const efs_get_request& request) {
    const std::uint64_t transfer = start_transfer_number();
    announce_transfer(transfer, request.phone_path, request.local_path, false);
    const copy_result result =
        copy_file_to_pc(*efs_mgr::instance(), request.phone_path, request.local_path,
                        {request.notify_window, [transfer] { return transfer_cancelled(transfer); }});
    announce_transfer_end(transfer);
    if (!result) report_copy_failure(result, request.phone_path, request.local_path, false);
}

void on_remove_file(const std::string& path) {
    if (!efs_mgr::instance()->unlink_file(path.c_str())) report_operation_failure("delete", path);
}

void on_query_space(const efs_space_request& request) {
    efs_statfs_info totals{};
    const bool measured = efs_mgr::instance()->statfs_path(request.path.c_str(), totals);
    const efs_mgr::outcome how = efs_mgr::instance()->last_outcome();
    // Sent, not posted: the window reads the record while this thread waits.
    if (request.notify_window)
        request.notify_window->send_message(WM_EFS_SPACE_INFO, reinterpret_cast<wparam_t>(&totals), 0);
    // The zero totals of a failed query are no totals: the status bar says so.
    if (!measured)
        report_failure([&](user_host& host) { host.show_status("Free space unknown: " + outcome_reason(how)); });
}

void on_make_dir(const std::string& path) {
    if (!efs_mgr::instance()->make_directory(path.c_str())) report_operation_failure("create the directory", path);
}

// Removes what `path` names by itself: a link (shown as a directory by a phone that
// calls it one) goes alone, never what it points to.
void remove_entry(const std::string& path) {
    const removal_result result = remove_phone_entry(*efs_mgr::instance(), path, {true, false});
    if (result) return;
    report_failure("Cannot delete the directory " + path + ": " + removal_reason(result, result.path));
}

void on_remove_tree(const std::string& path) { remove_entry(path); }

void on_clear_scrub() { remove_entry(scrub_directory); }

void on_stat(const efs_stat_request& request) {
    efs_stat_info info;
    if (!efs_mgr::instance()->stat_path(request.path.c_str(), info)) {
        report_operation_failure("read the properties of", request.path);
        return;
    }
    if (auto* host = current_user_host()) host->show_properties(request.path, info);
}

void on_rename(const efs_rename_request& request) {
    efs_mgr& mgr = *efs_mgr::instance();
    const std::string what = "rename " + request.old_path + " to";
    efs_dir_entry taken;
    // A phone's rename may silently replace what has the new name: a rename never
    // takes an entry's place, a dangling link's included.
    if (mgr.entry_at(request.new_path.c_str(), taken, false)) {
        report_failure("Cannot " + what + " " + request.new_path + ": " + request.new_path + " already exists");
        return;
    }
    if (!mgr.rename_path(request.old_path.c_str(), request.new_path.c_str()))
        report_operation_failure(what, request.new_path);
}

}  // namespace lumo
