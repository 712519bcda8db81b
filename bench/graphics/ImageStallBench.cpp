// The longest main-loop stall while the launch ad takes in a picture, against the anchor:
// the same loop left idle for as long, the two in turn for at least five rounds. A ticker on
// the main loop wakes every millisecond; the longest gap between two ticks is what the window
// would have waited to draw.

#include <glib.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/LoopGap.h"
#include "bench/support/Rounds.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "platform/kits/picker/OutsidePictures.h"
#include "platform/ui/Screen.h"
#include "tests/platform/graphics/GifSample.h"

namespace {

constexpr double kWatchSeconds = 1.5;  // per round: long enough for the slowest decode

// Runs the loop for kWatchSeconds, returns the longest gap between ticks in ms.
double longestGapWhile(const std::function<void()>& start) {
    return benchsupport::longestGapUntil(start, [] { return false; }, kWatchSeconds) * 1e3;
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

// One launch ad taking in the input: the longest main-loop gap meanwhile, in seconds.
double launchAdStall(const Input& input) {
    auto& kit = launchad::LaunchAd::shared();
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
    kit.reset();
    return gap / 1000.0;
}

}  // namespace

int main() {
    foundation::MainLoop::shared();
    // As the client: the launch ad's pictures decode in the media helper.
    picker::installOutsidePictureDecoder();
    foundation::setAppHome(std::string(g_get_tmp_dir()) + "/kelvo-image-stall-bench");
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
    foundation::setLogSink([](const std::string&) {});
    const int rounds = benchsupport::rounds();
    std::printf("anchor: the idle main loop, a 1 ms ticker for %.1f s; project: the same loop while the launch ad\n"
                "takes in each picture; the longest gap between ticks, %d rounds, anchor then project.\n\n",
                kWatchSeconds, rounds);
    for (const Input& input : inputs()) {
        auto paired = benchsupport::alternate(
            rounds, [] { return longestGapWhile(nullptr) / 1000.0; }, [&input] { return launchAdStall(input); });
        benchsupport::printCost(std::string(input.name) + ", longest stall", paired, "goal: at most 16 ms over idle");
        // Each round's stall over the idle round just before it.
        std::vector<double> over;
        for (std::size_t i = 0; i < paired.project.size() && i < paired.anchor.size(); ++i)
            over.push_back(paired.project[i] - paired.anchor[i]);
        const auto o = benchsupport::spread(over);
        std::printf("    stall over the idle loop's, per round: min %.2f median %.2f max %.2f ms\n", o.min * 1e3,
                    o.median * 1e3, o.max * 1e3);
    }
    foundation::setLogSink(nullptr);
    return 0;
}
