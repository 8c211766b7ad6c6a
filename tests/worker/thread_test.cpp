// The worker thread base: its queue runs in order until quit, the rest is discarded
// and the object destroys itself.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "worker/thread_base.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Drives CThread through a probe whose overrides write journal entries, then compares the whole
// journal with an expected list. The journal belongs to the test and outlives the thread object,
// which deletes itself. So the tests touch the object only before they post WM_QUIT and work with
// the saved id afterwards. They wait for the thread to exit before reading the events, so that the
// destructor's entry is already there.
constexpr std::uint32_t hold = WM_USER + 100;  // blocks the loop until released

// What the thread did, kept outside the object since the object deletes itself.
struct journal {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::vector<std::string> events;
    bool running_seen = false;

    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // The flag is set under the mutex that the waiter checks it with, so a release that comes
    // before the wait is not lost.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        released_cv.notify_all();
    }
};

class probe_thread : public CThread {
public:
    explicit probe_thread(journal& j) : journal_(j) {}
    ~probe_thread() override { journal_.add("destroyed"); }

protected:
    std::int32_t on_start() override {
        journal_.add("start");
        return 1;
    }
    std::int32_t on_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) override {
        // Numbers are logged relative to WM_USER: WM_USER + 1 with wparam 11 becomes "message
        // 1:11". The entry must be written before the lock below, because add() takes the same
        // non-recursive mutex.
        journal_.add("message " + std::to_string(message - WM_USER) + ":" + std::to_string(wparam));
        if (message == hold) {
            std::unique_lock lock(journal_.mutex);
            journal_.running_seen = running();
            // Waiting gives the mutex up, which lets release() get in; the time limit keeps a
            // missing release from blocking the loop for ever.
            journal_.released_cv.wait_for(lock, 30s, [&] { return journal_.released; });
        }
        return 0;
    }
    std::int32_t on_exit() override {
        journal_.add("exit");
        return 7;
    }
    void discard_thread_message(std::uint32_t message, wparam_t wparam, lparam_t) override {
        journal_.add("discard " + std::to_string(message - WM_USER) + ":" + std::to_string(wparam));
    }

private:
    journal& journal_;
};

TEST(CThread, RunsItsQueueInOrderUntilQuitThenDiscardsTheRestAndDestroysItself) {
    journal j;
    auto* thread = new probe_thread(j);
    ASSERT_TRUE(thread->create());
    const thread_id id = thread->id();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(thread->wait_ready(30s));

    // All of this is queued while the first message holds the loop.
    EXPECT_TRUE(post_thread_message(id, hold, 0, 0));
    EXPECT_TRUE(post_thread_message(id, WM_USER + 1, 11, 0));
    EXPECT_TRUE(post_thread_message(id, WM_USER + 2, 22, 0));
    EXPECT_TRUE(post_thread_message(id, WM_QUIT, 0, 0));
    // Still accepted, because the held loop has not reached the WM_QUIT queued ahead of it.
    EXPECT_TRUE(post_thread_message(id, WM_USER + 3, 33, 0));
    j.release();

    ASSERT_TRUE(wait_for_thread_exit(id, 30s));
    EXPECT_FALSE(post_thread_message(id, WM_USER + 4, 44, 0));

    std::lock_guard lock(j.mutex);
    EXPECT_TRUE(j.running_seen);
    // "exit" stands before "discard 3:33": on_exit() runs first, then the leftovers are discarded,
    // and the destructor comes last.
    const std::vector<std::string> expected = {"start",   "message 100:0", "message 1:11", "message 2:22",
                                               "exit",    "discard 3:33",  "destroyed"};
    EXPECT_EQ(j.events, expected);
}

TEST(CThread, QuitOnAnEmptyQueueEndsAtOnce) {
    journal j;
    auto* thread = new probe_thread(j);
    ASSERT_TRUE(thread->create());
    const thread_id id = thread->id();
    // Posted without wait_ready(), so the queue has to accept messages as soon as create()
    // returns.
    EXPECT_TRUE(post_thread_message(id, WM_QUIT, 0, 0));
    ASSERT_TRUE(wait_for_thread_exit(id, 30s));
    std::lock_guard lock(j.mutex);
    const std::vector<std::string> expected = {"start", "exit", "destroyed"};
    EXPECT_EQ(j.events, expected);
}

}  // namespace
}  // namespace lumo
