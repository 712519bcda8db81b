// Encoded pictures from outside (launch ads, saved web images, album photos): sniffed,
// decoded (PNG, JPEG, GIF and the rest gdk-pixbuf reads; HEIC/HEIF through libheif), and
// the decoded bitmap read back.

#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Heif.h"
#include "platform/graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = fuzz::text(data, size);
    (void)graphics::detectImageFormat(bytes);
    for (const auto& image : {graphics::Image::fromData(bytes, 2), graphics::decodeHeif(bytes)}) {
        if (!image) continue;
        const int w = image->pixelWidth(), h = image->pixelHeight();
        if (w <= 0 || h <= 0 || w > graphics::Image::kMaxDecodedSide || h > graphics::Image::kMaxDecodedSide) {
            __builtin_trap();
        }
        (void)image->pixelAt(0, 0);
        (void)image->pixelAt(w - 1, h - 1);
        (void)image->pixelAt(w, h);
        if (static_cast<long long>(w) * h <= 4096) (void)image->encodePNG();
    }
    (void)graphics::jpegFromHeif(bytes, 50);
    return 0;
}
