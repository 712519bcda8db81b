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

}  // namespace graphics
