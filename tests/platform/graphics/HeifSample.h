/*
 * Builds a solid-colour HEIC file in memory. An interleaved 8-bit RGB image is filled pixel by
 * pixel, encoded with libheif's HEVC encoder at lossy quality 90, and written into a string
 * through a callback writer.
 */
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <string>

// A small HEIC picture of one colour, made with libheif's own encoder.
inline std::string makeHeicSample(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Without an HEVC encoder the result stays empty, which callers check for before using it.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        return out;
    }
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows start stride bytes apart, and stride may exceed 3 * width, so the row offset
            // uses stride.
            p[y * stride + 3 * x] = r;
            p[y * stride + 3 * x + 1] = g;
            p[y * stride + 3 * x + 2] = b;
        }
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda with no captures converts to the plain function pointer the writer needs; userdata
    // is &out from heif_context_write, so each chunk is appended to the result.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(ctx, &writer, &out);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}
