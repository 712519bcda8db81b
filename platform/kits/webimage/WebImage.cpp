#include "platform/kits/webimage/WebImage.h"

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "platform/foundation/Queue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "platform/ui/Screen.h"

namespace webimage {

namespace {

struct Cache {
    std::map<std::string, std::string> bytes;
    std::deque<std::string> order;  // oldest first
    // The call each view is waiting for, so a late answer for an older one is dropped.
    std::map<const ui::ImageView*, unsigned long long> wanted;
    unsigned long long calls = 0;
    // Callers waiting for an address already on its way: one download answers them all,
    // so views showing the same picture get it in the same turn.
    std::map<std::string, std::vector<std::function<void(const std::optional<std::string>&)>>> loading;

    void put(const std::string& url, std::string body) {
        if (!bytes.count(url)) order.push_back(url);
        bytes[url] = std::move(body);
        while (order.size() > kCacheEntries) {
            bytes.erase(order.front());
            order.pop_front();
        }
    }

    // Views waiting for one address's picture to decode: one decode answers them all, in one turn.
    std::map<std::string, std::vector<std::function<void(const std::shared_ptr<ui::Image>&)>>> decoding;
};

Cache& cache() {
    static Cache c;
    return c;
}

bool isWanted(const ui::ImageView* key, unsigned long long call) {
    auto it = cache().wanted.find(key);
    return it != cache().wanted.end() && it->second == call;
}

// A picture from a server may take long to decode: that happens off the main loop.
void decode(const std::string& url, const std::string& bytes, std::function<void(const std::shared_ptr<ui::Image>&)> done) {
    auto& waiting = cache().decoding[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;
    const double scale = ui::mainScreenProfile().scale;
    foundation::GlobalQueue::shared().async([url, bytes, scale] {
        std::shared_ptr<ui::Image> image = ui::Image::fromData(bytes, scale);
        foundation::post([url, image] {
            auto& c = cache();
            auto it = c.decoding.find(url);
            if (it == c.decoding.end()) return;
            auto answered = std::move(it->second);
            c.decoding.erase(it);
            for (auto& done : answered) done(image);
        });
    });
}

}  // namespace

void loadImageData(const std::string& url, std::function<void(const std::optional<std::string>& bytes)> completion) {
    if (auto hit = cache().bytes.find(url); hit != cache().bytes.end()) {
        completion(hit->second);
        return;
    }
    if (!net::isHttpUrl(url)) {
        completion(std::nullopt);
        return;
    }
    auto& waiting = cache().loading[url];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1) return;
    net::HttpRequest request;
    request.url = url;
    request.timeout = kTimeoutSeconds;
    request.maxBodyBytes = kMaxBytes;
    net::HttpClient::shared().send(request, [url](const net::HttpResponse& response) {
        auto& c = cache();
        std::vector<std::function<void(const std::optional<std::string>&)>> answered;
        if (auto it = c.loading.find(url); it != c.loading.end()) {
            answered = std::move(it->second);
            c.loading.erase(it);
        }
        std::optional<std::string> bytes;
        if (!response.error && response.body.size() <= kMaxBytes) {
            c.put(url, response.body);
            bytes = response.body;
        }
        for (auto& completion : answered) completion(bytes);
    });
}

void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder) {
    if (!imageView) return;
    auto& c = cache();
    const ui::ImageView* key = imageView.get();
    const auto call = ++c.calls;
    c.wanted[key] = call;
    if (!c.bytes.count(url)) imageView->setImage(std::move(placeholder));
    std::weak_ptr<ui::ImageView> weak = imageView;
    loadImageData(url, [weak, key, url, call](const std::optional<std::string>& bytes) {
        if (!isWanted(key, call)) return;
        if (!bytes) {
            cache().wanted.erase(key);
            return;
        }
        decode(url, *bytes, [weak, key, call](const std::shared_ptr<ui::Image>& image) {
            if (!isWanted(key, call)) return;
            cache().wanted.erase(key);
            if (!image) return;
            if (auto view = weak.lock()) view->setImage(image);
        });
    });
}

void clearCache() {
    cache().bytes.clear();
    cache().order.clear();
    // A download whose answer never comes (the loop was reset) must not hold later callers.
    cache().loading.clear();
    cache().decoding.clear();
}

}  // namespace webimage
