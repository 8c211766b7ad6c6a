#include "worker/thread_base.h"

#include <system_error>
#include <thread>

namespace lumo {

std::int32_t CThread::on_thread_message(std::uint32_t, wparam_t, lparam_t) { return 0; }

void CThread::discard_thread_message(std::uint32_t, wparam_t, lparam_t) {}

bool CThread::create() {
    // The queue exists before the thread does, so nothing posted right after create()
    // is lost.
    id_ = create_thread_queue();
    try {
        std::thread(&CThread::thread_main, this).detach();
    } catch (const std::system_error&) {
        close_thread_queue(id_);
        release_thread_queue(id_);
        id_ = 0;
        return false;
    }
    return true;
}

std::int32_t CThread::thread_main(CThread* self) {
    self->on_start();
    self->ready_.set();
    self->running_ = true;

    const thread_id id = self->id_;
    thread_message message;
    while (get_thread_message(id, message)) self->on_thread_message(message.message, message.wparam, message.lparam);

    const std::int32_t exit_code = self->on_exit();
    for (const auto& left : close_thread_queue(id)) self->discard_thread_message(left.message, left.wparam, left.lparam);
    delete self;
    release_thread_queue(id);  // nothing of the object is touched after this
    return exit_code;
}

}  // namespace lumo
