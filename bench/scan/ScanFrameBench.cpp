// What the main loop pays for each camera frame it hands to the camera's queue: a copy of
// the frame's pixels. Anchor: the least a copy costs, the frame's bytes copied with memcpy
// into a new buffer. Frames: the camera's 1920 x 1080 and a 4032 x 3024 photo shown to the
// camera; the two in turn for at least five rounds, each round the best of a few copies.

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "bench/support/Rounds.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/kits/scan/Luminance.h"

namespace {

std::shared_ptr<graphics::Image> frame(int w, int h) {
    return graphics::Image::create({double(w), double(h)}, 1, true, [&](graphics::Canvas& c) {
        c.fillRect({0, 0, double(w), double(h)}, graphics::Color::white());
        for (int x = 0; x < w; x += 16) c.fillRect({double(x), 0, 8, double(h)}, graphics::Color::black());
    });
}

// Keeps the compiler from leaving out a copy no one reads.
void benchmarkKeep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

// The best of a few calls, so a round is not one preempted copy.
double best(const std::function<void()>& work) {
    double out = 1e9;
    for (int i = 0; i < 5; ++i) out = std::min(out, benchsupport::timed(work));
    return out;
}

}  // namespace

int main() {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{4032, 3024}}) {
        const auto image = frame(w, h);
        cairo_surface_t* source = image->impl().surface;
        const auto paired = benchsupport::alternate(
            benchsupport::rounds(),
            [&] {
                return best([&] {
                    const std::size_t bytes = std::size_t(cairo_image_surface_get_stride(source)) * std::size_t(h);
                    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes]);
                    std::memcpy(copy.get(), cairo_image_surface_get_data(source), bytes);
                    benchmarkKeep(copy.get());
                });
            },
            [&] { return best([&] { scan::pixelCopyOf(*image).reset(); }); });
        benchsupport::printCost(std::to_string(w) + " x " + std::to_string(h) + " frame copied on the main loop", paired,
                                "near the anchor; a 1080p frame well within a 16.7 ms frame");
    }
    return 0;
}
