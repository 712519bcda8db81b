#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/Image.h"

namespace graphics {

// Pictures larger than this many pixels are refused before they are decoded.
inline constexpr std::int64_t kMaxHeifPixels = std::int64_t(64) << 20;

// Decodes the primary picture of HEIC or HEIF data (libheif). Null on bad data or when
// it has more than `maxPixels` pixels.
std::shared_ptr<Image> decodeHeif(std::string_view bytes, std::int64_t maxPixels = kMaxHeifPixels);

// JPEG data for an image upload: HEIC and HEIF decoded and encoded again as JPEG at
// `quality` (0..100); other data unchanged. Empty when a HEIC/HEIF cannot be decoded.
std::string jpegFromHeif(std::string_view bytes, int quality = 100, std::int64_t maxPixels = kMaxHeifPixels);

}  // namespace graphics
