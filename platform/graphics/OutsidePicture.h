#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace graphics {

// Pictures from outside the application's own package (downloads, album photos, a page's
// bytes) are never decoded in the client: a damaged or hostile file can crash or stall the
// decoder. They go to a decoder process with memory and time budgets, installed at start
// (the media helper's, picker::installOutsidePictureDecoder); packaged pictures stay with
// Image::named. Without an installed decoder every outside picture is refused.
struct OutsidePictureRequest {
    // The box the picture is shown in, in pixels: the picture comes no larger than it
    // needs (fitted whole, or covering it when `cover`), turned either way. 0: its own size.
    Size box{};
    bool cover = false;
    // Pixels per point of the picture at its own size; a picture decoded smaller keeps its
    // point size, with a scale smaller by as much.
    double scale = 1;
    // Every frame of an animated GIF with its delay (as Image::framesFromData); else one.
    bool animated = false;
    // The picture's pixels as its header declares them, checked before decoding.
    long long maxPixels = Image::kMaxDecodedPixels;
};

// Empty when the picture was refused: bad data, over the bounds, or over the decoder's
// budgets.
using OutsidePictureDone = std::function<void(std::vector<Image::Frame> frames)>;
using OutsidePictureDecoder = std::function<void(std::shared_ptr<const std::string> bytes,
                                                 const OutsidePictureRequest& request, OutsidePictureDone done)>;

// Any thread. Nothing waits: `done` runs later on the main loop, once.
void decodeOutsidePicture(std::shared_ptr<const std::string> bytes, const OutsidePictureRequest& request,
                          OutsidePictureDone done);
// The decoder for decodeOutsidePicture; it calls `done` once, from any thread. Empty: none.
void setOutsidePictureDecoder(OutsidePictureDecoder decoder);

}  // namespace graphics
