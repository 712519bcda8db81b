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
// larger than kMaxBytes, one that does not decode, or an address of another scheme
// leaves the placeholder. The picture decodes off the main loop. Main thread.
void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder);

// The picture's bytes: from the cache when present, whatever their age, else downloaded.
// nullopt for another scheme, a transport failure, a status outside 2xx or a body over
// kMaxBytes. The completion runs on the main thread (at once on a cache hit). Calls for an
// address already being downloaded wait for that download.
void loadImageData(const std::string& url, std::function<void(const std::optional<std::string>& bytes)> completion);

inline constexpr std::size_t kMaxBytes = 8u << 20;
inline constexpr std::size_t kCacheEntries = 32;
inline constexpr double kTimeoutSeconds = 30;

// Tests: forget cached pictures.
void clearCache();

}  // namespace webimage
