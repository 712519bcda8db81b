#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/ui/Screen.h"
#include "tools/platform-server/PlatformServer.h"

namespace {

std::optional<std::optional<std::string>> load(const std::string& url) {
    std::optional<std::optional<std::string>> got;
    webimage::loadImageData(url, [&](const webimage::ImageBytes& bytes) {
        got = bytes ? std::optional<std::string>(*bytes) : std::nullopt;
    });
    foundation::MainLoop::shared().runUntil([&] { return got.has_value(); }, 20);
    return got;
}

}  // namespace

TEST(WebImage, BytesComeFromTheCacheOnceLoadedAndBadAddressesGetNothing) {
    platformserver::PlatformServer server;
    ASSERT_GT(server.start(), 0);
    webimage::clearCache();
    const std::string url = server.baseUrl() + "/assets/logo.png";
    auto first = load(url);
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE(ui::Image::fromData(**first));
    server.clearRequests();
    auto second = load(url);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, **first);
    EXPECT_EQ(server.requestCount(), 0u);

    for (const std::string& bad : {std::string("http://127.0.0.1:1/none.png"), std::string("file:///etc/passwd"),
                                  std::string("javascript:alert(1)")}) {
        SCOPED_TRACE(bad);
        auto got = load(bad);
        ASSERT_TRUE(got);
        EXPECT_FALSE(*got);
    }
}

TEST(WebImage, ALaterCallForTheSameViewWins) {
    platformserver::PlatformServer server;
    ASSERT_GT(server.start(), 0);
    webimage::clearCache();
    const std::string url = server.baseUrl() + "/assets/logo.png";
    auto view = std::make_shared<ui::ImageView>();
    auto witness = std::make_shared<ui::ImageView>();
    webimage::setImageWithURL(view, url, nullptr);
    webimage::setImageWithURL(view, "file:///nothing", nullptr);
    webimage::setImageWithURL(witness, url, nullptr);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return witness->image() != nullptr; }, 20));
    // The picture reached every view still waiting for it in that same turn.
    EXPECT_EQ(view->image(), nullptr);
}

TEST(WebImage, ViewsAskingForOneAddressAtOnceShareOneDownload) {
    platformserver::PlatformServer server;
    ASSERT_GT(server.start(), 0);
    webimage::clearCache();
    const std::string url = server.baseUrl() + "/assets/logo.png";
    auto hidden = std::make_shared<ui::ImageView>();
    auto shown = std::make_shared<ui::ImageView>();
    webimage::setImageWithURL(hidden, url, nullptr);
    webimage::setImageWithURL(shown, url, nullptr);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return shown->image() != nullptr; }, 20));
    // A picture on screen is one the other view has too.
    EXPECT_TRUE(hidden->image());
    EXPECT_EQ(server.requestCount(), 1u);
}

