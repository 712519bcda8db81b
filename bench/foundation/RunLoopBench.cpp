#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"

using namespace foundation;

// Posted work drained by the loop, the path every network answer takes.
static void BM_PostAndDrain(benchmark::State& state) {
    auto& loop = MainLoop::shared();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int ran = 0;
        for (int i = 0; i < batch; ++i) post([&ran] { ++ran; });
        loop.runPending();
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDrain)->Arg(1)->Arg(100)->Arg(10000);

// Posts from another thread, woken through the GLib context.
static void BM_CrossThreadPost(benchmark::State& state) {
    auto& loop = MainLoop::shared();
    for (auto _ : state) {
        std::atomic<int> ran{0};
        std::thread t([&] {
            for (int i = 0; i < 1000; ++i) post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
        loop.runUntil([&] { return ran.load() == 1000; }, 10);
        t.join();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CrossThreadPost);

// Scheduling and firing timers on the manual clock: the ordered timer queue itself.
static void BM_TimerScheduleAndFire(benchmark::State& state) {
    auto& loop = MainLoop::shared();
    loop.useManualClock();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        int fired = 0;
        for (int i = 0; i < n; ++i) after((i * 7919 % n) * 0.001, [&fired] { ++fired; });
        loop.advance(n * 0.001 + 1);
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * n);
    loop.useRealClock();
}
BENCHMARK(BM_TimerScheduleAndFire)->Arg(100)->Arg(10000);

int main(int argc, char** argv) {
    MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
