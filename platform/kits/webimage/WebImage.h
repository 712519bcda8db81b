#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"

namespace webimage {

// Loads the picture at an http or https address into an image view, showing the
// placeholder until it arrives; a later call for the same view wins over an earlier one
// still loading. Decoded pictures are kept in a small memory cache by address. A body
// larger than kMaxBytes, one that does not decode, or an address of another scheme
// leaves the placeholder. Main thread.
void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder);

inline constexpr std::size_t kMaxBytes = 8u << 20;
inline constexpr std::size_t kCacheEntries = 32;
inline constexpr double kTimeoutSeconds = 30;

// Tests: forget cached pictures.
void clearCache();

}  // namespace webimage
