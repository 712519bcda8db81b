/*
 * Checks the first-launch guide and its authorization tip: layout at three widths with rendered
 * pixels, the page image chosen per screen profile, and leaving the guide after an interrupted
 * fade. It also checks the tip's agreement links and quit path, and the launch-ad configuration
 * built from a server answer. showGuide resets the application, sets the global screen profile,
 * and adds the guide's view directly to a fresh key window. The tip is found among the guide
 * view's subviews, so it is null when the accepted key was already set. TearDown restores the 375
 * profile for later tests.
 */
#include <gtest/gtest.h>

#include "onboarding/KELVOSplashAdManager.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "onboarding/UserGuideViewController.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "portal/OMOutLinkViewController.h"
#include "tests/login/LoginTestSupport.h"
#include "tests/platform/ui/UiFixture.h"

using nlohmann::json;

namespace {

// The guide laid over a key window on a chosen screen, as the application delegate lays it.
class OnboardingTest : public LoginServerTest {
protected:
    void TearDown() override {
        // Releases the guide before its window.
        guide.reset();
        window.reset();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        LoginServerTest::TearDown();
    }
    void showGuide(const ui::ScreenProfile& profile) {
        ui::Application::shared().reset();
        ui::mainScreenProfile() = profile;
        window = ui::Window::create();
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        guide = std::make_shared<UserGuideViewController>();
        window->addSubview(guide->view());
        window->layoutIfNeeded();
    }
    // Returns the first subview of the tip's type, or null when none is shown.
    std::shared_ptr<UserGuideAuthorizationTipView> tip() const {
        for (const auto& v : guide->view()->subviews()) {
            if (auto t = std::dynamic_pointer_cast<UserGuideAuthorizationTipView>(v)) return t;
        }
        return nullptr;
    }
    ui::Rect inWindow(ui::View& v) const { return v.convertRectToView(v.bounds(), nullptr); }
    void tapView(ui::View& v) {
        auto r = inWindow(v);
        window->tap({r.x() + r.width() / 2, r.y() + r.height() / 2});
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<UserGuideViewController> guide;
};

TEST_F(OnboardingTest, GuideAndTipLayoutAtEachWidthRenderedToPng) {
    const std::string dir = testsupport::makeTempDir("onboarding");
    for (auto profile : {ui::ScreenProfile::width320(), ui::ScreenProfile::width375(), ui::ScreenProfile::width414()}) {
        SCOPED_TRACE(profile.name);
        showGuide(profile);
        const double W = profile.width, s = W / 375;
        expectRect(guide->view()->frame(), 0, 0, W, profile.height);
        // Three pages side by side, with paging on.
        EXPECT_EQ(guide->scrollView()->contentSize().width, 3 * W);
        EXPECT_TRUE(guide->scrollView()->isPagingEnabled());
        // On the third page, centred and at 82.5% of the height. At 375 the x is 750 + 117.5 =
        // 867.5.
        expectRect(guide->startButton()->frame(), 2 * W + (W - 140 * s) / 2, 0.825 * profile.height, 140 * s, 44 * s);
        // The skip button's right edge sits 20 × s from the screen edge.
        expectRect(guide->skipButton()->frame(), W - 20 * s - 60 * s, 20 + 5 * s, 60 * s, 30 * s);

        auto t = tip();
        ASSERT_TRUE(t);
        expectRect(t->frame(), 0, 0, W, profile.height);
        auto card = inWindow(*t->centerView());
        EXPECT_NEAR(card.width(), 315 * s, 1e-6);
        EXPECT_NEAR(card.x() + card.width() / 2, W / 2, 1e-6);
        EXPECT_NEAR(card.y() + card.height() / 2, profile.height / 2, 1e-6);
        EXPECT_NEAR(t->agreeButton()->frame().width(), 127.5 * s, 1e-6);
        // The agree button sits 20 × s right of the disagree button, and its bottom 22 × s above
        // the card's.
        EXPECT_NEAR(t->agreeButton()->frame().x() - t->disagreeButton()->frame().maxX(), 20 * s, 1e-6);
        EXPECT_NEAR(card.maxY() - inWindow(*t->agreeButton()).maxY(), 22 * s, 1e-6);
        EXPECT_EQ(t->centerView()->layer().cornerRadius(), 5);
        EXPECT_EQ(t->disagreeButton()->layer().borderWidth(), 0.5);

        const std::string path = dir + "/guide-" + profile.name + ".png";
        ASSERT_TRUE(ui::renderWindowToPNG(*window, path));
        auto png = graphics::Image::fromFile(path, profile.scale);
        ASSERT_TRUE(png);
        // The card is white in the middle of the dimmed guide.
        auto middle = png->colorAtPoint(W / 2, card.y() + 4);
        EXPECT_NEAR(middle.red, 1, 0.02);
        // The corner is darker, so the dim layer covers the guide.
        EXPECT_LT(png->colorAtPoint(4, 4).red, 0.8);
    }
}

TEST_F(OnboardingTest, DeviceClassesChooseThePageImages) {
    struct Row {
        ui::ScreenProfile profile;
        std::string firstImage;
        ui::ContentMode mode;
    };
    // Each row names the first page image and content mode the guide picks. Only the 320 × 480 row
    // uses Top. The "no mode" row gets the same image as width390.
    const std::vector<Row> rows = {
        {{320, 480, 2, 20, 0, true, "640x960"}, "user_guide_4_1.png", ui::ContentMode::Top},
        {{375, 812, 3, 44, 34, true, "X"}, "user_guide_X_1.png", ui::ContentMode::ScaleAspectFit},
        {ui::ScreenProfile::width414Tall(), "user_guide_XR_1.png", ui::ContentMode::ScaleAspectFit},
        {{414, 896, 3, 44, 34, true, "XMax"}, "user_guide_XMax_1.png", ui::ContentMode::ScaleAspectFit},
        {ui::ScreenProfile::width390(), "user_guide_6_1.png", ui::ContentMode::ScaleAspectFit},
        {{375, 667, 2, 20, 0, false, "no mode"}, "user_guide_6_1.png", ui::ContentMode::ScaleAspectFit},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile.name);
        showGuide(row.profile);
        // The first subview of the scroll view is the first page.
        auto page = std::dynamic_pointer_cast<ui::ImageView>(guide->scrollView()->subviews().at(0));
        ASSERT_TRUE(page && page->image());
        EXPECT_EQ(page->image()->name(), row.firstImage);
        EXPECT_EQ(page->contentMode(), row.mode);
    }
    // With a home indicator the skip button sits lower.
    showGuide({375, 812, 3, 44, 34, true, "X"});
    // 49 here, against 20 + 5 = 25 on the 375 profile in the layout test.
    EXPECT_NEAR(guide->skipButton()->frame().y(), 49, 1e-6);
}

TEST_F(OnboardingTest, LeavingTheGuideEvenWhenTheFadeIsCutShort) {
    // With the accepted key already set, the guide shows no tip.
    foundation::UserDefaults::standard().setBool(UserGuideAuthorizationTipView::kAcceptedKey, true);
    showGuide(ui::ScreenProfile::width375());
    EXPECT_FALSE(tip());
    EXPECT_TRUE(UserGuideViewController::shouldShowWelcomeViewController());
    std::weak_ptr<UserGuideViewController> weak = guide;
    auto view = guide->view();
    // Drops the test's strong reference. The view in the window still holds the guide.
    guide.reset();
    // The view in the window keeps the guide alive.
    ASSERT_FALSE(weak.expired());
    tapView(*weak.lock()->skipButton());
    advance(0.1);
    // A fade cut short (the view's animations removed) still ends the guide.
    view->layer().removeAllAnimations();
    view->setAlpha(0);
    advance(0.3);
    EXPECT_FALSE(view->superview());
    // Leaving the guide turns off the welcome check.
    EXPECT_FALSE(UserGuideViewController::shouldShowWelcomeViewController());
    view.reset();
    // Once the view is released, nothing else holds the guide.
    EXPECT_TRUE(weak.expired());
}

TEST_F(OnboardingTest, TipLinksOpenTheAgreementsAndDisagreeQuits) {
    showGuide(ui::ScreenProfile::width375());
    auto t = tip();
    ASSERT_TRUE(t);
    int exitCode = -1;
    ui::Application::shared().setExitHook([&](int code) { exitCode = code; });

    // A tap on "阅读" starts nothing; a tap on a link's book-title mark opens it, once.
    t->didSelectLinkWithURL(*t->protocolLabel(), "nothing");
    ASSERT_EQ(t->protocolLabel()->links().size(), 2u);
    // Here each range includes its 《 and 》 marks: location 2 and location 9, each six characters
    // long.
    EXPECT_EQ(t->protocolLabel()->links()[0].range, (ui::TextRange{2, 6}));
    EXPECT_EQ(t->protocolLabel()->links()[1].range, (ui::TextRange{9, 6}));
    t->didSelectLinkWithURL(*t->protocolLabel(), "privacy");
    // A second selection of the same link adds no request: the server receives one.
    t->didSelectLinkWithURL(*t->protocolLabel(), "privacy");
    settleRequests();
    EXPECT_EQ(received("agreement").size(), 1u);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(guide->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<portal::OMOutLinkViewController>(nav->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleStr(), "隐私政策");
    EXPECT_EQ(nav->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::black());
    guide->dismissViewController(false);

    // A failing agreement shows nothing.
    server->setFault("agreement", platformserver::Fault::envelope(300, "失败"));
    t->didSelectLinkWithURL(*t->protocolLabel(), "protocol");
    settleRequests();
    EXPECT_FALSE(guide->presentedViewController());
    EXPECT_EQ(t->superview(), guide->view().get());

    // Disagreeing quits after 0.2 s, like the alert's quit, and leaves the accepted key unset.
    tapView(*t->disagreeButton());
    advance(0.19);
    EXPECT_EQ(exitCode, -1);
    advance(0.01);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey(UserGuideAuthorizationTipView::kAcceptedKey));
}

TEST_F(OnboardingTest, LaunchAdConfigurationFromTheAnswer) {
    struct Row {
        const char* name;
        json data;
        std::string image;
        std::optional<std::string> link;
    };
    // The image comes from the first record's img_url, with "http:" prepended unless it is already
    // an http or https address. An empty list, a non-list or a non-record first entry gives just
    // "http:". link_url is optional.
    const std::vector<Row> rows = {
        {"first of three", json::array({{{"img_url", "https://a/1.png"}, {"link_url", "L1"}},
                                        {{"img_url", "https://a/2.png"}}, {{"img_url", "https://a/3.png"}}}),
         "https://a/1.png", "L1"},
        {"two slashes", json::array({{{"img_url", "//cdn/ad.png"}}}), "http://cdn/ad.png", std::nullopt},
        {"plain http", json::array({{{"img_url", "http://a/ad.png"}}}), "http://a/ad.png", std::nullopt},
        {"bare name", json::array({{{"img_url", "ad.png"}}}), "http:ad.png", std::nullopt},
        {"empty list", json::array(), "http:", std::nullopt},
        {"not a list", json::object(), "http:", std::nullopt},
        {"first not a record", json::array({"https://a/1.png"}), "http:", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = KELVOSplashAdManager::configurationForData(row.data);
        EXPECT_EQ(c.imageNameOrURLString, row.image);
        EXPECT_EQ(c.openModel, row.link);
        // Duration, finish animation and content mode are fixed, whatever the answer holds.
        EXPECT_EQ(c.duration, 3);
        EXPECT_EQ(c.showFinishAnimate, launchad::ShowFinishAnimate::ZoomOut);
        EXPECT_EQ(c.contentMode, ui::ContentMode::ScaleAspectFill);
    }
}

}  // namespace
