// The worker thread: the one thread that talks to the phone.
//
// Requests reach it as thread messages WM_EFS_LIST_DIR ... WM_EFS_COPY_ENTRIES
// (platform/messages.h) whose wparam carries the request record (worker/efs_requests.h)
// or 0, and lparam 0. It runs them strictly one at a time, in posting order, and frees
// each record after its handler returns; numbers it does not know are ignored. It
// answers through the window named in the request and through the panes
// (worker/panes.h). The trace log is flushed after each request. WM_QUIT ends it: requests posted before it still run, requests
// posted after it are freed without running.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "worker/efs_requests.h"
#include "worker/request_table.h"
#include "worker/thread_base.h"

namespace lumo {

class efs_thread : public CThread {
protected:
    std::int32_t on_thread_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    std::int32_t on_start() override { return 1; }
    std::int32_t on_exit() override { return 1; }
    void discard_thread_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
};

// Starts the worker: allocates it, starts its thread, pauses 50 ms and returns it
// (nullptr when the thread could not be created). The object destroys itself once it
// has taken WM_QUIT; keep its id() for posting.
efs_thread* start_efs_thread();

// Frees the record that a request number carries (nothing for 1026, 1033 and unknown
// numbers, or when `record` is 0).
void free_request_record(std::uint32_t message, wparam_t record);

// Posts request `message` with `record` (allocated with new) to the worker `id`. On
// success the record belongs to the worker; when the post fails (the worker has
// ended) or the record does not match the request, it is deleted here. Either way the
// caller must not touch it again.
template <class Record>
bool post_request(thread_id id, std::uint32_t message, Record* record) {
    if (!record) return false;
    if (request_carries<Record>(message) &&
        post_thread_message(id, message, reinterpret_cast<wparam_t>(record), 0))
        return true;
    delete record;
    return false;
}

// Posts a request that carries no record (WM_EFS_CONNECT, WM_EFS_CLEAR_SCRUB, WM_QUIT).
inline bool post_request(thread_id id, std::uint32_t message) { return post_thread_message(id, message, 0, 0); }

}  // namespace lumo
