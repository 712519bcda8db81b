#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/kits/picker/MediaHelper.h"

namespace picker {

class FileContent;

// Makes the media helper the decoder of outside pictures (graphics::decodeOutsidePicture):
// one helper of its own, pictures decoded one at a time on a queue of its own, each within
// the limits' picture budgets. A picture that crashes the helper or runs past a budget is
// refused and the next one starts a new helper. Called once at start; a later call replaces
// the limits for the pictures asked for after it.
void installOutsidePictureDecoder(MediaHelper::Limits limits = {});

// The same helper and queue, for the client's other pictures from outside. Nothing waits
// for them: each answer comes once, when the pictures asked for before it are done.
//
// A photo file (one the user chose) decoded as decodePhotoFile does; `done` runs on the main
// loop with the picture, or null when it was refused.
void decodeOutsidePhotoFile(std::string path, int pixelSide, std::function<void(std::shared_ptr<graphics::Image>)> done);
// A HEIC or HEIF photo encoded again as JPEG (MediaHelper::jpegFromHeif); `done` runs on the
// helper's queue with the JPEG, or an empty text and why when it was refused.
void jpegFromOutsideHeif(std::shared_ptr<const FileContent> photo,
                         std::function<void(std::string jpeg, std::string error)> done);

}  // namespace picker
