#include "worker/efs_thread.h"

#include <chrono>
#include <thread>

#include "transport/trace_log.h"
#include "worker/request_handlers.h"

namespace lumo {

std::int32_t efs_thread::on_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    if (!for_request(message, [wparam](auto row) { row.run(wparam); })) return 0;
    // The request's records are on the disk before the next one starts.
    trace_log_flush();
    return 0;
}

void efs_thread::discard_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) {
    free_request_record(message, wparam);
}

void free_request_record(std::uint32_t message, wparam_t record) {
    for_request(message, [record](auto row) { row.free(record); });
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
