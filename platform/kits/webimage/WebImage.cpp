#include "platform/kits/webimage/WebImage.h"

#include <deque>
#include <map>
#include <utility>

#include "platform/net/HttpClient.h"
#include "platform/ui/Screen.h"

namespace webimage {

namespace {

struct Cache {
    std::map<std::string, std::shared_ptr<ui::Image>> images;
    std::deque<std::string> order;  // oldest first
    // The address each view is waiting for, so a late answer for an older one is dropped.
    std::map<const ui::ImageView*, std::string> wanted;

    void put(const std::string& url, std::shared_ptr<ui::Image> image) {
        if (!images.count(url)) order.push_back(url);
        images[url] = std::move(image);
        while (order.size() > kCacheEntries) {
            images.erase(order.front());
            order.pop_front();
        }
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

bool isWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

void setImageWithURL(const std::shared_ptr<ui::ImageView>& imageView, const std::string& url,
                     std::shared_ptr<ui::Image> placeholder) {
    if (!imageView) return;
    auto& c = cache();
    if (auto hit = c.images.find(url); hit != c.images.end()) {
        c.wanted.erase(imageView.get());
        imageView->setImage(hit->second);
        return;
    }
    imageView->setImage(std::move(placeholder));
    if (!isWebAddress(url)) {
        c.wanted.erase(imageView.get());
        return;
    }
    c.wanted[imageView.get()] = url;
    std::weak_ptr<ui::ImageView> weak = imageView;
    const ui::ImageView* key = imageView.get();
    net::HttpRequest request;
    request.url = url;
    request.timeout = kTimeoutSeconds;
    net::HttpClient::shared().send(request, [weak, key, url](const net::HttpResponse& response) {
        auto& c = cache();
        auto it = c.wanted.find(key);
        const bool stillWanted = it != c.wanted.end() && it->second == url;
        if (stillWanted) c.wanted.erase(it);
        if (response.error || response.body.size() > kMaxBytes) return;
        auto image = ui::Image::fromData(response.body, ui::mainScreenProfile().scale);
        if (!image) return;
        c.put(url, image);
        auto view = weak.lock();
        if (view && stillWanted) view->setImage(image);
    });
}

void clearCache() {
    cache().images.clear();
    cache().order.clear();
}

}  // namespace webimage
