#include "platform/kits/picker/OutsidePictures.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"

namespace picker {

namespace {

struct Decoder {
    foundation::SerialQueue queue{"outside pictures"};
    // Used on the queue only.
    std::unique_ptr<MediaHelper> helper;
    MediaHelper::Limits limits;
};

// Lives as long as the process: answers may still be on their way at exit.
Decoder& decoder() {
    static auto* d = new Decoder;
    return *d;
}

}  // namespace

void installOutsidePictureDecoder(MediaHelper::Limits limits) {
    decoder().queue.async([limits] {
        auto& d = decoder();
        d.limits = limits;
        d.helper.reset();
    });
    graphics::setOutsidePictureDecoder([](std::shared_ptr<const std::string> bytes,
                                          const graphics::OutsidePictureRequest& request,
                                          graphics::OutsidePictureDone done) {
        decoder().queue.async([bytes = std::move(bytes), request, done = std::move(done)] {
            auto& d = decoder();
            if (!d.helper) d.helper = std::make_unique<MediaHelper>(d.limits);
            auto picture = d.helper->decodePicture(*bytes, request);
            if (picture.frames.empty()) foundation::log("outside picture refused: " + picture.error);
            done(std::move(picture.frames));
        });
    });
}

void decodeOutsidePhotoFile(std::string path, int pixelSide, std::function<void(std::shared_ptr<graphics::Image>)> done) {
    decoder().queue.async([path = std::move(path), pixelSide, done = std::move(done)]() mutable {
        auto& d = decoder();
        if (!d.helper) d.helper = std::make_unique<MediaHelper>(d.limits);
        auto image = d.helper->decodePhotoFile(path, pixelSide);
        if (!image) foundation::log("outside photo refused");
        foundation::post([done = std::move(done), image = std::move(image)] {
            if (done) done(image);
        });
    });
}

void jpegFromOutsideHeif(std::shared_ptr<const FileContent> photo,
                         std::function<void(std::string jpeg, std::string error)> done) {
    decoder().queue.async([photo = std::move(photo), done = std::move(done)] {
        auto& d = decoder();
        if (!d.helper) d.helper = std::make_unique<MediaHelper>(d.limits);
        auto converted = photo ? d.helper->jpegFromHeif(photo->view()) : MediaHelper::Jpeg{{}, "no photo"};
        if (done) done(std::move(converted.jpeg), std::move(converted.error));
    });
}

}  // namespace picker
