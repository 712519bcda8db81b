/*
 * Decodes HEIC and HEIF data through a function looked up at run time in a separately loaded
 * module. The module is given a callback that allocates a cairo ARGB32 surface for it to write
 * rows into. The filled surface becomes an Image at scale 1. `jpegFromHeif` sniffs the data's
 * format, returns other formats unchanged, and encodes decoded HEIC or HEIF again as JPEG.
 */
#include "platform/graphics/Heif.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <cairo.h>

#include "platform/foundation/Module.h"
#include "platform/graphics/ImageImpl.h"

namespace graphics {

namespace {

using DecodeFunction = int (*)(const void*, std::size_t, std::int64_t,
                               unsigned char* (*)(void*, int, int, int*), void*, int*);

// The decoder module, loaded once by the first picture that needs it; null when missing.
DecodeFunction decoder() {
    // A failed lookup is also kept: the error is printed once, and every later call returns null
    // without trying again.
    static std::once_flag once;
    static DecodeFunction decode = nullptr;
    std::call_once(once, [] {
        std::string error;
        decode = reinterpret_cast<DecodeFunction>(
            foundation::moduleSymbol(KELVO_HEIF_MODULE_FILE, KELVO_HEIF_MODULE_PATH, "kelvo_heif_decode", &error));
        if (!decode)
            std::fprintf(stderr, "kelvo: the HEIF decoder (%s) could not be loaded: %s\n", KELVO_HEIF_MODULE_FILE,
                         error.c_str());
    });
    return decode;
}

unsigned char* surfaceRows(void* context, int width, int height, int* stride) {
    // The context is the address of `decodeHeif`'s surface pointer. The surface is stored there
    // even when its creation fails, so the caller can destroy it. Null is returned in that case.
    auto** surface = static_cast<cairo_surface_t**>(context);
    *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(*surface);
    *stride = cairo_image_surface_get_stride(*surface);
    return cairo_image_surface_get_data(*surface);
}

}  // namespace

std::shared_ptr<Image> decodeHeif(std::string_view bytes, std::int64_t maxPixels) {
    DecodeFunction decode = decoder();
    if (!decode) return nullptr;
    cairo_surface_t* surface = nullptr;
    int opaque = 0;
    // A nonzero return means failure. The callback may already have made a surface by then, so it
    // is destroyed here.
    if (decode(bytes.data(), bytes.size(), maxPixels, surfaceRows, &surface, &opaque) != 0) {
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    // The decoder wrote into the surface's memory directly, so cairo is told the pixels changed
    // before they are used.
    cairo_surface_mark_dirty(surface);
    return imageFromSurface(surface, 1, opaque != 0);
}

std::string jpegFromHeif(std::string_view bytes, int quality, std::int64_t maxPixels) {
    // `substr` clamps to the data's length, so shorter data is read as it is. The ftyp brand at
    // bytes 8 to 11 lies within these 16 bytes.
    auto format = detectImageFormat(std::string(bytes.substr(0, 16)));
    if (format != ImageFormat::HEIC && format != ImageFormat::HEIF) return std::string(bytes);
    auto image = decodeHeif(bytes, maxPixels);
    // Data that looks like HEIC or HEIF but fails to decode gives an empty string.
    return image ? image->encodeJPEG(quality) : std::string();
}

}  // namespace graphics
