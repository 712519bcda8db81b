#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/View.h"

// Solid-colour, rounded and gradient images drawn on demand. Absent results are null.

// A 1 x 1 point image at scale 1 filled with the colour.
std::shared_ptr<ui::Image> gm_imageWithColor(const ui::Color& color);
// Null for no colour or a width or height of 0 or less; else that size at the main
// screen's scale, filled.
std::shared_ptr<ui::Image> gm_imageWithColor(const std::optional<ui::Color>& color, ui::Size size);
// The same, with a rounded rectangle over the whole size filled on transparency.
std::shared_ptr<ui::Image> gm_createImageWithColor(const std::optional<ui::Color>& color, ui::Size size,
                                                   double radius);
// An opaque image of the rectangle's size at scale 1 with a linear gradient through
// the colours: type 0 top to bottom, any other left to right.
std::shared_ptr<ui::Image> gm_gradientImageWithBounds(const ui::Rect& bounds, const std::vector<ui::Color>& colors,
                                                      std::int32_t type);
