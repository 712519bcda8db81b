#pragma once

#include <memory>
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

// A copy of the picture's pixels, for a queue to read while the picture is drawn: a cairo
// surface is not safe on two threads (a flush on one detaches what a paint on the other
// attaches), so a picture the main loop shows is copied there, on the thread that draws
// it, before it crosses. The picture itself is only read. One pass over the pixels; null
// for an empty picture.
std::shared_ptr<graphics::Image> pixelCopyOf(const graphics::Image& image);

}  // namespace scan
