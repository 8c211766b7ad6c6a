// Thread message queues: posting order, several posters, ended threads, waiting for a post.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/thread_queue.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Takes messages until get_thread_message says stop; what it took, in order.
std::future<std::vector<thread_message>> consume(thread_id id) {
    return std::async(std::launch::async, [id] {
        std::vector<thread_message> taken;
        thread_message m;
        while (get_thread_message(id, m)) taken.push_back(m);
        taken.push_back(m);  // the message that ended the loop
        return taken;
    });
}

TEST(ThreadQueue, MessagesArriveInPostingOrderAndQuitEndsTheLoop) {
    const thread_id id = create_thread_queue();
    auto taken = consume(id);
    for (std::uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(post_thread_message(id, WM_USER + i, i, -static_cast<lparam_t>(i)));
    ASSERT_TRUE(post_thread_message(id, WM_QUIT, 0, 0));
    ASSERT_TRUE(post_thread_message(id, WM_USER + 999, 7, 0));  // after WM_QUIT: never taken

    ASSERT_EQ(taken.wait_for(10s), std::future_status::ready);
    const auto got = taken.get();
    ASSERT_EQ(got.size(), 201u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(got[i].message, WM_USER + i);
        EXPECT_EQ(got[i].wparam, i);
        EXPECT_EQ(got[i].lparam, -static_cast<lparam_t>(i));
    }
    EXPECT_EQ(got.back().message, WM_QUIT);

    // What was posted after WM_QUIT comes back to the owner, so its record can be freed.
    const auto left = close_thread_queue(id);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].message, WM_USER + 999);
    EXPECT_EQ(left[0].wparam, 7u);
    release_thread_queue(id);
}

TEST(ThreadQueue, PostsFromSeveralThreadsKeepEachPostersOrder) {
    const thread_id id = create_thread_queue();
    auto taken = consume(id);
    constexpr int posters = 4, per_poster = 250;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([id, p] {
            for (int i = 0; i < per_poster; ++i) post_thread_message(id, WM_USER + p, static_cast<wparam_t>(i), 0);
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(post_thread_message(id, WM_QUIT, 0, 0));

    ASSERT_EQ(taken.wait_for(10s), std::future_status::ready);
    const auto got = taken.get();
    ASSERT_EQ(got.size(), std::size_t{posters * per_poster + 1});
    std::vector<wparam_t> next(posters, 0);
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        const auto p = got[i].message - WM_USER;
        ASSERT_LT(p, std::uint32_t{posters});
        EXPECT_EQ(got[i].wparam, next[p]++);
    }
    close_thread_queue(id);
    release_thread_queue(id);
}

TEST(ThreadQueue, AnEndedOrUnknownThreadRefusesPostsAndCountsAsExited) {
    const thread_id id = create_thread_queue();
    EXPECT_NE(id, 0u);
    EXPECT_NE(create_thread_queue(), id);  // identifiers are never shared

    EXPECT_FALSE(wait_for_thread_exit(id, 20ms));  // still there

    close_thread_queue(id);
    EXPECT_FALSE(post_thread_message(id, WM_USER, 1, 0));  // closed: refused
    thread_message m;
    EXPECT_FALSE(get_thread_message(id, m));  // and a closed queue does not block
    EXPECT_FALSE(wait_for_thread_exit(id, 20ms));  // closed is not yet gone

    auto waiter = std::async(std::launch::async, [id] { return wait_for_thread_exit(id, 10s); });
    release_thread_queue(id);
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(post_thread_message(id, WM_USER, 1, 0));
    EXPECT_TRUE(close_thread_queue(id).empty());

    EXPECT_FALSE(post_thread_message(0, WM_USER, 1, 0));
    EXPECT_TRUE(wait_for_thread_exit(0, 0ms));
}

TEST(ThreadQueue, GetWaitsForAPostFromAnotherThread) {
    const thread_id id = create_thread_queue();
    auto taken = consume(id);
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout);  // nothing posted yet: it waits
    std::thread([id] { post_thread_message(id, WM_QUIT, 0, 0); }).join();
    ASSERT_EQ(taken.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(taken.get().size(), 1u);
    close_thread_queue(id);
    release_thread_queue(id);
}

}  // namespace
}  // namespace lumo
