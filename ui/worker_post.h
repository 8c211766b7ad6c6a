// The window's one way to the worker that the main frame started.
//
// The frame, the panes and the dialogs post every request through post_to_worker and
// read the connection state through main_frame_connected; none of them touches the
// frame's worker or state directly.
//
// A record passed here belongs to the worker from then on; when the post fails (no
// frame, no worker, the worker has ended) it is deleted at once and the request is
// lost without a message, as every post in the window is.
#pragma once

#include <cstdint>

#include "platform/thread_queue.h"
#include "worker/efs_thread.h"

class QWidget;

namespace lumo {

class message_window;

// The worker of the main frame; 0 when there is none.
thread_id main_frame_worker();
// The main frame as the receiver of the worker's answers; nullptr when there is none.
message_window* main_frame_window();
// True while the main frame has its port open (the connected state).
bool main_frame_connected();
// main_frame_connected(); otherwise shows "Not connected" over `parent` and returns
// false. Every command that needs the phone asks this first.
bool connected_or_say_so(QWidget* parent);

template <typename Record>
void post_to_worker(std::uint32_t message, Record* record) {
    post_request(main_frame_worker(), message, record);
}

// A request without a record (wparam 0), and WM_QUIT.
void post_to_worker(std::uint32_t message);

}  // namespace lumo
