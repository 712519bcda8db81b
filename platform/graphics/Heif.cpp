#include "platform/graphics/Heif.h"

#include <libheif/heif.h>

#include <cairo.h>

#include "platform/graphics/ImageImpl.h"

namespace graphics {

std::shared_ptr<Image> decodeHeif(std::string_view bytes, std::int64_t maxPixels) {
    heif_context* ctx = heif_context_alloc();
    if (!ctx) return nullptr;
    struct Owned {
        heif_context* ctx;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Owned() {
            if (image) heif_image_release(image);
            if (handle) heif_image_handle_release(handle);
            heif_context_free(ctx);
        }
    } owned{ctx};
    if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok) {
        return nullptr;
    }
    if (heif_context_get_primary_image_handle(ctx, &owned.handle).code != heif_error_Ok) return nullptr;
    const std::int64_t w = heif_image_handle_get_width(owned.handle);
    const std::int64_t h = heif_image_handle_get_height(owned.handle);
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || w * h > maxPixels) return nullptr;
    if (heif_decode_image(owned.handle, &owned.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok) {
        return nullptr;
    }
    int stride = 0;
    const uint8_t* src = heif_image_get_plane_readonly(owned.image, heif_channel_interleaved, &stride);
    if (!src || heif_image_get_width(owned.image, heif_channel_interleaved) != w ||
        heif_image_get_height(owned.image, heif_channel_interleaved) != h) {
        return nullptr;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstride = cairo_image_surface_get_stride(s);
    for (std::int64_t y = 0; y < h; ++y) {
        const uint8_t* p = src + y * stride;
        auto* q = reinterpret_cast<uint32_t*>(dst + y * dstride);
        for (std::int64_t x = 0; x < w; ++x, p += 4) {
            uint32_t a = p[3];
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    const bool opaque = !heif_image_handle_has_alpha_channel(owned.handle);
    return imageFromSurface(s, 1, opaque);
}

std::string jpegFromHeif(std::string_view bytes, int quality, std::int64_t maxPixels) {
    auto format = detectImageFormat(std::string(bytes.substr(0, 16)));
    if (format != ImageFormat::HEIC && format != ImageFormat::HEIF) return std::string(bytes);
    auto image = decodeHeif(bytes, maxPixels);
    return image ? image->encodeJPEG(quality) : std::string();
}

}  // namespace graphics
