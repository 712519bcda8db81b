#pragma once

#include "platform/kits/picker/MediaHelper.h"

namespace picker {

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

}  // namespace picker
