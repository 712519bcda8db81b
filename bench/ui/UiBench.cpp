// The 2x render of a screen of labels and buttons laid out by constraints (bench/ui/Scene.h)
// at 100, 400, 1,600 and 6,400 views, against its anchor: bare cairo and pango drawing the
// same cards, icons and texts at the same scale onto an image of the same size, measuring
// each text to place it. Anchor and project run in turn for at least five rounds; each
// round times enough frames to last about a tenth of a second. Two project figures:
// - redraw: the frame after a change that moves nothing (a colour), the common case;
// - one text changed: one label's text changes before each frame, so the layout of what
//   depends on it runs again.
// Goal: the render within 1.5x the anchor, growing linearly with the views.
//
// --side anchor|project|project-text --views N --frames F: draws F frames of one side (the
// project's redraw, or with one text changed) and exits, so an outside timer can compare the
// two as whole processes.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/support/Rounds.h"
#include "bench/ui/Scene.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Render.h"

using namespace ui;

namespace {

int rowsFor(int views) { return views / 4; }

double anchorFrames(int rows, int frames) {
    benchscene::BareScene scene;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(benchscene::kWidth * 2)),
                                                          int(std::ceil(benchscene::kHeight * 2)));
    double seconds = benchsupport::timed([&] {
        for (int f = 0; f < frames; ++f) {
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, 2, 2);
            scene.draw(cr, rows);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
        }
    });
    cairo_surface_destroy(surface);
    return seconds;
}

// One window per size, built once and laid out before the rounds.
struct ProjectScene {
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> changing;
    int flip = 0;
    explicit ProjectScene(int rows) : window(benchscene::buildWindow(rows)) {
        window->layoutIfNeeded();
        auto card = window->subviews().front()->subviews().back();
        changing = std::dynamic_pointer_cast<Label>(card->subviews().at(1));
    }
    double frames(int count, bool changeText) {
        return benchsupport::timed([&] {
            for (int f = 0; f < count; ++f) {
                ++flip;
                if (changeText) {
                    changing->setText(flip % 2 ? "已读 row" : "未读的一行 row");
                } else {
                    window->subviews().front()->setBackgroundColor(flip % 2 ? Color::white() : Color::grey(0.99));
                }
                auto img = renderView(*window, 2);
                if (!img) std::abort();
            }
        });
    }
};

// Frames for about 0.1 s of the anchor's drawing.
int framesFor(int rows) {
    double one = anchorFrames(rows, 3) / 3;
    return std::max(3, int(0.1 / std::max(one, 1e-6)));
}

int side(const std::string& which, int views, int frames) {
    const int rows = rowsFor(views);
    if (which == "anchor") {
        anchorFrames(rows, frames);
    } else {
        ProjectScene scene(rows);
        scene.frames(frames, which == "project-text");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    foundation::MainLoop::shared().useManualClock();
    if (argc == 7 && std::string(argv[1]) == "--side") {
        return side(argv[2], std::atoi(argv[4]), std::atoi(argv[6]));
    }
    const int rounds = benchsupport::rounds();
    std::printf("anchor: bare cairo and pango drawing the same rounded cards, icons and two texts a row at 2x onto\n"
                "an image of the same size, measuring each text to place it; %d rounds, anchor then project.\n"
                "Project: the scene laid out by constraints and rendered with renderView at 2x.\n\n",
                rounds);
    std::map<int, double> redrawPerView, anchorPerView;
    for (int views : {100, 400, 1600, 6400}) {
        const int rows = rowsFor(views);
        const int frames = framesFor(rows);
        ProjectScene scene(rows);
        scene.frames(2, false);  // warm: fonts and glyphs
        auto redraw = benchsupport::alternate(
            rounds, [&] { return anchorFrames(rows, frames) / frames; },
            [&] { return scene.frames(frames, false) / frames; });
        auto relayout = benchsupport::alternate(
            rounds, [&] { return anchorFrames(rows, frames) / frames; },
            [&] { return scene.frames(frames, true) / frames; });
        benchsupport::printCost(std::to_string(views) + " views, redraw         ", redraw, "goal <= 1.5");
        benchsupport::printCost(std::to_string(views) + " views, one text changed", relayout, "goal <= 1.5");
        redrawPerView[views] = benchsupport::spread(redraw.project).median / views;
        anchorPerView[views] = benchsupport::spread(redraw.anchor).median / views;
    }
    std::printf("time per view, 6,400 against 100 views: project x%.2f, anchor x%.2f (linear: x1.00)\n",
                redrawPerView[6400] / redrawPerView[100], anchorPerView[6400] / anchorPerView[100]);
    return 0;
}
