#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"

namespace webimage {

// Loads the picture at an http or https address into an image view, showing the
// placeholder until it arrives; a later call for the same view wins over an earlier one
// still loading. Downloaded pictures are kept in a small memory cache by address. A body
// larger than kMaxBytes, a picture of more than kMaxPixels (read from its header, before
// decoding), one that does not decode, or an address of another scheme leaves the
// placeholder. The picture decodes as an outside picture (graphics::decodeOutsidePicture: in
// the media helper, off the main loop, one at a time), no larger than the view shows it (its bounds when laid out, else the screen; fitted for an aspect-fit view,
// covering for the others); at most kPicturesAtOnce addresses are downloaded and decoded
// for views at a time, the rest wait their turn holding no bytes. Main thread.
void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder);

// Downloaded bytes, shared by the cache, the decodes and the callers: a body is never copied.
using ImageBytes = std::shared_ptr<const std::string>;

// The picture's bytes: from the cache when present, whatever their age, else downloaded.
// Null for another scheme, a transport failure, a status outside 2xx or a body over
// kMaxBytes. The completion runs on the main thread (at once on a cache hit). Calls for an
// address already being downloaded wait for that download.
void loadImageData(const std::string& url, std::function<void(const ImageBytes& bytes)> completion);

inline constexpr std::size_t kMaxBytes = 8u << 20;
inline constexpr std::size_t kCacheEntries = 32;
// What the cache of downloaded bytes holds at most in all; the oldest leave first.
inline constexpr std::size_t kCacheBytes = 16u << 20;
// A picture's pixels as its header declares them: a PNG is decoded whole before it is
// scaled, so this bounds one decode (4 bytes a pixel). 4096 x 4096 passes a phone's photo.
inline constexpr long long kMaxPixels = 4096LL * 4096;
inline constexpr int kPicturesAtOnce = 2;
inline constexpr double kTimeoutSeconds = 30;

// Tests: forget cached pictures.
void clearCache();

}  // namespace webimage
