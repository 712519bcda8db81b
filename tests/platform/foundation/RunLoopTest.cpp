#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"

using namespace foundation;

namespace {

class ManualLoop : public ::testing::Test {
protected:
    void SetUp() override { MainLoop::shared().useManualClock(); }
    void TearDown() override { MainLoop::shared().useRealClock(); }
};

}  // namespace

TEST_F(ManualLoop, RunsTimersInDueOrderIncludingWorkScheduledByRunWork) {
    std::vector<std::string> seen;
    after(3600, [&] { seen.push_back("3600"); });
    after(2, [&] {
        seen.push_back("2");
        // Scheduled from run work: due at 2.5, inside the same advance.
        after(0.5, [&] { seen.push_back("2.5"); });
        post([&] { seen.push_back("posted@2"); });
    });
    after(0.25, [&] { seen.push_back("0.25"); });

    MainLoop::shared().advance(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.25"}));
    EXPECT_DOUBLE_EQ(MainLoop::shared().now(), 1.0);

    MainLoop::shared().advance(3600);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.25", "2", "posted@2", "2.5", "3600"}));
}

TEST_F(ManualLoop, TimerSeesItsOwnDueTimeOnTheClock) {
    double at = -1;
    after(2, [&] { at = MainLoop::shared().now(); });
    MainLoop::shared().advance(10);
    EXPECT_DOUBLE_EQ(at, 2.0);
}

TEST_F(ManualLoop, TiesRunInSchedulingOrderAndCancelledTimersNeverRun) {
    std::string seen;
    after(1, [&] { seen += "a"; });
    TimerId b = after(1, [&] { seen += "b"; });
    after(1, [&] { seen += "c"; });
    cancelTimer(b);
    cancelTimer(9999999);  // unknown ids are ignored
    MainLoop::shared().advance(1);
    EXPECT_EQ(seen, "ac");
}

TEST_F(ManualLoop, RepeatingTimerTicksUntilItCancelsItself) {
    int ticks = 0;
    TimerId id = 0;
    id = every(60, [&] {
        if (++ticks == 3) cancelTimer(id);
    }, 0);
    MainLoop::shared().advance(0);
    EXPECT_EQ(ticks, 1);
    MainLoop::shared().advance(600);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(MainLoop::shared().isScheduled(id));
}

TEST_F(ManualLoop, CancelledTaskWhoseCapturesPostAgainDoesNotDeadlock) {
    // A capture that posts from its destructor, as an owner released with its timer may.
    struct PostsWhenDropped {
        bool* ran;
        ~PostsWhenDropped() {
            if (ran) post([r = ran] { *r = true; });
        }
    };
    bool ran = false;
    auto capture = std::make_shared<PostsWhenDropped>(PostsWhenDropped{&ran});
    TimerId id = after(5, [capture] {});
    capture.reset();
    cancelTimer(id);
    MainLoop::shared().advance(0);
    EXPECT_TRUE(ran);
}

TEST(MainLoopClock, ClockReferencesOutliveAClockSwap) {
    // Another thread may still read through a reference it took before the swap.
    const Clock& before = MainLoop::shared().clock();
    ManualClock& manual = MainLoop::shared().useManualClock();
    manual.set(7);
    MainLoop::shared().useRealClock();
    EXPECT_GT(before.now(), 0.0);
    EXPECT_DOUBLE_EQ(manual.now(), 7.0);
}

TEST(MainLoopRealClock, PostFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    std::thread t([&] {
        post([&] {
            onMain = isMainThread();
            ran = true;
        });
    });
    t.join();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return ran.load(); }, 5));
    EXPECT_TRUE(onMain);
}

TEST(MainLoopRealClock, RealTimerFiresWhileTheLoopIterates) {
    bool fired = false;
    after(0.02, [&] { fired = true; });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return fired; }, 5));
}

TEST(Queues, SerialQueueRunsInOrderAndSemaphoreHandsBack) {
    SerialQueue q("test");
    std::vector<int> order;
    Semaphore gate(0);
    std::atomic<bool> done{false};
    for (int i = 0; i < 5; ++i) {
        q.async([&, i] {
            order.push_back(i);
            // Wait for the main thread to answer, the way uploads wait on the network.
            post([&] { gate.signal(); });
            gate.wait();
        });
    }
    q.async([&] { done = true; });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done.load(); }, 5));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Queues, SerialQueueReleasedFromItsOwnWorkFinishesWhatIsQueued) {
    auto q = std::make_shared<SerialQueue>("self-owned");
    Semaphore released(0);
    std::atomic<bool> done{false};
    // Once the main thread lets go, this task holds the last reference to its queue.
    q->async([q, &released] { released.wait(); });
    q->async([&done] { done = true; });
    q.reset();
    released.signal();
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return done.load(); }, 5));
}

TEST(Queues, SemaphoreRefusesToBlockTheMainThread) {
    Semaphore s(0);
    EXPECT_FALSE(s.waitFor(10));  // returns at once instead of stalling the loop
}

// Workers start as tasks come: a task queued while every worker is busy gets one of its
// own, so two tasks that each wait for the other both finish.
TEST(Queues, GlobalQueueRunsTasksSideBySide) {
    Semaphore firstStarted(0), secondStarted(0);
    std::atomic<int> met{0};
    GlobalQueue::shared().async([&] {
        firstStarted.signal();
        if (secondStarted.waitFor(60)) ++met;
    });
    GlobalQueue::shared().async([&] {
        secondStarted.signal();
        if (firstStarted.waitFor(60)) ++met;
    });
    GlobalQueue::shared().waitIdle();
    EXPECT_EQ(met.load(), 2);
}

TEST(Queues, GlobalQueueAsyncAfterWaitsOnTheLoopClock) {
    MainLoop::shared().useManualClock();
    std::atomic<int> ran{0};
    GlobalQueue::shared().asyncAfter(1.5, [&] { ran = 1; });
    MainLoop::shared().advance(1.4);
    GlobalQueue::shared().waitIdle();
    EXPECT_EQ(ran.load(), 0);
    MainLoop::shared().advance(0.1);
    GlobalQueue::shared().waitIdle();
    EXPECT_EQ(ran.load(), 1);
    MainLoop::shared().useRealClock();
}
