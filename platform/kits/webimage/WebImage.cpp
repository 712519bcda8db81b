#include "platform/kits/webimage/WebImage.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/OutsidePicture.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/ui/Screen.h"

namespace webimage {

namespace {

// One view waiting for an address's picture, and the call it made.
struct Waiter {
    std::weak_ptr<ui::ImageView> view;
    const ui::ImageView* key;
    unsigned long long call;
};

using Bytes = ImageBytes;

struct Cache {
    std::map<std::string, Bytes> bytes;
    std::deque<std::string> order;  // oldest first
    std::size_t total = 0;          // bytes held in `bytes`
    // The call each view is waiting for, so a late answer for an older one is dropped.
    std::map<const ui::ImageView*, unsigned long long> wanted;
    unsigned long long calls = 0;
    // Callers waiting for an address already on its way: one download answers them all,
    // so views showing the same picture get it in the same turn.
    std::map<std::string, std::vector<std::function<void(const Bytes&)>>> loading;

    // Views waiting for each address's picture: one download and one decode answer them all,
    // in one turn. Addresses not yet started wait in `queued`, in order, holding no bytes.
    std::map<std::string, std::vector<Waiter>> pictures;
    std::deque<std::string> queued;
    int active = 0;  // addresses being downloaded or decoded for views
    bool pumping = false;
    // Answers from before clearCache are dropped.
    unsigned long long generation = 0;

    void put(const std::string& url, Bytes body) {
        if (auto it = bytes.find(url); it != bytes.end()) {
            total -= it->second->size();
            it->second = std::move(body);
            total += it->second->size();
        } else {
            total += body->size();
            bytes.emplace(url, std::move(body));
            order.push_back(url);
        }
        while (!order.empty() && (order.size() > kCacheEntries || total > kCacheBytes)) {
            auto oldest = bytes.find(order.front());
            total -= oldest->second->size();
            bytes.erase(oldest);
            order.pop_front();
        }
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

bool isWanted(const ui::ImageView* key, unsigned long long call) {
    auto it = cache().wanted.find(key);
    return it != cache().wanted.end() && it->second == call;
}

bool isWanted(const Waiter& w) { return isWanted(w.key, w.call); }

// The address's bytes, from the cache or downloaded (null: none); at once on a cache hit.
void fetch(const std::string& url, std::function<void(const Bytes&)> done) {
    if (auto hit = cache().bytes.find(url); hit != cache().bytes.end()) {
        done(hit->second);
        return;
    }
    if (!net::isHttpUrl(url)) {
        done(nullptr);
        return;
    }
    auto& waiting = cache().loading[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;
    net::HttpRequest request;
    request.url = url;
    request.timeout = kTimeoutSeconds;
    request.maxBodyBytes = kMaxBytes;
    net::HttpClient::shared().send(request, [url](const net::HttpResponse& response) {
        auto& c = cache();
        std::vector<std::function<void(const Bytes&)>> answered;
        if (auto it = c.loading.find(url); it != c.loading.end()) {
            answered = std::move(it->second);
            c.loading.erase(it);
        }
        Bytes bytes;
        if (!response.error && response.body.size() <= kMaxBytes) {
            // The response is this completion's own: its body is taken, not copied.
            bytes = std::make_shared<const std::string>(std::move(const_cast<std::string&>(response.body)));
            c.put(url, bytes);
        }
        for (auto& done : answered) done(bytes);
    });
}

void pump();

// The address's views get `image` (none: they keep what they show); its turn ends.
void answer(const std::string& url, const std::shared_ptr<ui::Image>& image) {
    auto& c = cache();
    std::vector<Waiter> waiters;
    if (auto it = c.pictures.find(url); it != c.pictures.end()) {
        waiters = std::move(it->second);
        c.pictures.erase(it);
    }
    for (const auto& w : waiters) {
        if (!isWanted(w)) continue;
        c.wanted.erase(w.key);
        if (!image) continue;
        if (auto view = w.view.lock()) view->setImage(image);
    }
    --c.active;
    pump();
}

// The box the address's picture is shown in, in pixels: the largest of its views' bounds
// (the screen for a view not laid out yet), and whether any view fills its box rather
// than showing the whole picture. False when no view waits any more.
bool shownBox(const std::vector<Waiter>& waiters, ui::Size& box, bool& cover) {
    const auto& screen = ui::mainScreenProfile();
    bool any = false;
    for (const auto& w : waiters) {
        auto view = isWanted(w) ? w.view.lock() : nullptr;
        if (!view) continue;
        any = true;
        const ui::Rect bounds = view->bounds();
        const bool laidOut = bounds.size.width > 0 && bounds.size.height > 0;
        box.width = std::max(box.width, laidOut ? bounds.size.width * screen.scale : screen.nativeWidth());
        box.height = std::max(box.height, laidOut ? bounds.size.height * screen.scale : screen.nativeHeight());
        cover = cover || view->contentMode() != ui::ContentMode::ScaleAspectFit;
    }
    return any;
}

void received(const std::string& url, unsigned long long generation, const Bytes& bytes) {
    auto& c = cache();
    if (generation != c.generation) return;
    auto it = c.pictures.find(url);
    ui::Size box{};
    bool cover = false;
    if (!bytes || it == c.pictures.end() || !shownBox(it->second, box, cover)) {
        answer(url, nullptr);
        return;
    }
    // A picture from a server is decoded in the media helper, one at a time, off the main loop.
    graphics::OutsidePictureRequest request;
    request.box = box;
    request.cover = cover;
    request.scale = ui::mainScreenProfile().scale;
    request.maxPixels = kMaxPixels;
    graphics::decodeOutsidePicture(bytes, request, [url, generation](std::vector<graphics::Image::Frame> frames) {
        if (generation == cache().generation) answer(url, frames.empty() ? nullptr : frames.front().image);
    });
}

// Starts the next addresses while fewer than kPicturesAtOnce are under way.
void pump() {
    auto& c = cache();
    if (c.pumping) return;  // an answer given at once, inside the loop below
    c.pumping = true;
    while (c.active < kPicturesAtOnce && !c.queued.empty()) {
        const std::string url = c.queued.front();
        c.queued.pop_front();
        auto it = c.pictures.find(url);
        if (it == c.pictures.end()) continue;
        if (std::none_of(it->second.begin(), it->second.end(), [](const Waiter& w) { return isWanted(w); })) {
            c.pictures.erase(it);
            continue;
        }
        ++c.active;
        const auto generation = c.generation;
        fetch(url, [url, generation](const Bytes& bytes) { received(url, generation, bytes); });
    }
    c.pumping = false;
}

}  // namespace

void loadImageData(const std::string& url, std::function<void(const Bytes& bytes)> completion) {
    fetch(url, std::move(completion));
}

void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder) {
    if (!imageView) return;
    auto& c = cache();
    const ui::ImageView* key = imageView.get();
    const auto call = ++c.calls;
    c.wanted[key] = call;
    if (!c.bytes.count(url)) imageView->setImage(std::move(placeholder));
    auto [entry, fresh] = c.pictures.try_emplace(url);
    entry->second.push_back({imageView, key, call});
    if (fresh) c.queued.push_back(url);
    pump();
}

void clearCache() {
    auto& c = cache();
    c.bytes.clear();
    c.order.clear();
    c.total = 0;
    // A download whose answer never comes (the loop was reset) must not hold later callers.
    c.loading.clear();
    c.pictures.clear();
    c.queued.clear();
    c.active = 0;
    ++c.generation;
}

}  // namespace webimage
