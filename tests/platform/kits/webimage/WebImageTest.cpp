#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/webimage/WebImage.h"
#include "tools/platform-server/PlatformServer.h"

namespace {

std::optional<std::optional<std::string>> load(const std::string& url) {
    std::optional<std::optional<std::string>> got;
    webimage::loadImageData(url, [&](const std::optional<std::string>& bytes) { got = bytes; });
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
