/*
 * Gives threads message queues addressed by id, held in one registry under one mutex. Posters
 * append and the owning thread takes messages in order; at its end it closes the queue, disposes
 * of what was left and releases the id, which is what wait_for_thread_exit waits for.
 */
#include "platform/thread_queue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace lumo {
namespace {

struct queue {
    std::deque<thread_message> messages;
    bool closed = false;
    std::condition_variable arrived;
};

// One lock for the registry and every queue: posts are rare and short, so there is
// nothing to gain from finer locking.
struct registry {
    std::mutex mutex;
    std::condition_variable released;
    std::map<thread_id, std::shared_ptr<queue>> queues;
    thread_id last_id = 0;
};

registry& the_registry() {
    static registry* r = new registry;  // never destroyed: detached threads may outlive main
    return *r;
}

// Call with the registry locked. The shared pointer keeps a queue alive for its user even if the
// id is released meanwhile.
std::shared_ptr<queue> find(registry& r, thread_id id) {
    auto it = r.queues.find(id);
    return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace

thread_id create_thread_queue() {
    auto& r = the_registry();
    std::lock_guard lock(r.mutex);
    // Skips 0 and ids still registered, should the counter come round again.
    do {
        ++r.last_id;
    } while (r.last_id == 0 || r.queues.count(r.last_id));
    r.queues.emplace(r.last_id, std::make_shared<queue>());
    return r.last_id;
}

// False means nothing was queued, so a heap record in `wparam` still belongs to the caller.
bool post_thread_message(thread_id id, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    auto& r = the_registry();
    std::lock_guard lock(r.mutex);
    auto q = find(r, id);
    if (!q || q->closed) return false;
    q->messages.push_back({message, wparam, lparam});
    q->arrived.notify_one();
    return true;
}

// WM_QUIT is stored in `message` but returns false; messages behind it stay queued for
// close_thread_queue to hand back.
bool get_thread_message(thread_id id, thread_message& message) {
    auto& r = the_registry();
    std::unique_lock lock(r.mutex);
    auto q = find(r, id);
    if (!q) return false;
    q->arrived.wait(lock, [&] { return q->closed || !q->messages.empty(); });
    if (q->messages.empty()) return false;  // closed
    message = q->messages.front();
    q->messages.pop_front();
    return message.message != WM_QUIT;
}

std::vector<thread_message> close_thread_queue(thread_id id) {
    auto& r = the_registry();
    std::lock_guard lock(r.mutex);
    auto q = find(r, id);
    if (!q) return {};
    // Closing and emptying under one lock leaves no gap for a post to slip into and be lost.
    q->closed = true;
    std::vector<thread_message> left(q->messages.begin(), q->messages.end());
    q->messages.clear();
    q->arrived.notify_all();
    return left;
}

void release_thread_queue(thread_id id) {
    auto& r = the_registry();
    std::lock_guard lock(r.mutex);
    r.queues.erase(id);
    // Waiters for different ids share this condition, so all must wake and check their own.
    r.released.notify_all();
}

bool wait_for_thread_exit(thread_id id, std::chrono::milliseconds timeout) {
    auto& r = the_registry();
    std::unique_lock lock(r.mutex);
    return r.released.wait_for(lock, timeout, [&] { return r.queues.count(id) == 0; });
}

}  // namespace lumo
