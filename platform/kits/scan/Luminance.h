#pragma once

#include <string>

#include "platform/graphics/Image.h"

namespace scan {

// A picture as the code reader takes it: 8-bit luminance, one byte a pixel, row after row.
struct Luminance {
    std::string pixels;
    int width = 0;
    int height = 0;
};

// The picture's luminance on a white ground (transparent parts read as paper), scaled down
// to fit the helper's wire bounds when it is larger. Empty for an empty picture. Its cost
// grows with the picture: never on the main loop.
Luminance luminanceOf(const graphics::Image& image);

}  // namespace scan
