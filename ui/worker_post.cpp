#include "ui/worker_post.h"

#include "ui/main_frame.h"

namespace lumo {

thread_id main_frame_worker() {
    const CMainFrame* frame = main_frame();
    return frame ? frame->worker_thread() : 0;
}

message_window* main_frame_window() { return main_frame(); }

bool main_frame_connected() {
    const CMainFrame* frame = main_frame();
    return frame && frame->connect_state() == state_connected;
}

void post_to_worker(std::uint32_t message) { post_request(main_frame_worker(), message); }

}  // namespace lumo
