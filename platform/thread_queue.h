// Per-thread message queues: how requests reach a thread that runs its own loop.
//
// A queue is made for a thread before it starts (so posts right after the start
// already land), and the thread takes its messages one at a time, in posting order,
// with get_thread_message. WM_QUIT is an ordinary entry of the queue: what was posted
// before it is taken first, and taking it ends the loop.
//
// Ownership of what a message carries: a message that was queued belongs to the
// queue's thread (it frees the record when it has handled it, or when it discards it
// unhandled after its loop ended). A post that fails (the thread has ended, or never
// existed) leaves the record with the poster, who must free it.
//
// All functions are safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/messages.h"

namespace lumo {

using thread_id = std::uint32_t;  // 0 never names a queue

struct thread_message {
    std::uint32_t message = 0;
    wparam_t wparam = 0;
    lparam_t lparam = 0;
};

// Makes an empty queue and returns its identifier (never 0, never reused).
thread_id create_thread_queue();

// Queues a message for thread `id` and returns at once. False, with nothing queued,
// when the queue does not exist or has been closed.
bool post_thread_message(thread_id id, std::uint32_t message, wparam_t wparam, lparam_t lparam);

// For the queue's own thread: waits for the next message and takes it. False when
// the message taken is WM_QUIT (or when the queue does not exist or is closed).
bool get_thread_message(thread_id id, thread_message& message);

// For the queue's own thread once its loop has ended: from now on posts fail. Returns
// the messages still waiting (posted after WM_QUIT) so the caller can free their records.
std::vector<thread_message> close_thread_queue(thread_id id);

// For the queue's own thread as its very last step: it touches nothing any more.
// Forgets the queue and wakes wait_for_thread_exit.
void release_thread_queue(thread_id id);

// True once thread `id` has released its queue (or when there never was such a
// queue); false when `timeout` passes first.
bool wait_for_thread_exit(thread_id id, std::chrono::milliseconds timeout);

}  // namespace lumo
