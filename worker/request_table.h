// One row per worker request: its number, the record it carries (void: none) and the
// handler that runs it. Posting checks a record against it, the worker dispatches by
// it, and records that never run are freed by it: a new request is one new row.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <tuple>
#include <type_traits>

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "worker/efs_requests.h"
#include "worker/request_handlers.h"
#include "worker/copy_jobs.h"
#include "worker/tree_jobs.h"
#include "worker/file_view_jobs.h"

namespace lumo {

template <std::uint32_t Message, class Record, auto Handler>
struct request_row {
    static constexpr std::uint32_t message = Message;
    using record = Record;

    // Runs the handler on the record `wparam` points to, then frees the record (also if
    // the handler throws). A request without its record is not run.
    static void run(wparam_t wparam) {
        if constexpr (std::is_void_v<Record>) {
            Handler();
        } else {
            std::unique_ptr<Record> owned(reinterpret_cast<Record*>(wparam));
            if (owned) Handler(*owned);
        }
    }
    static void free(wparam_t wparam) {
        if constexpr (!std::is_void_v<Record>) delete reinterpret_cast<Record*>(wparam);
    }
};

using worker_requests = std::tuple<
    request_row<WM_EFS_LIST_DIR, efs_list_request, &on_list_dir>,
    request_row<WM_EFS_CONNECT, void, &on_connect>,
    request_row<WM_EFS_PUT_FILE, efs_put_request, &on_put_file>,
    request_row<WM_EFS_GET_FILE, efs_get_request, &on_get_file>,
    request_row<WM_EFS_REMOVE_FILE, std::string, &on_remove_file>,
    request_row<WM_EFS_QUERY_SPACE, efs_space_request, &on_query_space>,
    request_row<WM_EFS_MAKE_DIR, std::string, &on_make_dir>,
    request_row<WM_EFS_REMOVE_TREE, std::string, &on_remove_tree>,
    request_row<WM_EFS_CLEAR_SCRUB, void, &on_clear_scrub>,
    request_row<WM_EFS_STAT, efs_stat_request, &on_stat>,
    request_row<WM_EFS_RENAME, efs_rename_request, &on_rename>,
    request_row<WM_EFS_BACKUP, efs_backup_request, &on_backup>,
    request_row<WM_EFS_COMPARE, efs_compare_request, &on_compare>,
    request_row<WM_EFS_RESTORE, efs_restore_request, &on_restore>,
    request_row<WM_EFS_COPY_ENTRIES, efs_copy_request, &on_copy_entries>,
    request_row<WM_EFS_LIST_PATH, efs_list_path_request, &on_list_path>,
    request_row<WM_EFS_READ_FOR_VIEW, efs_read_view_request, &on_read_for_view>,
    request_row<WM_EFS_SAVE_EDIT, efs_save_edit_request, &on_save_edit>>;

// Calls `act(row)` for the row of `message`; false when no row has that number.
template <class Act>
bool for_request(std::uint32_t message, Act&& act) {
    return std::apply(
        [&](auto... rows) { return ((rows.message == message ? (act(rows), true) : false) || ...); },
        worker_requests{});
}

// Whether `Record` is what request `message` carries.
template <class Record>
constexpr bool request_carries(std::uint32_t message) {
    return std::apply(
        [&](auto... rows) {
            return ((rows.message == message && std::is_same_v<typename decltype(rows)::record, Record>) || ...);
        },
        worker_requests{});
}

}  // namespace lumo
