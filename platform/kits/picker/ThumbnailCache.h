#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

namespace foundation {
class SerialQueue;
}

namespace picker {

struct Asset;
class MediaHelper;

// What a grid cell shows of an item: a small picture and, for a video, its length.
struct Thumbnail {
    std::shared_ptr<graphics::Image> image;  // null when the file cannot be decoded
    std::optional<double> duration;          // seconds; videos whose length was read
    std::size_t bytes() const;
};

// Thumbnails of album items, decoded at thumbnail size on a thread of the cache's own and
// kept in memory up to a byte budget (least recently used dropped first), so a large album
// scrolls without its full pictures ever being held.
//
// Videos are probed, and photos decoded, in a media helper process of the cache's own
// (MediaHelper), within its picture budgets: a photo that crashes or stalls the decoder
// shows no thumbnail and costs only itself.
//
// Main thread only. Answers come on the main loop, on a later turn. Destroying the cache
// drops the answers still due and never waits for a decode: decodes nobody waits for any
// more are skipped, a running video probe is ended, and the decoding thread is let go
// off the main thread.
class ThumbnailCache {
public:
    using Callback = std::function<void(const std::shared_ptr<const Thumbnail>&)>;

    // `pixelSide`: the shorter side of a decoded picture, in pixels (larger pictures are
    // scaled down, smaller ones kept). `byteBudget`: pixel memory kept at most.
    explicit ThumbnailCache(int pixelSide, std::size_t byteBudget = 32u << 20);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The thumbnail when it is in memory (and marks it recently used), else null.
    std::shared_ptr<const Thumbnail> cached(const Asset& asset);
    // Decodes the item unless it is in memory or on its way; `callback` then runs once with
    // the result. Several callers of one item share one decode.
    void request(const std::shared_ptr<Asset>& asset, Callback callback);
    // Nobody waits for this item any more: its callbacks are dropped and, when it has not
    // started, its decode is skipped.
    void cancel(const std::string& localIdentifier);

    int pixelSide() const { return pixelSide_; }
    std::size_t byteCount() const;
    std::size_t count() const;

    struct Shared;

private:
    int pixelSide_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    // Videos and photos; used on the queue only, released there with the last decode.
    std::shared_ptr<MediaHelper> videos_;
    std::shared_ptr<std::atomic<bool>> stopping_;
};

}  // namespace picker
