// The main loop against bare GLib doing the same work in the same run, anchor and project
// in turn for at least five rounds; the ratios (our time / GLib's) are printed as min /
// median / max.
// - post: the anchor is what the loop does, made bare: tasks (std::function) in a
//   locked queue, drained by one GLib idle source added when the queue fills.
// - timers: 1,000 timers due over the next 10 ms in a shuffled order; only scheduling
//   them and running them once all are due is timed, not the 10 ms of waiting, so the
//   ratio is the timers' own cost (the anchor: one GLib timeout source per timer).
//
// `bench_runloop --only SIDE REPEAT` runs one side's round REPEAT times and nothing else
// (SIDE: post-anchor, post, cross-anchor, cross, timers-anchor, timers), so the sides can be
// timed from outside as whole processes.
#include <glib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <chrono>
#include <map>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/support/Rounds.h"
#include "platform/foundation/RunLoop.h"

using namespace foundation;

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int kBatch = 1000;
// Per round: long enough (tens of milliseconds) that a round is not one scheduler slice,
// where the side that runs second inherits the first side's caches.
constexpr int kBatches = 1000;       // posts
constexpr int kCrossBatches = 100;   // posts from another thread
constexpr int kTimerBatches = 25;    // timers

void iterateUntil(const std::atomic<int>& counter, int target) {
    while (counter.load() < target) g_main_context_iteration(nullptr, TRUE);
}

// Bare GLib doing what the loop's post does: a locked queue of tasks that one idle
// source drains, the source added (waking the context) when the queue was empty.
struct BareQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;

    void post(std::function<void()> task) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
            schedule = !std::exchange(scheduled, true);
        }
        if (schedule) g_idle_add(drain, this);
    }
    static gboolean drain(gpointer data) {
        auto* self = static_cast<BareQueue*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(self->mutex);
            batch.swap(self->tasks);
            self->scheduled = false;
        }
        for (auto& task : batch) task();
        return G_SOURCE_REMOVE;
    }
};

BareQueue& bareQueue() {
    static BareQueue* q = new BareQueue();
    return *q;
}

// Anchor: the same posts through the bare queue, drained by the context.
double glibPostAndDrain() {
    return benchsupport::timed([] {
        for (int b = 0; b < kBatches; ++b) {
            std::atomic<int> ran{0};
            for (int i = 0; i < kBatch; ++i) bareQueue().post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            iterateUntil(ran, kBatch);
        }
    });
}

// Posted work drained by the loop, the path every network answer takes.
double postAndDrain() {
    int ran = 0;
    double seconds = benchsupport::timed([&] {
        for (int b = 0; b < kBatches; ++b) {
            for (int i = 0; i < kBatch; ++i) post([&ran] { ++ran; });
            MainLoop::shared().runPending();
        }
    });
    return ran == kBatch * kBatches ? seconds : 0;
}

// Posts from another thread (the anchor's through the bare queue), woken through the GLib
// context.
template <class Post>
double crossThread(Post postOne) {
    return benchsupport::timed([&] {
        for (int b = 0; b < kCrossBatches; ++b) {
            std::atomic<int> ran{0};
            std::thread t([&] {
                for (int i = 0; i < kBatch; ++i) postOne([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
            iterateUntil(ran, kBatch);
            t.join();
        }
    });
}

// 1,000 timers due over the next 10 ms in a shuffled order: the time to schedule them and,
// once all are due, to run them; the wait between is left out.
template <class Schedule>
double timeTimers(Schedule schedule) {
    double total = 0;
    for (int b = 0; b < kTimerBatches; ++b) {
        std::atomic<int> fired{0};
        double start = nowSeconds();
        for (int i = 0; i < kBatch; ++i) schedule((i * 7919 % 10), fired);
        double scheduled = nowSeconds() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        start = nowSeconds();
        iterateUntil(fired, kBatch);
        total += scheduled + nowSeconds() - start;
    }
    return total;
}

double glibTimeouts() {
    return timeTimers([](int ms, std::atomic<int>& fired) {
        g_timeout_add(
            static_cast<guint>(ms),
            [](gpointer data) {
                static_cast<std::atomic<int>*>(data)->fetch_add(1);
                return G_SOURCE_REMOVE;
            },
            &fired);
    });
}

double loopTimers() {
    return timeTimers([](int ms, std::atomic<int>& fired) { after(ms * 0.001, [&fired] { fired.fetch_add(1); }); });
}

double bareCross() {
    return crossThread([](auto task) { bareQueue().post(std::move(task)); });
}

double loopCross() {
    return crossThread([](auto task) { post(std::move(task)); });
}

// One side alone, for a timer outside the process.
int runOne(const std::string& side, int repeat) {
    const std::map<std::string, double (*)()> sides = {
        {"post-anchor", glibPostAndDrain}, {"post", postAndDrain},   {"cross-anchor", bareCross},
        {"cross", loopCross},              {"timers-anchor", glibTimeouts}, {"timers", loopTimers}};
    auto it = sides.find(side);
    if (it == sides.end()) return 2;
    for (int i = 0; i < repeat; ++i) {
        if (it->second() <= 0) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    MainLoop::shared();
    if (argc == 4 && std::string(argv[1]) == "--only") return runOne(argv[2], std::atoi(argv[3]));
    const int rounds = benchsupport::rounds();
    std::printf("anchors: post and cross: tasks in a locked queue drained by one GLib idle source; timers: one GLib\n"
                "timeout source per timer. %d rounds, anchor then project.\n\n",
                rounds);
    // One untimed round of each side first: the allocator's and the first thread's one-time costs.
    auto measure = [rounds](double (*anchor)(), double (*project)()) {
        anchor();
        project();
        return benchsupport::alternate(rounds, anchor, project);
    };
    benchsupport::printCost("post and drain, " + std::to_string(kBatches) + " x 1,000 tasks",
                            measure(glibPostAndDrain, postAndDrain), "no goal");
    benchsupport::printCost("posts from another thread, " + std::to_string(kCrossBatches) + " x 1,000",
                            measure(bareCross, loopCross), "no goal");
    benchsupport::printCost("timers, " + std::to_string(kTimerBatches) + " x 1,000", measure(glibTimeouts, loopTimers),
                            "no goal");
    return 0;
}
