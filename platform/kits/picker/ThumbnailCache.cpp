#include "platform/kits/picker/ThumbnailCache.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Heif.h"
#include "platform/graphics/ImageImpl.h"
#include "platform/kits/picker/ImagePicker.h"
#include "platform/kits/picker/MediaHelper.h"
#include "platform/kits/picker/VideoExport.h"

namespace picker {

namespace {

cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pb) {
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < 3) return nullptr;
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const guchar* in = src + std::ptrdiff_t(y) * stride;
        auto* out = reinterpret_cast<std::uint32_t*>(dst + std::ptrdiff_t(y) * dstStride);
        for (int x = 0; x < w; ++x, in += channels) {
            std::uint32_t a = alpha ? in[3] : 255;
            std::uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Scale factor that brings the shorter side down to `side` (never up).
double fillFactor(int w, int h, int side) {
    const int shorter = std::min(w, h);
    return shorter > side ? double(side) / shorter : 1.0;
}

std::shared_ptr<graphics::Image> scaledCopy(const graphics::Image& image, int side) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const double f = fillFactor(w, h, side);
    const graphics::Size size{std::max(1.0, std::round(w * f)), std::max(1.0, std::round(h * f))};
    return graphics::Image::create(size, 1, image.isOpaque(), [&](graphics::Canvas& canvas) {
        canvas.drawImage(image, {0, 0, size.width, size.height});
    });
}

bool isHeif(const std::string& head) {
    auto format = graphics::detectImageFormat(head);
    return format == graphics::ImageFormat::HEIC || format == graphics::ImageFormat::HEIF;
}

struct LoaderState {
    int side;
    bool refused = false;
};

}  // namespace

std::size_t Thumbnail::bytes() const {
    return image ? std::size_t(image->pixelWidth()) * std::size_t(image->pixelHeight()) * 4 : 0;
}

std::shared_ptr<graphics::Image> ThumbnailCache::decodeThumbnail(const std::string& path, int pixelSide) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return nullptr;
    std::vector<char> chunk(64 * 1024);
    std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) {
        std::fclose(file);
        return nullptr;
    }
    if (isHeif(std::string(chunk.data(), std::min<std::size_t>(got, 16)))) {
        // libheif wants the whole file; it is bounded first.
        std::string bytes(chunk.data(), got);
        while (bytes.size() <= kMaxPhotoFileBytes && (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
            bytes.append(chunk.data(), got);
        std::fclose(file);
        if (bytes.size() > kMaxPhotoFileBytes) return nullptr;
        auto full = graphics::decodeHeif(bytes);
        return full ? scaledCopy(*full, pixelSide) : nullptr;
    }

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    LoaderState state{pixelSide};
    // The decoder scales while it decodes (JPEG at 1/2, 1/4, 1/8), so the full picture is
    // never in memory; a picture over the pixel bounds is refused before any pixel is made.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                         auto* st = static_cast<LoaderState*>(data);
                         if (w <= 0 || h <= 0 || w > graphics::Image::kMaxDecodedSide ||
                             h > graphics::Image::kMaxDecodedSide ||
                             static_cast<long long>(w) * h > graphics::Image::kMaxDecodedPixels) {
                             st->refused = true;
                             gdk_pixbuf_loader_set_size(l, 0, 0);
                             return;
                         }
                         const double f = fillFactor(w, h, st->side);
                         if (f < 1)
                             gdk_pixbuf_loader_set_size(l, std::max(1, int(std::lround(w * f))),
                                                        std::max(1, int(std::lround(h * f))));
                     }),
                     &state);
    GError* err = nullptr;
    bool ok = true;
    std::size_t total = 0;
    do {
        total += got;
        if (total > kMaxPhotoFileBytes) {
            ok = false;
            break;
        }
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(chunk.data()), got, &err)) {
            ok = false;
            break;
        }
        if (state.refused) break;
    } while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0);
    std::fclose(file);
    if (err) g_clear_error(&err);
    const bool closed = gdk_pixbuf_loader_close(loader, &err);
    if (err) g_clear_error(&err);
    std::shared_ptr<graphics::Image> result;
    GdkPixbuf* pb = (ok && closed && !state.refused) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) {
        GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pb);
        GdkPixbuf* shown = oriented ? oriented : pb;
        if (cairo_surface_t* s = surfaceFromPixbuf(shown))
            result = graphics::imageFromSurface(s, 1, !gdk_pixbuf_get_has_alpha(shown));
        if (oriented) g_object_unref(oriented);
    }
    g_object_unref(loader);
    return result;
}

struct ThumbnailCache::Shared {
    // Touched by the main thread only.
    struct Entry {
        std::shared_ptr<const Thumbnail> thumbnail;
        std::list<std::string>::iterator use;
    };
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> uses;  // most recent first
    std::size_t bytes = 0;
    std::size_t budget = 0;
    std::unordered_map<std::string, std::vector<Callback>> waiting;

    // Shared with the decoding thread.
    std::mutex mutex;
    std::set<std::string> wanted;

    bool isWanted(const std::string& id) {
        std::lock_guard lock(mutex);
        return wanted.count(id) > 0;
    }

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
    // A probe in the helper ends now; a picture decode runs to its end. Every decode
    // still queued finds itself unwanted. The thread is joined on the shared pool, so
    // closing the picker never waits for it.
    *stopping_ = true;
    videos_.reset();
    foundation::globalAsync([queue = std::shared_ptr<foundation::SerialQueue>(std::move(queue_))]() mutable {
        queue.reset();
    });
}

std::shared_ptr<const Thumbnail> ThumbnailCache::cached(const Asset& asset) {
    auto it = shared_->entries.find(asset.localIdentifier);
    if (it == shared_->entries.end()) return nullptr;
    shared_->uses.splice(shared_->uses.begin(), shared_->uses, it->second.use);
    return it->second.thumbnail;
}

void ThumbnailCache::request(const std::shared_ptr<Asset>& asset, Callback callback) {
    if (!asset) return;
    const std::string id = asset->localIdentifier;
    if (auto hit = cached(*asset)) {
        std::weak_ptr<Shared> weak = shared_;
        foundation::post([weak, hit, callback = std::move(callback)] {
            if (weak.lock() && callback) callback(hit);
        });
        return;
    }
    auto& list = shared_->waiting[id];
    list.push_back(std::move(callback));
    if (list.size() > 1) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wanted.insert(id);
    }
    std::weak_ptr<Shared> weak = shared_;
    const std::string path = asset->path;
    const bool video = asset->mediaType == MediaType::Video;
    const int side = pixelSide_;
    queue_->async([weak, id, path, video, side, videos = videos_, stopping = stopping_] {
        {
            auto s = weak.lock();
            if (!s || !s->isWanted(id)) return;
        }
        auto thumbnail = std::make_shared<Thumbnail>();
        if (video) {
            auto probe = videos->probe(path, side, stopping.get());
            thumbnail->image = probe.frame;
            thumbnail->duration = probe.duration;
        } else {
            thumbnail->image = decodeThumbnail(path, side);
        }
        foundation::post([weak, id, thumbnail] {
            if (auto s = weak.lock()) s->deliver(id, thumbnail);
        });
    });
}

void ThumbnailCache::cancel(const std::string& localIdentifier) {
    shared_->waiting.erase(localIdentifier);
    std::lock_guard lock(shared_->mutex);
    shared_->wanted.erase(localIdentifier);
}

std::size_t ThumbnailCache::byteCount() const { return shared_->bytes; }
std::size_t ThumbnailCache::count() const { return shared_->entries.size(); }

}  // namespace picker
