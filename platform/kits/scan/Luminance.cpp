/*
 * Turns a picture into what the barcode reader takes: luminanceOf flushes the picture's cairo
 * surface, shrinks it through withinBounds when it is over the helper's wire bounds, and
 * composites each pixel over white into one grey byte. pixelCopyOf paints the surface into a new
 * surface of the same size and format without flushing the original, so another queue can read the
 * copy while the original is drawn.
 */
#include "platform/kits/scan/Luminance.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/graphics/ImageImpl.h"
#include "platform/kits/picker/MediaHelperWire.h"

namespace scan {

namespace {

// A copy of the picture scaled down to fit the wire's bounds; the same surface when it fits.
cairo_surface_t* withinBounds(cairo_surface_t* surface, int w, int h) {
    // The smallest of 1, the side bounds and the square root of the pixel bound's ratio. A pixel
    // bound a quarter of w*h gives 0.5, so each side halves and the area falls to a quarter.
    const double f = std::min({1.0, double(picker::wire::kMaxPictureSide) / w, double(picker::wire::kMaxPictureSide) / h,
                               std::sqrt(double(picker::wire::kMaxPicturePixels) / (double(w) * h))});
    // Referenced, not returned bare, so callers always destroy the result, whether or not it is
    // the original.
    if (f >= 1.0) return cairo_surface_reference(surface);
    // Truncation can round a very thin side to 0; max keeps at least one pixel.
    const int sw = std::max(1, int(w * f)), sh = std::max(1, int(h * f));
    cairo_surface_t* small = cairo_image_surface_create(cairo_image_surface_get_format(surface), sw, sh);
    cairo_t* cr = cairo_create(small);
    // Maps the whole original onto the smaller surface.
    cairo_scale(cr, double(sw) / w, double(sh) / h);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(small);
    return small;
}

}  // namespace

Luminance luminanceOf(const graphics::Image& image) {
    Luminance out;
    cairo_surface_t* original = image.impl().surface;
    if (!original) return out;
    cairo_surface_flush(original);
    if (cairo_image_surface_get_width(original) <= 0 || cairo_image_surface_get_height(original) <= 0) return out;
    cairo_surface_t* surface =
        withinBounds(original, cairo_image_surface_get_width(original), cairo_image_surface_get_height(original));
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !data || w <= 0 || h <= 0) {
        cairo_surface_destroy(surface);
        return out;
    }
    // Only ARGB32 carries alpha; other formats are read as opaque.
    const bool hasAlpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    // Packed rows with no stride padding, w*h bytes.
    out.pixels.assign(std::size_t(w) * std::size_t(h), '\0');
    for (int y = 0; y < h; ++y) {
        auto row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = hasAlpha ? (p >> 24) : 255;
            // Cairo stores premultiplied colour, so adding 255 - a lays the pixel over white: a
            // clear pixel (a = 0, channels 0) becomes 255, and no sum passes 255.
            const unsigned r = ((p >> 16) & 0xff) + (255 - a);
            const unsigned g = ((p >> 8) & 0xff) + (255 - a);
            const unsigned b = (p & 0xff) + (255 - a);
            // The weights sum to 256, so the shift gives a weighted mean: white, 255*256 >> 8,
            // stays 255.
            out.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = char((r * 77 + g * 150 + b * 29) >> 8);
        }
    }
    cairo_surface_destroy(surface);
    out.width = w;
    out.height = h;
    return out;
}

std::shared_ptr<graphics::Image> pixelCopyOf(const graphics::Image& image) {
    cairo_surface_t* original = image.impl().surface;
    if (!original || cairo_surface_get_type(original) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    const int w = cairo_image_surface_get_width(original), h = cairo_image_surface_get_height(original);
    if (w <= 0 || h <= 0) return nullptr;
    // Painted from, as the preview paints it: the picture is only read, never flushed.
    cairo_surface_t* copy = cairo_image_surface_create(cairo_image_surface_get_format(original), w, h);
    cairo_t* cr = cairo_create(copy);
    // SOURCE replaces instead of blending, so alpha and colour are copied exactly.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, original, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    return graphics::imageFromSurface(copy, image.scale(), image.isOpaque());
}

}  // namespace scan
