// The longest main-loop stall while the launch ad takes in a picture, against the anchor:
// the same loop left idle for as long. A ticker on the main loop wakes every millisecond;
// the longest gap between two ticks is what the window would have waited to draw. Each
// round watches the idle loop, then the loop taking in the picture; each round's stall
// over idle and ratio are kept, and the rounds' minimum, median and maximum printed.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "platform/ui/Screen.h"
#include "tests/platform/graphics/GifSample.h"

namespace {

constexpr double kWatchSeconds = 1.5;  // per round: long enough for the slowest decode

// Runs the loop for kWatchSeconds, returns the longest gap between ticks in ms.
double longestGapWhile(const std::function<void()>& start) {
    struct Ticker {
        gint64 last = 0;
        gint64 longest = 0;
    } t;
    t.last = g_get_monotonic_time();
    guint id = g_timeout_add(1, [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticker*>(data);
        const gint64 now = g_get_monotonic_time();
        t->longest = std::max(t->longest, now - t->last);
        t->last = now;
        return G_SOURCE_CONTINUE;
    }, &t);
    if (start) foundation::post(start);
    foundation::MainLoop::shared().runUntil([] { return false; }, kWatchSeconds);
    g_source_remove(id);
    // A stall still going when the watch ends counts too.
    t.longest = std::max(t.longest, g_get_monotonic_time() - t.last);
    return double(t.longest) / 1000.0;
}

std::string stripes(int w, int h) {
    return graphics::Image::create({double(w), double(h)}, 1, true, [](graphics::Canvas&) {})->encodePNG();
}

struct Input {
    const char* name;
    std::string bytes;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        const std::string huge = stripes(8192, 8192);
        v.push_back({"png_8192_cut_after_100_bytes", huge.substr(0, 100)});
        v.push_back({"png_8192_whole", huge});
        v.push_back({"png_screenful_750x1334", stripes(750, 1334)});
        const std::array<std::array<std::uint8_t, 3>, 4> palette{{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}}};
        std::vector<std::pair<std::vector<std::uint8_t>, int>> frames;
        for (int i = 0; i < 8; ++i) frames.push_back({std::vector<std::uint8_t>(750 * 1334, std::uint8_t(i % 4)), 10});
        v.push_back({"gif_8_frames_750x1334", testsupport::gifSample(750, 1334, palette, frames)});
        return v;
    }();
    return all;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size();
    return {v.front(), k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2, v.back()};
}

void BM_LaunchAdStall(benchmark::State& state) {
    const Input& input = inputs()[std::size_t(state.range(0))];
    state.SetLabel(input.name);
    auto& kit = launchad::LaunchAd::shared();
    foundation::setLogSink([](const std::string&) {});
    std::vector<double> idle, stall, over, ratio;
    for (auto _ : state) {
        const double idleGap = longestGapWhile(nullptr);
        kit.reset();
        const std::string url = "http://127.0.0.1:1/" + std::string(input.name);
        foundation::makeDirs(foundation::cachesDir() + "/LaunchAd");
        foundation::writeFileAtomically(launchad::LaunchAd::cachePathForURL(url), input.bytes);
        launchad::ImageAdConfiguration c;
        c.duration = 5;
        c.frame = ui::Rect(0, 0, 375, 667);
        c.imageNameOrURLString = url;
        const double gap = longestGapWhile([&kit, c] {
            kit.setWaitDataDuration(2);
            kit.imageAdWithImageAdConfiguration(c, {});
        });
        idle.push_back(idleGap);
        stall.push_back(gap);
        over.push_back(gap - idleGap);
        ratio.push_back(gap / idleGap);
        state.SetIterationTime(gap / 1000.0);
    }
    kit.reset();
    foundation::setLogSink(nullptr);
    const Spread i = spreadOf(idle), g = spreadOf(stall), o = spreadOf(over), r = spreadOf(ratio);
    state.counters["longest_stall_ms"] = g.median;
    state.counters["over_idle_ms"] = o.median;
    std::printf("%s, %zu rounds: idle loop's longest gap %.2f / %.2f / %.2f ms; taking in the picture %.2f / %.2f / "
                "%.2f ms; over idle %.2f / %.2f / %.2f ms (goal: at most 16 ms); ratio to idle %.1f / %.1f / %.1fx "
                "(min / median / max)\n",
                input.name, stall.size(), i.min, i.median, i.max, g.min, g.median, g.max, o.min, o.median, o.max,
                r.min, r.median, r.max);
}

}  // namespace

BENCHMARK(BM_LaunchAdStall)->DenseRange(0, 3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    foundation::MainLoop::shared();
    foundation::setAppHome(std::string(g_get_tmp_dir()) + "/kelvo-image-stall-bench");
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
