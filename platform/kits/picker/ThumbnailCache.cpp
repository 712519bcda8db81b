/*
 * When an item is already in memory, request() answers from there on a later main-loop turn.
 * Otherwise it gathers every callback for the item behind one decode queued on the serial thread.
 * Before working, the decode thread checks a mutex-guarded wanted set, then decodes through the
 * media helper and posts the result back. On the main thread, deliver() stores the result in an
 * LRU map and runs the waiting callbacks. Posted work reaches the shared state only through
 * weak_ptr, so anything that arrives after the cache is gone is dropped.
 */
#include "platform/kits/picker/ThumbnailCache.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/PhotoDecode.h"
#include "platform/kits/picker/VideoExport.h"

namespace picker {

// Counts pixel memory only, at four bytes a pixel, and zero for a null image: 160 x 120 gives
// 76800.
std::size_t Thumbnail::bytes() const {
    return image ? std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * 4 : 0;
}

struct ThumbnailCache::Shared {
    // Touched by the main thread only.
    struct Entry {
        std::shared_ptr<const Thumbnail> thumbnail;
        // The entry's node in uses, kept so that a hit can move it to the front without searching
        // the list.
        std::list<std::string>::iterator use;
    };
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> uses;  // most recent first
    std::size_t bytes = 0;
    std::size_t budget = 0;
    // Callbacks per identifier for a decode in flight; a non-empty list means a decode is already
    // queued.
    std::unordered_map<std::string, std::vector<Callback>> waiting;

    // Shared with the decoding thread.
    std::mutex mutex;
    // Identifiers still worth decoding: the main thread adds and removes them, and the worker
    // reads them.
    std::set<std::string> wanted;

    bool isWanted(const std::string& id) {
        std::lock_guard lock(mutex);
        return wanted.count(id) > 0;
    }

    // Evicts from the back until the total is within budget, but never the newest entry, so a
    // single thumbnail over budget is still kept. With a budget of 100 and entries of 60 then 50,
    // bytes reach 110 and the older 60 is dropped.
    void store(const std::string& id, std::shared_ptr<const Thumbnail> thumbnail) {
        uses.push_front(id);
        bytes += thumbnail->bytes();
        entries[id] = Entry{std::move(thumbnail), uses.begin()};
        while (bytes > budget && uses.size() > 1) {
            auto victim = entries.find(uses.back());
            bytes -= victim->second.thumbnail->bytes();
            entries.erase(victim);
            uses.pop_back();
        }
    }

    void deliver(const std::string& id, std::shared_ptr<const Thumbnail> thumbnail) {
        {
            std::lock_guard lock(mutex);
            wanted.erase(id);
        }
        // Kept even when nobody waits any more: the cell may come back into view.
        if (!entries.count(id)) store(id, thumbnail);
        auto it = waiting.find(id);
        if (it == waiting.end()) return;
        // The callbacks are moved out and the entry erased before any of them runs, so a callback
        // that requests the same item again starts from an empty list.
        auto callbacks = std::move(it->second);
        waiting.erase(it);
        for (auto& c : callbacks) {
            if (c) c(thumbnail);
        }
    }
};

ThumbnailCache::ThumbnailCache(int pixelSide, std::size_t byteBudget)
    : pixelSide_(std::max(1, pixelSide)),
      shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<foundation::SerialQueue>("picker.thumbnails")),
      videos_(std::make_shared<MediaHelper>()),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    shared_->budget = byteBudget;
}

ThumbnailCache::~ThumbnailCache() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wanted.clear();
    }
    shared_->waiting.clear();
    // A probe or photo decode in the helper ends now. Every decode
    // still queued finds itself unwanted. The thread is joined on the shared pool, so
    // closing the picker never waits for it.
    *stopping_ = true;
    // Only the cache's own reference is released here; queued tasks hold theirs, so the helper
    // goes with the last of them.
    videos_.reset();
    // Turning the queue into a shared_ptr lets the task capture it by move. Resetting it inside
    // that task runs the queue's destructor there rather than on the main thread.
    foundation::globalAsync([queue = std::shared_ptr<foundation::SerialQueue>(std::move(queue_))]() mutable {
        queue.reset();
    });
}

std::shared_ptr<const Thumbnail> ThumbnailCache::cached(const Asset& asset) {
    auto it = shared_->entries.find(asset.localIdentifier);
    if (it == shared_->entries.end()) return nullptr;
    // splice moves the node to the front and leaves the stored iterator valid.
    shared_->uses.splice(shared_->uses.begin(), shared_->uses, it->second.use);
    return it->second.thumbnail;
}

void ThumbnailCache::request(const std::shared_ptr<Asset>& asset, Callback callback) {
    if (!asset) return;
    const std::string id = asset->localIdentifier;
    if (auto hit = cached(*asset)) {
        std::weak_ptr<Shared> weak = shared_;
        // A hit is answered through post as well, so a callback never runs inside request. The
        // weak pointer drops the answer if the cache is destroyed first.
        foundation::post([weak, hit, callback = std::move(callback)] {
            if (weak.lock() && callback) callback(hit);
        });
        return;
    }
    auto& list = shared_->waiting[id];
    list.push_back(std::move(callback));
    // A later caller only joins the decode that the first caller queued.
    if (list.size() > 1) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wanted.insert(id);
    }
    std::weak_ptr<Shared> weak = shared_;
    const std::string path = asset->path;
    const bool video = asset->mediaType == MediaType::Video;
    const int side = pixelSide_;
    // Captures copies and weak or shared handles, never this, because the cache may be destroyed
    // before the task runs.
    queue_->async([weak, id, path, video, side, videos = videos_, stopping = stopping_] {
        {
            auto s = weak.lock();
            // The strong reference ends with this block, so a running decode never keeps the
            // shared state alive.
            if (!s || !s->isWanted(id)) return;
        }
        auto thumbnail = std::make_shared<Thumbnail>();
        if (video) {
            auto probe = videos->probe(path, side, stopping.get());
            thumbnail->image = probe.frame;
            thumbnail->duration = probe.duration;
        } else {
            thumbnail->image = videos->decodePhotoFile(path, side, stopping.get());
        }
        // Posted back even when decoding gave no image, so waiters are answered with a thumbnail
        // that has a null picture.
        foundation::post([weak, id, thumbnail] {
            if (auto s = weak.lock()) s->deliver(id, thumbnail);
        });
    });
}

// A decode that has already started still finishes, and deliver stores its result, but no callback
// runs for it.
void ThumbnailCache::cancel(const std::string& localIdentifier) {
    shared_->waiting.erase(localIdentifier);
    std::lock_guard lock(shared_->mutex);
    shared_->wanted.erase(localIdentifier);
}

std::size_t ThumbnailCache::byteCount() const { return shared_->bytes; }
std::size_t ThumbnailCache::count() const { return shared_->entries.size(); }

}  // namespace picker
