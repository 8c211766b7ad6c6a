// Pacing of the progress steps, on a clock of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/messages.h"
#include "ui/step_pacer.h"

namespace lumo {
namespace {

using std::chrono::milliseconds;
using clock_type = step_pacer::clock;

struct forwarded {
    std::uint32_t message;
    wparam_t wparam;
    bool operator==(const forwarded&) const = default;
};

void PrintTo(const forwarded& f, std::ostream* out) { *out << "{" << f.message << ", " << f.wparam << "}"; }

class StepPacer : public ::testing::Test {
protected:
    void at(int ms) { now = clock_type::time_point(milliseconds(1000 + ms)); }
    void step(wparam_t bytes) { pacer.post(WM_EFS_PROGRESS_STEP, bytes, 0); }
    // The timer the pacer asked for runs out now.
    void timer() {
        ASSERT_FALSE(timers.empty()) << "no timer was asked for";
        timers.clear();
        pacer.on_timer();
    }

    clock_type::time_point now{milliseconds(1000)};
    std::vector<forwarded> out;
    std::vector<clock_type::duration> timers;
    step_pacer pacer{[this](std::uint32_t m, wparam_t w, lparam_t) { out.push_back({m, w}); },
                     [this](clock_type::duration d) { timers.push_back(d); }, milliseconds(34),
                     [this] { return now; }};
};

TEST_F(StepPacer, FirstStepGoesOnAtOnceAndOneWithinTheIntervalWaitsForIt) {
    step(1024);
    EXPECT_EQ(out, (std::vector<forwarded>{{WM_EFS_PROGRESS_STEP, 1024}}));
    at(10);
    step(2048);
    at(20);
    step(3072);  // replaces the held one
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(timers, std::vector<clock_type::duration>{milliseconds(24)}) << "one timer, for the rest of the interval";
    at(34);
    timer();
    EXPECT_EQ(out, (std::vector<forwarded>{{WM_EFS_PROGRESS_STEP, 1024}, {WM_EFS_PROGRESS_STEP, 3072}}));
    EXPECT_TRUE(timers.empty()) << "nothing left to hold";
}

TEST_F(StepPacer, AHeldStepGoesOnBeforeTheNextOtherMessageInPostingOrder) {
    pacer.post(WM_EFS_PROGRESS_BEGIN, 6000, 0);
    step(1024);
    at(1);
    step(5000);
    at(2);
    pacer.post(WM_EFS_PROGRESS_END, 0, 0);
    pacer.post(WM_EFS_PROGRESS_BEGIN, 1000, 0);
    at(3);
    step(100);  // the next transfer's step waits for its interval, after its begin
    EXPECT_EQ(out, (std::vector<forwarded>{{WM_EFS_PROGRESS_BEGIN, 6000},
                                           {WM_EFS_PROGRESS_STEP, 1024},
                                           {WM_EFS_PROGRESS_STEP, 5000},
                                           {WM_EFS_PROGRESS_END, 0},
                                           {WM_EFS_PROGRESS_BEGIN, 1000}}));
    at(36);
    timer();
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_STEP, 100}));
}

TEST_F(StepPacer, AStepWhoseIntervalIsOverGoesOnAtOnceAndALateTimerAsksAgain) {
    step(1);
    at(5);
    step(2);  // held; a timer is asked for
    at(40);
    step(3);  // its interval is over (the timer has not run: a busy window): at once
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_STEP, 3}));
    at(45);
    step(4);  // held; the timer asked for before still stands
    at(46);
    timer();  // runs 6 ms into this step's interval: asks for the rest of it
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(timers, std::vector<clock_type::duration>{milliseconds(28)});
    at(74);
    timer();
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_STEP, 4}));
}

TEST_F(StepPacer, TheStepThatCompletesTheTransferGoesOnAtOnce) {
    pacer.post(WM_EFS_PROGRESS_BEGIN, 3000, 0);
    step(1024);
    at(1);
    step(2048);  // held
    at(2);
    step(3000);  // the whole size: shown while the copy ends, ahead of its interval
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_STEP, 3000}));
    EXPECT_EQ(out.size(), 3u);

    // A transfer of unknown size (0) is paced all along.
    pacer.post(WM_EFS_PROGRESS_BEGIN, 0, 0);
    at(40);
    step(1024);
    at(41);
    step(2048);
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_STEP, 1024}));
}

TEST_F(StepPacer, AFastCopyGetsAtMostThirtyStepsASecondAndEndsOnItsLastOne) {
    // 64 MiB in one second: a step every 15 microseconds, the timer run when due.
    const wparam_t chunks = 65536;
    clock_type::time_point due{};
    pacer.post(WM_EFS_PROGRESS_BEGIN, chunks * 1024, 0);
    for (wparam_t i = 1; i <= chunks; ++i) {
        now = clock_type::time_point(milliseconds(1000)) + std::chrono::microseconds(i * 15);
        if (!timers.empty() && due == clock_type::time_point{}) due = now + timers.back();
        if (due != clock_type::time_point{} && now >= due) {
            due = {};
            timer();
        }
        step(i * 1024);
    }
    pacer.post(WM_EFS_PROGRESS_END, 0, 0);
    ASSERT_GE(out.size(), 3u);
    EXPECT_LE(out.size(), 2u + 31u);  // begin, end and at most one step per 34 ms
    EXPECT_EQ(out[out.size() - 2], (forwarded{WM_EFS_PROGRESS_STEP, chunks * 1024}));
    EXPECT_EQ(out.back(), (forwarded{WM_EFS_PROGRESS_END, 0}));
    for (std::size_t i = 2; i + 1 < out.size(); ++i) EXPECT_GT(out[i].wparam, out[i - 1].wparam);
}

}  // namespace
}  // namespace lumo
