// The main loop against bare GLib doing the same work in the same run; the ratios
// (our time / GLib's) are printed at the end. Every benchmark runs on real time.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <atomic>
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

// Bare GLib: one idle source per piece of work, dispatched by the context.
void BM_GlibIdleAndDrain(benchmark::State& state) {
    Timed timed{state, "post-glib"};
    const int batch = 1000;
    for (auto _ : state) {
        std::atomic<int> ran{0};
        for (int i = 0; i < batch; ++i) {
            g_idle_add(
                [](gpointer data) {
                    static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed);
                    return G_SOURCE_REMOVE;
                },
                &ran);
        }
        iterateUntil(ran, batch);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_GlibIdleAndDrain)->UseRealTime();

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

void BM_GlibCrossThreadInvoke(benchmark::State& state) {
    Timed timed{state, "cross-glib"};
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::thread t([&] {
            for (int i = 0; i < 1000; ++i) {
                g_main_context_invoke(
                    nullptr,
                    [](gpointer data) {
                        static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed);
                        return G_SOURCE_REMOVE;
                    },
                    &ran);
            }
            // An invoke that found the context free ran here, on this thread: the main
            // thread may still sleep in poll with the count already reached.
            g_main_context_wakeup(nullptr);
        });
        iterateUntil(ran, 1000);
        t.join();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GlibCrossThreadInvoke)->UseRealTime();

// Real timers on the real clock, due over the next 10 ms in a shuffled order, run by the
// GLib context until all have fired.
void BM_Timers(benchmark::State& state) {
    Timed timed{state, "timers"};
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> fired{0};
        for (int i = 0; i < n; ++i) after((i * 7919 % 10) * 0.001, [&fired] { fired.fetch_add(1); });
        iterateUntil(fired, n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Timers)->Arg(1000)->UseRealTime();

void BM_GlibTimeouts(benchmark::State& state) {
    Timed timed{state, "timers-glib"};
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> fired{0};
        for (int i = 0; i < n; ++i) {
            g_timeout_add(
                static_cast<guint>(i * 7919 % 10),
                [](gpointer data) {
                    static_cast<std::atomic<int>*>(data)->fetch_add(1);
                    return G_SOURCE_REMOVE;
                },
                &fired);
        }
        iterateUntil(fired, n);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GlibTimeouts)->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"post", "cross", "timers"}) {
        auto ours = secondsPerIteration.find(name);
        auto bare = secondsPerIteration.find(std::string(name) + "-glib");
        if (ours != secondsPerIteration.end() && bare != secondsPerIteration.end() && bare->second > 0) {
            std::printf("%s: main loop / bare GLib time: %.2fx\n", name, ours->second / bare->second);
        }
    }
    return 0;
}
