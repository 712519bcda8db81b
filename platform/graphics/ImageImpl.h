#pragma once

// Internal to the platform layer: the native surface behind an Image.

#include <cairo.h>

#include <string>

#include "platform/graphics/Image.h"

namespace graphics {

struct Image::Impl {
    cairo_surface_t* surface = nullptr;  // ARGB32 or RGB24, premultiplied
    double scale = 1;
    bool opaque = false;
    std::string name;
    ~Impl() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// Takes ownership of the surface.
std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, double scale, bool opaque, std::string name = {});

// The frames of a GIF read from its blocks alone, before anything is decoded, as gdk-pixbuf
// reads them; -1 when the data is no GIF, does not reach its trailer, holds a byte
// gdk-pixbuf would step over, has a frame whose sides are over Image::kMaxDecodedSide or
// whose pixels are over `maxPixels`, or has a frame disposed of to the background that
// starts past the screen's right edge. Decoding refuses a GIF of more than Image::kMaxGifFrames.
int gifFrameCount(const std::string& bytes, long long maxPixels = Image::kMaxDecodedPixels);
// The frames gdk-pixbuf itself decodes from `bytes` (at most `most`), fed as decoding
// feeds it but without the frame cap; -1 when it refuses them. Costs the whole decode: for
// checking gifFrameCount against.
int decodedGifFrameCount(const std::string& bytes, int most);

}  // namespace graphics
