/*
 * Keeps one process-wide decoder for outside pictures behind a mutex and hands each request to it,
 * wrapping the caller's callback so its frames are posted to the main loop. With no decoder, or no
 * bytes, the request gets no frames.
 */
#include "platform/graphics/OutsidePicture.h"

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace graphics {

namespace {

std::mutex gMutex;
OutsidePictureDecoder gDecoder;

}  // namespace

void setOutsidePictureDecoder(OutsidePictureDecoder decoder) {
    std::lock_guard lock(gMutex);
    gDecoder = std::move(decoder);
}

void decodeOutsidePicture(std::shared_ptr<const std::string> bytes, const OutsidePictureRequest& request,
                          OutsidePictureDone done) {
    // The decoder is copied under the lock and called after it is released, so a slow decoder
    // never blocks setOutsidePictureDecoder.
    OutsidePictureDecoder decoder;
    {
        std::lock_guard lock(gMutex);
        decoder = gDecoder;
    }
    // Whatever thread the decoder answers on, the caller hears on the main loop.
    auto answer = [done = std::move(done)](std::vector<Image::Frame> frames) mutable {
        foundation::post([done = std::move(done), frames = std::move(frames)]() mutable {
            if (done) done(std::move(frames));
        });
    };
    // A refusal also goes through `answer`, so `done` still runs later on the main loop, not
    // inside this call.
    if (!decoder || !bytes || bytes->empty()) {
        if (!decoder) foundation::log("no decoder for outside pictures: picture refused");
        answer({});
        return;
    }
    decoder(std::move(bytes), request, std::move(answer));
}

}  // namespace graphics
