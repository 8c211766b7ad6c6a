/*
 * Looks the main frame up afresh on each call and turns its absence into 0, null or false, so
 * callers need no check of their own.
 */
#include "ui/worker_post.h"

#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace lumo {

thread_id main_frame_worker() {
    const CMainFrame* frame = main_frame();
    return frame ? frame->worker_thread() : 0;
}

message_window* main_frame_window() { return main_frame(); }

bool main_frame_connected() {
    const CMainFrame* frame = main_frame();
    // Every state other than state_connected counts as not connected.
    return frame && frame->connect_state() == state_connected;
}

bool connected_or_say_so(QWidget* parent) {
    if (main_frame_connected()) return true;
    show_message_box(parent, QStringLiteral("Not connected"));
    return false;
}

void post_to_worker(std::uint32_t message) { post_request(main_frame_worker(), message); }

}  // namespace lumo
