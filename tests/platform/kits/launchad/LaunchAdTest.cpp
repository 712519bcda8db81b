/*
 * Drives the launch-ad kit's shared instance on the main loop's manual clock, with the test
 * platform server serving downloads. SetUp and TearDown reset the kit and the application, so
 * windows, timers and delegates from one case do not carry into the next. The cases cover the
 * wait-for-data timeout, the skip label's countdown and its zoom-out finish, taps on the ad and
 * the skip button, and entering the background. They also cover where an ad image may come from,
 * caching under the MD5 of its URL, GIF frame timing, and decoding off the main loop.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "tests/platform/graphics/GifSample.h"
#include "platform/ui/ApplicationMain.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/tools/platform-server/ServerSuite.h"

using launchad::LaunchAd;

namespace {

// Counts finish reports and ad taps. closeOnTap is the answer returned for an ad tap, and these
// tests leave it false.
struct Delegate : launchad::LaunchAdDelegate {
    int finished = 0;
    int taps = 0;
    bool closeOnTap = false;
    bool clickAndOpenModel(const std::optional<std::string>&, ui::Point) override {
        ++taps;
        return closeOnTap;
    }
    void showFinish() override { ++finished; }
};

class LaunchAdTest : public PlatformServerSuite {
protected:
    void SetUp() override {
        PlatformServerSuite::SetUp();
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        // A 375-point-wide screen, matching the 375 by 667 ad frame that config() builds.
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        kit().reset();
    }
    void TearDown() override {
        kit().reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
    }
    static LaunchAd& kit() { return LaunchAd::shared(); }
    static void advance(double s) { foundation::MainLoop::shared().advance(s); }

    // A 3 s ad covering the whole screen that finishes with a 0.8 s zoom-out. An empty source
    // means no image.
    launchad::ImageAdConfiguration config(const std::string& source = "") {
        launchad::ImageAdConfiguration c;
        c.duration = 3;
        c.frame = ui::Rect(0, 0, 375, 667);
        c.imageNameOrURLString = source;
        c.showFinishAnimate = launchad::ShowFinishAnimate::ZoomOut;
        c.showFinishAnimateTime = 0.8;
        return c;
    }
    // Turns the loop for up to 10 s until the ad image view holds a decoded image. It does not
    // fail on timeout, so callers check the image afterwards.
    void waitForImage() {
        foundation::MainLoop::shared().runUntil([] { return kit().adImageView() && kit().adImageView()->image(); }, 10);
    }

    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(LaunchAdTest, NoDataWithinTheWaitRemovesTheWindowAndLaterDataIsDropped) {
    kit().setWaitDataDuration(2);
    ASSERT_TRUE(kit().window());
    EXPECT_FALSE(kit().window()->isHidden());
    EXPECT_GT(kit().window()->windowLevel(), ui::kWindowLevelStatusBar);
    // With a 2 s wait and no data, the window survives 1.9 s and is gone at 2 s. Data given
    // afterwards opens no window and reports no finish.
    advance(1.9);
    EXPECT_TRUE(kit().window());
    advance(0.1);
    EXPECT_FALSE(kit().window());
    kit().imageAdWithImageAdConfiguration(config(), delegate);
    EXPECT_FALSE(kit().window());
    advance(10);
    EXPECT_EQ(delegate->finished, 0);
}

TEST_F(LaunchAdTest, CountdownReadsThreeToZeroThenZoomsOutAndFinishesOnce) {
    kit().setWaitDataDuration(2);
    advance(1.5);
    kit().imageAdWithImageAdConfiguration(config(), delegate);
    ASSERT_TRUE(kit().skipLabel());
    // The button's right edge is at 295 + 70 = 365, 10 points in from the 375-wide screen.
    expectRect(kit().skipButton()->frame(), 295, 587, 70, 35);
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        shown.push_back(kit().skipLabel()->text());
        EXPECT_FALSE(kit().isFinishing());
        advance(1);
    }
    shown.push_back(kit().skipLabel()->text());
    // One label per second of the 3 s duration; the finish starts when the label reaches 0.
    EXPECT_EQ(shown, (std::vector<std::string>{"3 跳过", "2 跳过", "1 跳过", "0 跳过"}));
    EXPECT_TRUE(kit().isFinishing());
    // The whole 0.8 s zoom-out runs before showFinish: there is no call at 0.7 s and exactly one
    // at 0.8 s. The window is then gone, and further time brings no second call.
    advance(0.7);
    EXPECT_EQ(delegate->finished, 0);
    advance(0.1);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(kit().window());
    advance(10);
    EXPECT_EQ(delegate->finished, 1);
}

TEST_F(LaunchAdTest, SkipTapAdTapAndBackground) {
    kit().setWaitDataDuration(2);
    kit().imageAdWithImageAdConfiguration(config(), delegate);
    advance(1);
    // A tap on the ad answered NO changes nothing.
    kit().window()->tap({100, 100});
    EXPECT_EQ(delegate->taps, 1);
    EXPECT_FALSE(kit().isFinishing());
    // (330, 604) lies inside the skip button's frame, 295 to 365 across and 587 to 622 down, so
    // this tap starts the finish.
    kit().window()->tap({330, 604});
    EXPECT_TRUE(kit().isFinishing());
    advance(0.8);
    EXPECT_EQ(delegate->finished, 1);

    // Entering the background drops the window without telling anyone.
    kit().reset();
    auto other = std::make_shared<Delegate>();
    kit().setWaitDataDuration(2);
    kit().imageAdWithImageAdConfiguration(config(), other);
    ui::enterBackground();
    EXPECT_FALSE(kit().window());
    advance(10);
    EXPECT_EQ(other->finished, 0);
}

TEST_F(LaunchAdTest, ImageSources) {
    const std::string url = server->baseUrl() + "/assets/ad.png";
    const std::string cached = LaunchAd::cachePathForURL(url);
    // The cache file is named by the MD5 hex of the full URL, inside a LaunchAd folder under the
    // caches directory.
    EXPECT_EQ(cached, foundation::cachesDir() + "/LaunchAd/" + crypto::md5Hex(url));

    // Downloaded once, then from the cache.
    kit().setWaitDataDuration(2);
    kit().imageAdWithImageAdConfiguration(config(url), delegate);
    waitForImage();
    ASSERT_TRUE(kit().adImageView()->image());
    EXPECT_TRUE(foundation::pathExists(cached));
    kit().reset();
    server->clearRequests();
    kit().setWaitDataDuration(2);
    kit().imageAdWithImageAdConfiguration(config(url), delegate);
    waitForImage();
    EXPECT_TRUE(kit().adImageView()->image());
    // The second showing of the same URL makes no request, because it uses the file cached by the
    // first.
    EXPECT_EQ(server->requestCount(), 0u);

    struct Row {
        const char* name;
        std::string source;
        bool shown;
    };
    // Only a bare name found among the packaged resources is shown. Relative paths, names with a
    // folder, a page that is not an image and an empty source all leave the image view empty.
    const std::vector<Row> rows = {
        {"packaged image", "LaunchAd_1242X2208.png", true},
        {"a path", "../resources/LaunchAd_1242X2208.png", false},
        {"a folder", "HUD.bundle/error.png", false},
        {"not an image", server->baseUrl() + "/portal/index.html", false},
        {"no source", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kit().reset();
        server->clearRequests();
        kit().setWaitDataDuration(2);
        kit().imageAdWithImageAdConfiguration(config(row.source), delegate);
        // For a URL, wait for the request, give the loop 0.3 s more for the response, then check
        // that a non-image response was not cached.
        if (row.source.rfind("http", 0) == 0) {
            foundation::MainLoop::shared().runUntil([] { return server->requestCount() > 0; }, 5);
            foundation::MainLoop::shared().runUntil([] { return false; }, 0.3);
            EXPECT_FALSE(foundation::pathExists(LaunchAd::cachePathForURL(row.source)));
        }
        // A packaged picture is decoded off the main loop too.
        if (row.shown) waitForImage();
        EXPECT_EQ(bool(kit().adImageView()->image()), row.shown);
    }
}

// An animated ad plays its frames with their own delays on the loop's clock, and loops.
TEST_F(LaunchAdTest, AnAnimatedAdPlaysItsFramesAndLoops) {
    // Palette indices 0, 1 and 2 are red, blue and green. Each 6 by 4 frame is 24 pixels of one
    // index, with delays of 10, 30 and 20, which the expectations read as 0.1, 0.3 and 0.2 s.
    const std::array<std::array<std::uint8_t, 3>, 4> palette{{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}}};
    const std::vector<std::uint8_t> red(24, 0), blue(24, 1), green(24, 2);
    const std::string gif = testsupport::gifSample(6, 4, palette, {{red, 10}, {blue, 30}, {green, 20}});
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "plays once" : "loops");
        kit().reset();
        const std::string url = server->baseUrl() + "/assets/animated-" + std::to_string(once) + ".gif";
        ASSERT_TRUE(foundation::makeDirs(foundation::cachesDir() + "/LaunchAd"));
        // The GIF is written straight to the URL's cache path, so it is read from the cache rather
        // than downloaded.
        ASSERT_TRUE(foundation::writeFileAtomically(LaunchAd::cachePathForURL(url), gif));
        auto c = config(url);
        c.duration = 5;
        c.GIFImageCycleOnce = once;
        kit().setWaitDataDuration(2);
        kit().imageAdWithImageAdConfiguration(c, delegate);
        waitForImage();
        auto shown = [] {
            auto image = kit().adImageView()->image();
            return image ? image->pixelAt(3, 2) : graphics::Color::clear();
        };
        std::vector<graphics::Color> seen{shown()};
        // Looked at halfway between frame changes: 0.05, 0.15, 0.35, 0.45, 0.55, 0.65, 0.75 s.
        for (double step : {0.05, 0.1, 0.2, 0.1, 0.1, 0.1, 0.1}) {
            advance(step);
            seen.push_back(shown());
        }
        const auto r = graphics::Color::rgba(1, 0, 0, 1), b = graphics::Color::rgba(0, 0, 1, 1),
                   g = graphics::Color::rgba(0, 1, 0, 1);
        // Frames change at 0.1, 0.4 and 0.6 s. Played once, green stays from 0.4 s on; looping, it
        // returns to red at 0.6 s and blue at 0.7 s, which the samples at 0.65 and 0.75 s catch.
        if (once) {
            EXPECT_EQ(seen, (std::vector<graphics::Color>{r, r, b, b, g, g, g, g}));
        } else {
            EXPECT_EQ(seen, (std::vector<graphics::Color>{r, r, b, b, g, g, r, b}));
        }
    }
}

// Cached or downloaded, a picture is decoded off the main loop; one cut short or larger
// than a few screens is not shown.
TEST_F(LaunchAdTest, PicturesAreDecodedOffTheMainLoopAndBadOnesAreNotShown) {
    // Encodes a blank PNG of the given size. 2100 by 2000 is 4,200,000 pixels, above four times
    // 750 by 1334 (4,002,000).
    auto picture = [](int w, int h) { return graphics::Image::create({double(w), double(h)}, 1, true, nullptr)->encodePNG(); };
    const std::string whole = picture(750, 1334);
    struct Row {
        const char* name;
        std::string bytes;
        bool shown;
    };
    const std::vector<Row> rows = {
        {"a screenful", whole, true},
        {"cut after 100 bytes", whole.substr(0, 100), false},
        {"larger than four screens", picture(2100, 2000), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kit().reset();
        // Nothing listens there: a copy that is refused cannot be fetched again either.
        const std::string url = "http://127.0.0.1:1/ad-" + std::to_string(row.bytes.size()) + ".png";
        ASSERT_TRUE(foundation::makeDirs(foundation::cachesDir() + "/LaunchAd"));
        ASSERT_TRUE(foundation::writeFileAtomically(LaunchAd::cachePathForURL(url), row.bytes));
        kit().setWaitDataDuration(2);
        kit().imageAdWithImageAdConfiguration(config(url), delegate);
        // Checked as soon as the call returns, so even a valid cached picture must not have been
        // decoded synchronously.
        EXPECT_FALSE(kit().adImageView()->image()) << "not decoded on the main loop";
        if (row.shown) {
            waitForImage();
        } else {
            // Bad rows get 0.5 s of loop time, in which a decode would finish, before the image
            // view is checked to be still empty.
            foundation::MainLoop::shared().runUntil([] { return false; }, 0.5);
        }
        EXPECT_EQ(bool(kit().adImageView()->image()), row.shown);
    }
}

}  // namespace
