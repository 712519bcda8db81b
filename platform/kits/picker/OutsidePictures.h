#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/kits/picker/MediaHelper.h"

namespace picker {

class FileContent;

// Makes the media helper the decoder of outside pictures (graphics::decodeOutsidePicture):
// pictures wait in one line, in the order asked, for a lane of their own (a thread with a
// helper of its own), each decoded within the limits' picture budgets. One lane takes them
// all while it keeps up; when it has been on one picture for half a second (one that is
// failing may use its whole time budget), a second lane takes the next ones, so what is on
// the screen does not wait behind it, and ends its helper once the line is empty. The
// helpers' memory together is held to the one memory budget. A picture that crashes a
// helper or runs past a budget is refused and that lane's next picture starts a new
// helper. Called once at start; a later call replaces the limits for the pictures asked
// for after it.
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
