#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"

namespace picker {

// An album photo file larger than this is not read: not for its thumbnail, not for a code.
inline constexpr std::size_t kMaxPhotoFileBytes = 256u << 20;

// Decodes a photo file with its shorter side brought down to `pixelSide` pixels (never up):
// gdk-pixbuf scales while it decodes, HEIC/HEIF goes through libheif. Null for a file that
// is not a picture, or one over the size bounds. Runs in the media helper for the client.
std::shared_ptr<graphics::Image> decodePhotoFile(const std::string& path, int pixelSide);

}  // namespace picker
