#include "worker/efs_thread.h"

#include <chrono>
#include <memory>
#include <thread>

#include "transport/trace_log.h"
#include "worker/request_handlers.h"

namespace lumo {
namespace {

// Runs `handler` on the record `wparam` points to, then frees the record (also if the
// handler throws). A request without its record is not run.
template <class Record>
void run_request(wparam_t wparam, void (*handler)(const Record&)) {
    std::unique_ptr<Record> record(reinterpret_cast<Record*>(wparam));
    if (record) handler(*record);
}

template <class Record>
void free_record(wparam_t wparam) {
    delete reinterpret_cast<Record*>(wparam);
}

}  // namespace

std::int32_t efs_thread::on_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    switch (message) {
    case WM_EFS_LIST_DIR: run_request<efs_list_request>(wparam, on_list_dir); break;
    case WM_EFS_CONNECT: on_connect(); break;
    case WM_EFS_PUT_FILE: run_request<efs_put_request>(wparam, on_put_file); break;
    case WM_EFS_GET_FILE: run_request<efs_get_request>(wparam, on_get_file); break;
    case WM_EFS_REMOVE_FILE: run_request<std::string>(wparam, on_remove_file); break;
    case WM_EFS_QUERY_SPACE: run_request<efs_space_request>(wparam, on_query_space); break;
    case WM_EFS_MAKE_DIR: run_request<std::string>(wparam, on_make_dir); break;
    case WM_EFS_REMOVE_TREE: run_request<std::string>(wparam, on_remove_tree); break;
    case WM_EFS_CLEAR_SCRUB: on_clear_scrub(); break;
    case WM_EFS_STAT: run_request<efs_stat_request>(wparam, on_stat); break;
    case WM_EFS_RENAME: run_request<efs_rename_request>(wparam, on_rename); break;
    default: return 0;
    }
    // The request's records are on the disk before the next one starts.
    trace_log_flush();
    return 0;
}

void efs_thread::discard_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    free_request_record(message, wparam);
}

void free_request_record(std::uint32_t message, wparam_t record) {
    switch (message) {
    case WM_EFS_LIST_DIR: free_record<efs_list_request>(record); break;
    case WM_EFS_PUT_FILE: free_record<efs_put_request>(record); break;
    case WM_EFS_GET_FILE: free_record<efs_get_request>(record); break;
    case WM_EFS_QUERY_SPACE: free_record<efs_space_request>(record); break;
    case WM_EFS_STAT: free_record<efs_stat_request>(record); break;
    case WM_EFS_RENAME: free_record<efs_rename_request>(record); break;
    case WM_EFS_REMOVE_FILE:
    case WM_EFS_MAKE_DIR:
    case WM_EFS_REMOVE_TREE: free_record<std::string>(record); break;
    default: break;  // no record
    }
}

efs_thread* start_efs_thread() {
    auto* worker = new efs_thread;
    if (!worker->create()) {
        delete worker;
        return nullptr;
    }
    // The frame pauses briefly so the worker is normally in its loop before the first
    // request; nothing depends on it, since the queue already exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return worker;
}

}  // namespace lumo