namespace {

// Pictures and other bodies by path on 127.0.0.1, with the requests each path got.
class PictureServer {
public:
    PictureServer() {
        // One request a connection: stopping then waits for no idle connection.
        server_.set_keep_alive_max_count(1);
        server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string body;
            {
                std::lock_guard lock(mutex_);
                ++requests_[req.path];
                auto it = bodies_.find(req.path);
                if (it == bodies_.end()) {
                    res.status = 404;
                    return;
                }
                body = it->second;
            }
            res.set_content(body, "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~PictureServer() {
        server_.stop();
        thread_.join();
    }
    std::string serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return requests_[path];
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> requests_;
};

// A PNG of w x h pixels in two colours, left half red.
std::string halves(int w, int h) {
    return ui::Image::create({double(w), double(h)}, 1, true, [w, h](graphics::Canvas& c) {
               c.fillRect({0, 0, w / 2.0, double(h)}, graphics::Color::rgba(1, 0, 0, 1));
               c.fillRect({w / 2.0, 0, w / 2.0, double(h)}, graphics::Color::rgba(0, 0, 1, 1));
           })
        ->encodePNG();
}

// A PNG of one-bit pixels: few bytes, however many pixels it declares.
std::string bitsPng(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
    std::string out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

struct ScreenOf375 {
    ScreenOf375() : saved(ui::mainScreenProfile()) { ui::mainScreenProfile() = ui::ScreenProfile::width375(); }
    ~ScreenOf375() { ui::mainScreenProfile() = saved; }
    ui::ScreenProfile saved;
};

// Waits until every view shows a picture other than the placeholder (a view whose picture
// is in the cache already shows no placeholder first).
bool settle(const std::vector<std::shared_ptr<ui::ImageView>>& views, const std::shared_ptr<ui::Image>& placeholder) {
    return foundation::MainLoop::shared().runUntil(
        [&] {
            return std::all_of(views.begin(), views.end(),
                               [&](const auto& v) { return v->image() && v->image() != placeholder; });
        },
        60);
}

}  // namespace

// A picture is decoded no larger than its view shows it, and keeps the picture's point size.
TEST(WebImage, APictureIsDecodedNoLargerThanItsViewShowsIt) {
    ScreenOf375 screen;  // 2 pixels a point, 750 x 1334 pixels
    PictureServer server;
    webimage::clearCache();
    const std::string url = server.serve("/wide.png", halves(2000, 1000));
    auto placeholder = ui::Image::create({1, 1}, 1, true, nullptr);
    struct Row {
        const char* name;
        ui::Rect frame;
        ui::ContentMode mode;
        int pixelWidth, pixelHeight;
    };
    const Row rows[] = {
        {"a 100 x 50 point view showing it whole", {0, 0, 100, 50}, ui::ContentMode::ScaleAspectFit, 200, 100},
        {"a 100 x 100 point view filled with it", {0, 0, 100, 100}, ui::ContentMode::ScaleAspectFill, 400, 200},
        {"a view not laid out yet: the screen", {}, ui::ContentMode::ScaleAspectFit, 1334, 667},
        {"a view larger than the picture", {0, 0, 2000, 2000}, ui::ContentMode::ScaleAspectFit, 2000, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto view = std::make_shared<ui::ImageView>();
        view->setFrame(row.frame);
        view->setContentMode(row.mode);
        webimage::setImageWithURL(view, url, placeholder);
        ASSERT_TRUE(settle({view}, placeholder));
        ASSERT_TRUE(view->image());
        EXPECT_EQ(view->image()->pixelWidth(), row.pixelWidth);
        EXPECT_EQ(view->image()->pixelHeight(), row.pixelHeight);
        EXPECT_EQ(view->image()->size(), ui::Size(1000, 500));
        EXPECT_EQ(view->image()->colorAtPoint(100, 250), graphics::Color::rgba(1, 0, 0, 1));
        EXPECT_EQ(view->image()->colorAtPoint(900, 250), graphics::Color::rgba(0, 0, 1, 1));
    }
    EXPECT_EQ(server.requests("/wide.png"), 1);
}

// The pixels a picture declares are bounded at its header: a few kilobytes can declare
// hundreds of megabytes of pixels.
TEST(WebImage, APictureOfTooManyPixelsKeepsThePlaceholder) {
    ScreenOf375 screen;
    PictureServer server;
    webimage::clearCache();
    auto placeholder = ui::Image::create({1, 1}, 1, true, nullptr);
    const std::string tooMany = server.serve("/too-many.png", bitsPng(4097, 4096));
    const std::string most = server.serve("/most.png", bitsPng(4096, 4096));
    // Both in the cache first: their decodes then start in this order and, one at a time,
    // answer in it.
    ASSERT_TRUE(load(tooMany) && load(most));
    auto refused = std::make_shared<ui::ImageView>(), shown = std::make_shared<ui::ImageView>();
    refused->setFrame({0, 0, 50, 50});
    shown->setFrame({0, 0, 50, 50});
    refused->setImage(placeholder);
    webimage::setImageWithURL(refused, tooMany, placeholder);
    webimage::setImageWithURL(shown, most, placeholder);
    ASSERT_TRUE(settle({shown}, placeholder));
    ASSERT_TRUE(shown->image());
    EXPECT_EQ(shown->image()->pixelWidth(), 100);
    EXPECT_EQ(refused->image(), placeholder);
}

// Downloaded bytes are kept within a byte budget: the oldest leave first.
TEST(WebImage, TheCacheKeepsDownloadedBytesWithinItsBudget) {
    PictureServer server;
    webimage::clearCache();
    const std::size_t size = webimage::kCacheBytes / 2 - 1024;
    std::vector<std::string> urls;
    for (char c : {'a', 'b', 'c'}) urls.push_back(server.serve(std::string("/") + c, std::string(size, c)));
    for (const auto& url : urls) {
        auto got = load(url);
        ASSERT_TRUE(got && *got);
        EXPECT_EQ((*got)->size(), size);
    }
    // The last two fit, the first left for them.
    ASSERT_TRUE(load(urls[2]) && load(urls[1]));
    EXPECT_EQ(server.requests("/b"), 1);
    EXPECT_EQ(server.requests("/c"), 1);
    ASSERT_TRUE(load(urls[0]));
    EXPECT_EQ(server.requests("/a"), 2);
}

// More addresses than are taken at once: each view gets its own picture in the end.
TEST(WebImage, ManyViewsEachGetTheirPictureInTurn) {
    ScreenOf375 screen;
    PictureServer server;
    webimage::clearCache();
    auto placeholder = ui::Image::create({1, 1}, 1, true, nullptr);
    std::vector<std::shared_ptr<ui::ImageView>> views;
    for (int i = 0; i < 3 * webimage::kPicturesAtOnce + 1; ++i) {
        auto view = std::make_shared<ui::ImageView>();
        view->setFrame({0, 0, 20, 20});
        webimage::setImageWithURL(view, server.serve("/p" + std::to_string(i), halves(10 + 2 * i, 10)), placeholder);
        views.push_back(view);
    }
    ASSERT_TRUE(settle(views, placeholder));
    for (std::size_t i = 0; i < views.size(); ++i) {
        ASSERT_TRUE(views[i]->image()) << i;
        EXPECT_EQ(views[i]->image()->size(), ui::Size(5 + double(i), 5)) << i;  // 2 pixels a point
    }
}

namespace {

// Servers of one picture each, on ports of their own (so the HTTP client's limit of
// connections per server takes nothing away), that hold every request until opened, and
// count the requests they hold at once.
class HeldServers {
public:
    HeldServers(int count, std::string body) : body_(std::move(body)) {
        for (int i = 0; i < count; ++i) {
            auto server = std::make_unique<httplib::Server>();
            server->set_keep_alive_max_count(1);
            server->Get("/p", [this](const httplib::Request&, httplib::Response& res) {
                std::unique_lock lock(mutex_);
                ++arrived_;
                most_ = std::max(most_, ++held_);
                opened_.wait(lock, [this] { return open_; });
                --held_;
                res.set_content(body_, "image/png");
            });
            const int port = server->bind_to_any_port("127.0.0.1");
            urls_.push_back("http://127.0.0.1:" + std::to_string(port) + "/p");
            threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
            while (!server->is_running()) std::this_thread::yield();
            servers_.push_back(std::move(server));
        }
    }
    ~HeldServers() {
        open();
        for (auto& s : servers_) s->stop();
        for (auto& t : threads_) t.join();
    }
    const std::vector<std::string>& urls() const { return urls_; }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::string body_;
    std::vector<std::unique_ptr<httplib::Server>> servers_;
    std::vector<std::thread> threads_;
    std::vector<std::string> urls_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int arrived_ = 0, held_ = 0, most_ = 0;
};

}  // namespace

// However many views ask, two pictures are downloaded at a time (two bodies of up to
// kMaxBytes in memory at most): the rest wait their turn holding nothing.
TEST(WebImage, NoMoreThanTwoPicturesAreDownloadedAtOnce) {
    ScreenOf375 screen;
    webimage::clearCache();
    HeldServers servers(5, halves(10, 10));
    PictureServer other;
    const std::string unheld = other.serve("/unheld", "bytes");
    auto placeholder = ui::Image::create({1, 1}, 1, true, nullptr);
    std::vector<std::shared_ptr<ui::ImageView>> views;
    for (const auto& url : servers.urls()) {
        auto view = std::make_shared<ui::ImageView>();
        view->setFrame({0, 0, 20, 20});
        webimage::setImageWithURL(view, url, placeholder);
        views.push_back(view);
    }
    auto& loop = foundation::MainLoop::shared();
    ASSERT_TRUE(loop.runUntil([&] { return servers.arrived() >= 2; }, 20));
    // A download asked for after the views' and answered at once: by its answer, whatever
    // the views' turns had sent has reached the servers.
    ASSERT_TRUE(load(unheld));
    EXPECT_EQ(servers.arrived(), 2);
    servers.open();
    ASSERT_TRUE(settle(views, placeholder));
    EXPECT_EQ(servers.arrived(), 5);
    EXPECT_EQ(servers.most(), 2);
}
