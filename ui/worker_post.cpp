#include "ui/worker_post.h"

#include "ui/main_frame.h"

namespace lumo {

thread_id main_frame_worker() {
    CMainFrame* frame = main_frame();
    return frame ? frame->worker_thread() : 0;
}

message_window* main_frame_window() { return main_frame(); }

void post_to_worker(std::uint32_t message) { post_thread_message(main_frame_worker(), message, 0, 0); }

}  // namespace lumo
