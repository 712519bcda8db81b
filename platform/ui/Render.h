#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace graphics {
class Canvas;
}

namespace ui {

class Window;

// One drawing pass over view trees: what to draw, and what the pass found.
struct DrawPass {
    // Views that a screen shows through live widgets of their own (web views on the
    // desktop) are left out, with everything inside them. `Below` draws what lies
    // under the first such view in painting order, `Above` what comes after it.
    enum class Part { All, Below, Above };
    Part part = Part::All;
    std::function<bool(const View&)> isLive;
    // With `Above` and a count n > 0: only what lies between the n-th such view and the
    // next one, so that a screen can stack its pictures between its live widgets.
    int onlyAfterLive = 0;

    // Out: views drawn, and whether a drawn view is moving (another frame is due).
    int viewsDrawn = 0;
    bool moving = false;
    bool passedLive = false;
    int livesPassed = 0;
};

// Draws a view and its subviews (as they look now, animations included) into a new
// bitmap of the view's bounds size. Scale 0: the main screen's scale. Lays out first.
std::shared_ptr<graphics::Image> renderView(View& view, double scale = 0);
// Draws a view tree onto a canvas, in the canvas's current coordinates (the view's
// frame origin is where its superview's bounds origin would be).
void drawViewTree(graphics::Canvas& canvas, const View& view);
void drawViewTree(graphics::Canvas& canvas, const View& view, DrawPass& pass);
// Renders a window (opaque, black where nothing is drawn) and writes it as PNG.
bool renderWindowToPNG(Window& window, const std::string& path, double scale = 0);

// The application's visible windows in the order a screen shows them: by level, and
// within a level the key window above the others.
std::vector<std::shared_ptr<Window>> windowsInDrawingOrder();
// Draws every visible window of the application in screen coordinates (black where
// nothing is drawn), laying each out first: what the screen shows.
void drawScreen(graphics::Canvas& canvas, Size screen, DrawPass& pass);
// The screen as PNG, `screen` points large. Scale 0: the main screen's scale.
bool renderScreenToPNG(const std::string& path, Size screen, double scale = 0);

}  // namespace ui
