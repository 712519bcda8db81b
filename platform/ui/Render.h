#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace graphics {
class Canvas;
}

namespace ui {

class Window;

// Draws a view and its subviews (as they look now, animations included) into a new
// bitmap of the view's bounds size. Scale 0: the main screen's scale. Lays out first.
std::shared_ptr<graphics::Image> renderView(View& view, double scale = 0);
// Draws a view tree onto a canvas, in the canvas's current coordinates (the view's
// frame origin is where its superview's bounds origin would be).
void drawViewTree(graphics::Canvas& canvas, const View& view);
// Renders a window (opaque, black where nothing is drawn) and writes it as PNG.
bool renderWindowToPNG(Window& window, const std::string& path, double scale = 0);

}  // namespace ui
