// The main loop against bare GLib doing the same work in the same run; the ratios
// (our time / GLib's) are printed at the end. Every benchmark runs on real time, each
// anchor before the benchmark it anchors.
// - post: the anchor is what the loop does, made bare: tasks (std::function) in a
//   locked queue, drained by one GLib idle source added when the queue fills.
// - timers: 1,000 timers due over the next 10 ms in a shuffled order; only scheduling
//   them and running them once all are due is timed, not the 10 ms of waiting, so the
//   ratio is the timers' own cost (the anchor: one GLib timeout source per timer).
#include <benchmark/benchmark.h>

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
#include <thread>

#include "platform/foundation/RunLoop.h"

using namespace foundation;

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per iteration, by benchmark name, for the ratios.
std::map<std::string, double> secondsPerIteration;

struct Timed {
    benchmark::State& state;
    std::string name;
    double start = nowSeconds();
    ~Timed() { secondsPerIteration[name] = (nowSeconds() - start) / static_cast<double>(state.iterations()); }
};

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
void BM_GlibQueuedPostAndDrain(benchmark::State& state) {
    Timed timed{state, "post-glib"};
    const int batch = 1000;
    for (auto _ : state) {
        std::atomic<int> ran{0};
        for (int i = 0; i < batch; ++i) bareQueue().post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        iterateUntil(ran, batch);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_GlibQueuedPostAndDrain)->UseRealTime();

// Posted work drained by the loop, the path every network answer takes.
void BM_PostAndDrain(benchmark::State& state) {
    Timed timed{state, "post"};
    const int batch = 1000;
    for (auto _ : state) {
        int ran = 0;
        for (int i = 0; i < batch; ++i) post([&ran] { ++ran; });
        MainLoop::shared().runPending();
        if (ran != batch) state.SkipWithError("not all ran");
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDrain)->UseRealTime();

// Anchor: posts from another thread through the bare queue.
void BM_GlibQueuedCrossThreadPost(benchmark::State& state) {
    Timed timed{state, "cross-glib"};
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::thread t([&] {
            for (int i = 0; i < 1000; ++i) bareQueue().post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
        iterateUntil(ran, 1000);
        t.join();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GlibQueuedCrossThreadPost)->UseRealTime();

// Posts from another thread, woken through the GLib context; the rate is by wall time.
void BM_CrossThreadPost(benchmark::State& state) {
    Timed timed{state, "cross"};
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::thread t([&] {
            for (int i = 0; i < 1000; ++i) post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
        iterateUntil(ran, 1000);
        t.join();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CrossThreadPost)->UseRealTime();

// Timers due over the next 10 ms in a shuffled order: the time to schedule them and,
// once all are due, to run them; the wait between is left out.
template <class Schedule>
void timeTimers(benchmark::State& state, const char* name, Schedule schedule) {
    const int n = static_cast<int>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        std::atomic<int> fired{0};
        double start = nowSeconds();
        for (int i = 0; i < n; ++i) schedule((i * 7919 % 10), fired);
        double scheduled = nowSeconds() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        start = nowSeconds();
        iterateUntil(fired, n);
        double ran = nowSeconds() - start;
        state.SetIterationTime(scheduled + ran);
        total += scheduled + ran;
    }
    secondsPerIteration[name] = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_GlibTimeouts(benchmark::State& state) {
    timeTimers(state, "timers-glib", [](int ms, std::atomic<int>& fired) {
        g_timeout_add(
            static_cast<guint>(ms),
            [](gpointer data) {
                static_cast<std::atomic<int>*>(data)->fetch_add(1);
                return G_SOURCE_REMOVE;
            },
            &fired);
    });
}
BENCHMARK(BM_GlibTimeouts)->Arg(1000)->UseManualTime();

void BM_Timers(benchmark::State& state) {
    timeTimers(state, "timers", [](int ms, std::atomic<int>& fired) { after(ms * 0.001, [&fired] { fired.fetch_add(1); }); });
}
BENCHMARK(BM_Timers)->Arg(1000)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("anchors: post and cross: tasks in a locked queue drained by one GLib idle source; "
                "timers: one GLib timeout source per timer\n");
    for (const char* name : {"post", "cross", "timers"}) {
        auto ours = secondsPerIteration.find(name);
        auto bare = secondsPerIteration.find(std::string(name) + "-glib");
        if (ours != secondsPerIteration.end() && bare != secondsPerIteration.end() && bare->second > 0) {
            std::printf("%s: main loop %.1f us, bare GLib %.1f us per 1,000: main loop / bare GLib time: %.2fx\n", name,
                        ours->second * 1e6, bare->second * 1e6, ours->second / bare->second);
        }
    }
    return 0;
}
