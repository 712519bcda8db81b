// Outside pictures through the media helper, as the client decodes launch ads, web pictures
// and a page's bytes: the first byte chooses a still picture or every frame, fitted or
// covering; the next two the box (0: the picture's own size); the rest is the picture. The
// decoding happens in the helper, within its budgets; a picture that crashes or stalls it
// is refused and this process goes on. What comes back must keep the request's bounds.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "platform/kits/picker/MediaHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static picker::MediaHelper& helper = *[] {
        fuzz::home();  // quiet logs
        picker::MediaHelper::Limits limits;
        limits.pictureSeconds = 5;
        return new picker::MediaHelper(limits);
    }();
    if (size < 3) return 0;
    graphics::OutsidePictureRequest request;
    request.animated = data[0] & 1;
    request.cover = data[0] & 2;
    request.scale = data[0] & 4 ? 2 : 1;
    request.box = {double(data[1]) * 4, double(data[2]) * 4};
    request.maxPixels = 1024LL * 1024;
    const auto picture = helper.decodePicture(fuzz::text(data + 3, size - 3), request);
    if (!request.animated && picture.frames.size() > 1) __builtin_trap();
    const double bw = request.box.width, bh = request.box.height;
    for (const auto& frame : picture.frames) {
        const int w = frame.image->pixelWidth(), h = frame.image->pixelHeight();
        if (frame.delay < 0 || w < 1 || h < 1 || (long long)w * h > request.maxPixels) __builtin_trap();
        if (bw > 0 && bh > 0) {
            const bool fits = (w <= bw + 1 && h <= bh + 1) || (w <= bh + 1 && h <= bw + 1);
            if (request.cover ? std::min(w, h) > std::max(bw, bh) + 1 : !fits) __builtin_trap();
        }
    }
    return 0;
}
