// Posting requests to the worker that the main frame started.
//
// A record passed here belongs to the worker from then on; when the post fails (no
// frame, no worker, the worker has ended) it is deleted at once and the request is
// lost without a message, as every post in the window is.
#pragma once

#include <cstdint>

#include "platform/thread_queue.h"
#include "worker/efs_thread.h"

namespace lumo {

class message_window;

// The worker of the main frame; 0 when there is none.
thread_id main_frame_worker();
// The main frame as the receiver of the worker's answers; nullptr when there is none.
message_window* main_frame_window();

template <typename Record>
void post_to_worker(std::uint32_t message, Record* record) {
    post_request(main_frame_worker(), message, record);
}

// A request without a record (wparam 0).
void post_to_worker(std::uint32_t message);

}  // namespace lumo
