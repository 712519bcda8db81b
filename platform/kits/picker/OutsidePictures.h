#pragma once

#include "platform/kits/picker/MediaHelper.h"

namespace picker {

// Makes the media helper the decoder of outside pictures (graphics::decodeOutsidePicture):
// one helper of its own, pictures decoded one at a time on a queue of its own, each within
// the limits' picture budgets. A picture that crashes the helper or runs past a budget is
// refused and the next one starts a new helper. Called once at start; a later call replaces
// the limits for the pictures asked for after it.
void installOutsidePictureDecoder(MediaHelper::Limits limits = {});

}  // namespace picker
