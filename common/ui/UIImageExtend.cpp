/*
 * Each image is drawn by a callback given to ui::Image::create that paints one shape over the
 * whole size: a plain fill, a rounded rectangle or a linear gradient. The sized variants check
 * their input first, so an absent colour or an empty size returns null before any image is made.
 */
#include "common/ui/UIImageExtend.h"

#include "platform/graphics/Canvas.h"
#include "platform/ui/Screen.h"

std::shared_ptr<ui::Image> gm_imageWithColor(const ui::Color& color) {
    return ui::Image::create({1, 1}, 1, false, [&](graphics::Canvas& c) { c.fillRect({0, 0, 1, 1}, color); });
}

std::shared_ptr<ui::Image> gm_imageWithColor(const std::optional<ui::Color>& color, ui::Size size) {
    if (!color || size.width <= 0 || size.height <= 0) return nullptr;
    return ui::Image::create(size, ui::mainScreenProfile().scale, false,
                             [&](graphics::Canvas& c) { c.fillRect({0, 0, size.width, size.height}, *color); });
}

std::shared_ptr<ui::Image> gm_createImageWithColor(const std::optional<ui::Color>& color, ui::Size size,
                                                   double radius) {
    if (!color || size.width <= 0 || size.height <= 0) return nullptr;
    return ui::Image::create(size, ui::mainScreenProfile().scale, false, [&](graphics::Canvas& c) {
        c.fillRoundedRect({0, 0, size.width, size.height}, radius, *color);
    });
}

std::shared_ptr<ui::Image> gm_gradientImageWithBounds(const ui::Rect& bounds, const std::vector<ui::Color>& colors,
                                                      std::int32_t type) {
    // Only the rectangle's size is used, so its origin never shifts the gradient.
    ui::Size s = bounds.size;
    if (s.width <= 0 || s.height <= 0) return nullptr;
    return ui::Image::create(s, 1, true, [&](graphics::Canvas& c) {
        // The gradient always starts at the top-left corner. For bounds of 100 x 40, type 0 ends
        // it at (0, 40) and changes colour downward; type 1 ends it at (100, 0) and changes colour
        // rightward.
        ui::Point end = type == 0 ? ui::Point{0, s.height} : ui::Point{s.width, 0};
        c.fillLinearGradient({0, 0, s.width, s.height}, {0, 0}, end, colors);
    });
}
