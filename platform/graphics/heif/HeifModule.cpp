// HEIC and HEIF decoding on libheif, in a module of its own: libheif and the codecs it
// pulls in (x265, aom, dav1d, libde265) are loaded with the first such picture, not at
// program start. It calls nothing of the program.
#include <cstddef>
#include <cstdint>

#include <libheif/heif.h>

// Decodes the primary picture into premultiplied native-endian ARGB rows that `target`
// hands out for its size. 0 on success.
extern "C" __attribute__((visibility("default"))) int kelvo_heif_decode(
    const void* bytes, std::size_t size, std::int64_t maxPixels,
    unsigned char* (*target)(void* context, int width, int height, int* stride), void* context, int* opaque) {
    heif_context* ctx = heif_context_alloc();
    if (!ctx) return 1;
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
    if (heif_context_read_from_memory_without_copy(ctx, bytes, size, nullptr).code != heif_error_Ok) return 1;
    if (heif_context_get_primary_image_handle(ctx, &owned.handle).code != heif_error_Ok) return 1;
    const std::int64_t w = heif_image_handle_get_width(owned.handle);
    const std::int64_t h = heif_image_handle_get_height(owned.handle);
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || w * h > maxPixels) return 1;
    if (heif_decode_image(owned.handle, &owned.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok) {
        return 1;
    }
    int stride = 0;
    const uint8_t* src = heif_image_get_plane_readonly(owned.image, heif_channel_interleaved, &stride);
    if (!src || heif_image_get_width(owned.image, heif_channel_interleaved) != w ||
        heif_image_get_height(owned.image, heif_channel_interleaved) != h) {
        return 1;
    }
    int dstride = 0;
    unsigned char* dst = target(context, int(w), int(h), &dstride);
    if (!dst) return 1;
    for (std::int64_t y = 0; y < h; ++y) {
        const uint8_t* p = src + y * stride;
        auto* q = reinterpret_cast<uint32_t*>(dst + y * dstride);
        for (std::int64_t x = 0; x < w; ++x, p += 4) {
            uint32_t a = p[3];
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    *opaque = !heif_image_handle_has_alpha_channel(owned.handle);
    return 0;
}
