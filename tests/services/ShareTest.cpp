/*
 * Tests the share services: how OMShareSDKTool checks parameters and relays the kit's states, the
 * registration values, and the consent gate. It also covers STHomeShare's link and image panels,
 * the panel's layout at three widths, its item pictures, the stored share records, and the order
 * of AlertWindow's shows and hides. ShareSimulator records each request the kit receives and
 * answers one when told, so tests read requests() and call answer(). Before each test, ShareFlow
 * resets the simulator, registers the SDK, grants consent and clears the web image cache.
 * toastText and panel find the toast and the panel by searching the application's windows.
 */
#include <cmath>
#include <filesystem>

#include "common/ui/OMToast.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/photos/PhotoAlbum.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/share/ShareKit.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Label.h"
#include "platform/ui/Render.h"
#include "portal/STHomeShare.h"
#include "services/share/AlertWindow.h"
#include "services/share/OMMovieUploadSuccessView.h"
#include "services/share/OMShareGlobalInfo.h"
#include "services/share/OMShareMenuItem.h"
#include "services/share/OMShareSDKTool.h"
#include "services/share/OMShareUserInfo.h"
#include "services/share/OMShareView.h"
#include "common/ui/UIViewExtend.h"
#include "tests/services/ServicesTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/platform-server/PlatformServer.h"
#include "tests/platform/web/WebTestSupport.h"

namespace {

using share::ShareSimulator;

class ShareFlow : public servicestest::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        ShareSimulator::shared().reset();
        OMShareSDKTool::registerShareSDK();
        // Consent is granted by default, so only the test that withdraws it sees shares refused.
        grantConsent(true);
        // Clearing the cache makes each test load its pictures afresh.
        webimage::clearCache();
    }
    void TearDown() override {
        ShareSimulator::shared().reset();
        // A panel and its window hold each other until its closing animation ends; the
        // main loop is reset below, so a panel still showing is taken off its window here.
        while (auto p = panel()) p->removeFromSuperview();
        HomeFixture::TearDown();
    }
    void grantConsent(bool granted) {
        share::ShareConsent::uploadPrivacyPermissionStatus(granted);
        settle(0.1);
    }
    // The text of the toast on the key window, if one shows.
    std::optional<std::string> toastText() {
        // Finds the toast by its tag, then searches its views depth first and returns the first
        // label with non-empty text. Returns nullopt if there is no toast or no such label.
        auto toast = window->viewWithTag(OMToast::kToastTag);
        if (!toast) return std::nullopt;
        std::function<std::optional<std::string>(ui::View&)> find = [&](ui::View& v) -> std::optional<std::string> {
            if (auto l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty()) return l->text();
            for (auto& s : v.subviews())
                if (auto t = find(*s)) return t;
            return std::nullopt;
        };
        return find(*toast);
    }
    std::shared_ptr<OMShareView> panel() {
        // Searches every application window, since the panel sits in a window of its own, and
        // returns the first OMShareView that is a direct subview.
        for (auto& w : ui::Application::shared().windows())
            for (auto& v : w->subviews())
                if (auto p = std::dynamic_pointer_cast<OMShareView>(v)) return p;
        return nullptr;
    }
    void tapItem(long index) {
        auto p = panel();
        ASSERT_TRUE(p);
        // at() throws on an index past the panel's items instead of reading beyond them.
        p->itemButtons().at(std::size_t(index))->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    }
};

// Each (state, message) that record receives, in arrival order.
std::vector<std::pair<unsigned long, std::optional<std::string>>> gReports;
void record(unsigned long s, const std::optional<std::string>& m) { gReports.emplace_back(s, m); }

}  // namespace

TEST_F(ShareFlow, ToolRefusesEmptyParametersAndRelaysTheKitsStates) {
    gReports.clear();
    // Title, text and link all empty: refused at once with state 2 and the empty-parameters
    // message, and nothing reaches the kit.
    OMShareSDKTool::shareAcitonWithImage(std::string("img"), "", "", "", 22, 3, record);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], (std::pair<unsigned long, std::optional<std::string>>{2, "分享参数为空"}));
    EXPECT_TRUE(ShareSimulator::shared().requests().empty());

    // Either a title or a link is enough; every state report is relayed.
    OMShareSDKTool::shareAcitonWithImage(std::string("img"), "", "c", "https://x.cn/a", 23, 3, record);
    OMShareSDKTool::shareAcitonWithImage(std::string("img"), "t", "", "", 24, 2, record);
    ASSERT_EQ(ShareSimulator::shared().requests().size(), 2u);
    // The first request keeps platform 23, the text, the link, content type 3 and the one image as
    // passed.
    const auto& r = ShareSimulator::shared().requests()[0];
    EXPECT_EQ(r.platformType, 23u);
    EXPECT_EQ(r.params.text, "c");
    EXPECT_EQ(r.params.url, "https://x.cn/a");
    EXPECT_EQ(r.params.contentType, 3u);
    ASSERT_EQ(r.params.images.size(), 1u);
    // The two answers come back as states 2 and 3, each with no message, after the first report of
    // the refused call.
    ShareSimulator::shared().answer(share::ResponseStateFail);  // no message
    ShareSimulator::shared().answer(share::ResponseStateCancel);
    settle();
    ASSERT_EQ(gReports.size(), 3u);
    EXPECT_EQ(gReports[1], (std::pair<unsigned long, std::optional<std::string>>{2, std::nullopt}));
    EXPECT_EQ(gReports[2], (std::pair<unsigned long, std::optional<std::string>>{3, std::nullopt}));

    // WeChat file method: an empty title goes on only without file data; QQ drops the text.
    gReports.clear();
    OMShareSDKTool::shareWeChatByText("t", "", "u", std::nullopt, "mov", std::string("data"), 1, 22, record);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], (std::pair<unsigned long, std::optional<std::string>>{2, "分享参数为空"}));
    EXPECT_EQ(ShareSimulator::shared().requests().size(), 2u) << "the refused file reached the kit";
    // The same call without file data goes through. The kit gets mp4 as the extension and content
    // type 7, though mov was passed.
    OMShareSDKTool::shareWeChatByText("t", "", "u", std::nullopt, "mov", std::nullopt, 1, 22, record);
    OMShareSDKTool::shareQQByText("text", "title", "u", "", "", std::nullopt, {}, 1, 24, record);
    const auto& reqs = ShareSimulator::shared().requests();
    ASSERT_EQ(reqs.size(), 4u);
    // Requests 2 and 3 are the two just sent, after the two from the section above.
    EXPECT_EQ(reqs[2].params.sourceFileExtension, "mp4");
    EXPECT_EQ(reqs[2].params.contentType, 7u);
    EXPECT_EQ(reqs[3].params.text, "");
    EXPECT_EQ(reqs[3].params.contentType, 6u);
}

TEST_F(ShareFlow, RegistrationUsesTheConfiguredIds) {
    // Checks the values handed to the share kit and to the WeChat API, and that one universal link
    // from the settings is used in all three places.
    const auto& reg = share::ShareKit::registration();
    EXPECT_EQ(reg.qqAppId, "3049158827");
    EXPECT_EQ(reg.qqAppKey, "Kd1RtCz2QfUg5OnZ");
    EXPECT_TRUE(reg.qqUniversalLinkEnabled);
    EXPECT_EQ(reg.wechatAppId, "wx3c0e9f162ad47b85");
    EXPECT_EQ(reg.wechatAppSecret, "");
    // One https link on the share host, path "/", in all three places.
    const std::string link = settings::Settings::shared().universalLink();
    ASSERT_EQ(link.rfind("https://", 0), 0u) << link;
    EXPECT_EQ(link.find('/', 8), link.size() - 1) << link;
    EXPECT_GT(link.size(), std::string("https:///").size());
    EXPECT_EQ(reg.qqUniversalLink, link);
    EXPECT_EQ(reg.wechatUniversalLink, link);
    EXPECT_TRUE(wechat::WXApi::isRegistered());
    EXPECT_EQ(wechat::WXApi::appId(), "wx3c0e9f162ad47b85");
    EXPECT_EQ(wechat::WXApi::universalLink(), link);
}

TEST_F(ShareFlow, WithoutConsentEveryShareFailsAtOnce) {
    grantConsent(false);
    portal::STHomeShare s(access());
    // With consent withdrawn, picking an item sends nothing and shows a toast starting with the
    // failure prefix.
    s.linkShare({{"url", "https://x.cn"}, {"title", "t"}, {"content", "c"}, {"imageUrl", "https://x.cn/i.png"}});
    tapItem(0);
    settle();
    EXPECT_TRUE(ShareSimulator::shared().requests().empty());
    ASSERT_TRUE(toastText());
    EXPECT_EQ(toastText()->rfind("分享失败：", 0), 0u);
}

TEST_F(ShareFlow, LinkShareOffersThreeItemsMappedToThePlatforms) {
    portal::STHomeShare s(access());
    // Items 0, 1 and 2 of the link panel map to platform types 22, 23 and 24.
    const unsigned expected[] = {22, 23, 24};
    for (long i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        s.linkShare({{"url", "https://x.cn/page"}, {"title", "标题"}, {"content", "内容"}, {"imageUrl", "https://x.cn/i.png"}});
        auto p = panel();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->itemButtons().size(), 3u);
        // The link panel has three items and hides the preview picture.
        EXPECT_TRUE(p->shareImageView()->isHidden());
        tapItem(i);
        EXPECT_TRUE(p->isDismissing());
        // Items stop answering while the panel closes.
        p->itemButtons()[0]->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        // Two seconds on the manual clock cover the panel's closing, after which no panel is
        // found.
        settle(2);
        EXPECT_EQ(panel(), nullptr);
        const auto& req = ShareSimulator::shared().requests().back();
        EXPECT_EQ(req.platformType, expected[i]);
        EXPECT_EQ(req.params.title, "标题");
        EXPECT_EQ(req.params.url, "https://x.cn/page");
        // The link share carries the image as its URL string, not as a loaded picture.
        EXPECT_EQ(std::get<std::string>(req.params.images.at(0)), "https://x.cn/i.png");
        ShareSimulator::shared().answer(share::ResponseStateSuccess);
        settle(0.1);
        EXPECT_EQ(toastText(), "分享成功！");
        // Five more seconds move the clock well past this round's toast before the next round
        // reads one.
        settle(5);
    }
    EXPECT_EQ(ShareSimulator::shared().requests().size(), 3u);

    // Empty title and link: the failure toast, nothing sent.
    s.linkShare({{"url", ""}, {"title", ""}});
    tapItem(1);
    settle(0.1);
    EXPECT_EQ(toastText(), "分享失败：分享参数为空");
    // The request count stays at 3, so the refused share never reached the kit.
    EXPECT_EQ(ShareSimulator::shared().requests().size(), 3u);
}

TEST_F(ShareFlow, ImageShareSendsTheLoadedPictureAndSavesItToTheAlbum) {
    platformserver::PlatformServer server;
    ASSERT_GT(server.start(), 0);
    webtest::initToolkit();
    // This test runs on the real clock, since the picture comes from a real local server, and it
    // goes back to manual at the end.
    foundation::MainLoop::shared().useRealClock();
    portal::STHomeShare s(access());
    const std::string url = server.baseUrl() + "/assets/logo.png";
    s.share({{"imgUrl", url}});
    auto p = panel();
    ASSERT_TRUE(p);
    // The image variant adds a fourth item, save to album, and shows the preview, which fills once
    // the picture has loaded.
    EXPECT_EQ(p->itemButtons().size(), 4u);
    EXPECT_FALSE(p->shareImageView()->isHidden());
    ASSERT_TRUE(webtest::waitFor([&] { return p->shareImageView()->image() != nullptr; }));

    const auto before = photos::PhotoAlbum::savedFiles().size();
    tapItem(3);
    // Item 3 saves, so the album gains exactly one file and the success toast shows.
    ASSERT_TRUE(webtest::waitFor([&] { return photos::PhotoAlbum::savedFiles().size() == before + 1; }));
    ASSERT_TRUE(webtest::waitFor([&] { return toastText() == std::optional<std::string>("保存成功"); }));

    // The old panel must be gone before share opens a new one, or panel() could return the old
    // one.
    ASSERT_TRUE(webtest::waitFor([&] { return panel() == nullptr; }));
    s.share({{"imgUrl", url}});
    ASSERT_TRUE(webtest::waitFor([&] { return panel() && panel()->shareImageView()->image(); }));
    tapItem(0);
    ASSERT_TRUE(webtest::waitFor([&] { return !ShareSimulator::shared().requests().empty(); }));
    const auto& req = ShareSimulator::shared().requests().back();
    EXPECT_EQ(req.platformType, 22u);
    // Image shares carry a fixed title and content type 2, with the loaded picture itself as the
    // image.
    EXPECT_EQ(req.params.title, "分享的title");
    EXPECT_EQ(req.params.contentType, 2u);
    EXPECT_TRUE(std::get<std::shared_ptr<graphics::Image>>(req.params.images.at(0)));

    // A picture that never loads is neither shared nor saved.
    photos::PhotoAlbum::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    ASSERT_TRUE(webtest::waitFor([&] { return panel() == nullptr; }));
    s.share({{"imgUrl", "http://127.0.0.1:1/missing.png"}});
    tapItem(3);
    ASSERT_TRUE(webtest::waitFor([&] { return toastText() == std::optional<std::string>("保存失败"); }));
    // Back to the manual clock the fixture set up.
    foundation::MainLoop::shared().useManualClock();
}

TEST_F(ShareFlow, PanelLayoutFollowsTheWindowWidth) {
    const std::string dir = testsupport::makeTempDir("share-render");
    for (double w : {320.0, 375.0, 414.0}) {
        for (bool hideDownload : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + (hideDownload ? " link variant" : " save variant"));
            useWidth(w);
            auto p = OMShareView::initWithHideDownload(hideDownload, std::nullopt);
            settle(1);
            // s scales design points to this width. At 320, s = 320/375 ≈ 0.853, so the 60-point
            // close button is about 51.2 high.
            const double H = window->bounds().size.height, s = w / 375;
            // The link variant drops the save item, giving three items instead of four.
            const std::size_t n = hideDownload ? 3 : 4;
            EXPECT_EQ(p->frame(), ui::Rect(0, 0, w, H));
            EXPECT_EQ(p->window()->windowLevel(), ui::kWindowLevelAlert);
            EXPECT_EQ(p->backgroundColor(), ui::Color::rgb255(0, 0, 0, 0.6));
            EXPECT_EQ(p->view()->backgroundColor(), hideDownload ? ui::Color::clear() : ui::Color::white());
            // The preview: at the top, inset s(18) each side, (H - s(180)) x W / 375 high.
            EXPECT_EQ(p->shareImageView()->isHidden(), hideDownload);
            const auto preview = p->shareImageView()->frame();
            EXPECT_NEAR(preview.x(), 18 * s, 1e-9);
            EXPECT_NEAR(preview.y(), 0, 1e-9);
            EXPECT_NEAR(preview.width(), w - 36 * s, 1e-9);
            EXPECT_NEAR(preview.height(), (H - 180 * s) * w / 375, 1e-9);
            const auto strip = p->bgView()->frame();
            // The 120 s item strip sits directly above the 60 s close strip, so its top is H - 180
            // s.
            EXPECT_NEAR(strip.y(), H - 60 * s - 120 * s, 1e-9);
            EXPECT_NEAR(strip.height(), 120 * s, 1e-9);
            EXPECT_EQ(strip.width(), w);
            auto items = p->itemButtons();
            ASSERT_EQ(items.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // Items split the width evenly. At 414 with four items, each is 103.5 wide, at x
                // 0, 103.5, 207 and 310.5.
                EXPECT_DOUBLE_EQ(items[i]->frame().x(), double(i) * w / double(n));
                EXPECT_DOUBLE_EQ(items[i]->frame().width(), w / double(n));
                EXPECT_NEAR(items[i]->frame().height(), 90 * s, 1e-9);
            }
            EXPECT_EQ(items[0]->titleLabel()->font().pointSize, w < 375 ? 12 : (w == 375 ? 14 : 16));
            EXPECT_NEAR(p->closeButton()->frame().height(), 60 * s, 1e-9);
            const auto path = dir + "/share-" + std::to_string(int(w)) + (hideDownload ? "-link" : "") + ".png";
            ASSERT_TRUE(ui::renderWindowToPNG(*p->window(), path, 2));
            auto img = graphics::Image::fromFile(path, 2);
            ASSERT_TRUE(img);
            auto white = img->colorAtPoint(5, H - 60 * s - 5);  // inside the white item strip
            // A channel sum over 2.9 of 3.0 is near white. Under 1.5 is dark enough to be the
            // 0.6-alpha black backdrop.
            EXPECT_GT(white.red + white.green + white.blue, 2.9);
            // Above the strip: white behind the preview, the dimmed backdrop in the link variant.
            auto above = img->colorAtPoint(5, H - 200 * s);
            if (hideDownload)
                EXPECT_LT(above.red + above.green + above.blue, 1.5);
            else
                EXPECT_GT(above.red + above.green + above.blue, 2.9);

            // Close dismisses without reporting an item.
            long reported = -1;
            // The callback records the item index reported to it; a close must leave reported at
            // -1.
            p->buttonEventBlock = [&](long i) { reported = i; };
            p->closeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            settle(2);
            EXPECT_EQ(reported, -1);
            EXPECT_EQ(p->window(), nullptr);
        }
    }
}

// Every item picture of the panel is a round badge with a white label: the label stays
// clear of the round edge, so a three-character label reads as well as a two-character one.
TEST(SharePanelPictures, ItemLabelsStayClearOfTheirCircle) {
    for (const char* name : {"icon_share_weixin_normal", "icon_share_wechatTimeline_normal", "icon_share_qq_normal",
                             "icon_share_weixin_download"}) {
        SCOPED_TRACE(name);
        auto img = graphics::Image::fromFile(testsupport::sourceDir() + "/resources/" + name + "@2x.png", 2);
        ASSERT_TRUE(img);
        // The circle is centred at (r, r), with r taken from the width alone. margin is 2 points
        // in pixels, so at scale 2 a 120-pixel image gives r = 60 and margin 4.
        const double r = img->pixelWidth() / 2.0, margin = 2 * img->scale();
        int label = 0, nearEdge = 0;
        for (int y = 0; y < img->pixelHeight(); ++y) {
            for (int x = 0; x < img->pixelWidth(); ++x) {
                auto c = img->pixelAt(x, y);
                // A pixel counts as label only if it is mostly opaque and over 0.9 in every
                // channel.
                if (c.alpha < 0.5 || c.red < 0.9 || c.green < 0.9 || c.blue < 0.9) continue;
                ++label;
                // The distance is measured from the pixel's centre. Any label pixel beyond r -
                // margin from the circle's centre counts as too near the edge.
                if (std::hypot(x + 0.5 - r, y + 0.5 - r) > r - margin) ++nearEdge;
            }
        }
        EXPECT_GT(label, 0);
        EXPECT_EQ(nearEdge, 0);
    }
}

TEST(ShareRecords, StoredFieldsLiveInTheDefaults) {
    auto& defaults = foundation::UserDefaults::standard();
    auto& info = OMShareGlobalInfo::sharedInstance();
    auto param = info.httpCookieParam();
    ASSERT_TRUE(param);
    param->ssoCookie = "sso";
    param->ckClientId = "cid";
    // Saving writes the cookie fields to user defaults. A field reset to empty removes its key
    // instead of storing an empty value, while the other field's key stays.
    info.saveHttpCookieParam();
    EXPECT_EQ(defaults.stringForKey("SSO_COOKIE"), "sso");
    param->ssoCookie.reset();
    info.saveHttpCookieParam();
    EXPECT_FALSE(defaults.hasKey("SSO_COOKIE"));
    EXPECT_EQ(defaults.stringForKey("ck_ClientId"), "cid");

    auto& user = OMShareUserInfo::sharedUserInfo();
    user.setUser_id("u1");
    user.setUserSex(2);
    user.setIsLogin(true);
    // clearUserInfo resets the id and the sex but leaves the login flag set.
    user.clearUserInfo();
    EXPECT_EQ(user.user_id(), std::nullopt);
    EXPECT_EQ(user.userSex(), 0);
    EXPECT_TRUE(user.isLogin());

    auto item = OMShareMenuItem::shareMenuItemWithImageName("icon_share_qq_normal", "", "QQ好友");
    // The initialiser alone lays the item out.
    auto view = std::make_shared<OMShareMenuItemView>(ui::Rect{0, 0, 60, 100});
    ASSERT_EQ(view->subviews().size(), 2u);
    EXPECT_EQ(view->subviews()[0], view->shareItemButton());
    EXPECT_EQ(view->subviews()[1], view->shareItemDesLabel());
    view->configureWithShareItem(item);
    // In a 60x100 frame, the button is 60x60 at y 15 and the label is 15 high at y 85.
    EXPECT_EQ(view->shareItemButton()->frame(), ui::Rect(0, 15, 60, 60));
    EXPECT_EQ(view->shareItemDesLabel()->frame(), ui::Rect(0, 85, 60, 15));
    EXPECT_EQ(view->shareItemDesLabel()->text(), "QQ好友");
    auto image = view->shareItemButton()->imageForState(ui::ControlStateNormal);
    // A null item clears the label's text but leaves the button's image as it was.
    view->configureWithShareItem(nullptr);
    EXPECT_EQ(view->shareItemDesLabel()->text(), "");
    EXPECT_EQ(view->shareItemButton()->imageForState(ui::ControlStateNormal), image);
}

TEST_F(ShareFlow, AlertWindowSlidesContentInAndHandsTheKeyWindowBack) {
    auto& overlay = *AlertWindow::sharedInstance();
    auto other = ui::Window::create();
    other->makeKeyAndVisible();
    auto first = std::make_shared<ui::View>();
    // showWithView makes the overlay key at once but marks it visible only when the slide-in ends.
    // A hide before then is ignored.
    overlay.showWithView(first, true);
    EXPECT_TRUE(overlay.isKeyWindow());
    EXPECT_FALSE(overlay.isVisible());
    overlay.hideAnimated(true);  // before the slide-in ended: nothing
    settle(0.1);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.frame().origin, ui::Point(0, 0));

    auto vc = std::make_shared<ui::ViewController>();
    overlay.showWithViewController(vc, false);  // replaces the view
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(overlay.rootViewController(), vc);
    overlay.hideAnimated(true);
    settle(0.1);
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_EQ(overlay.rootViewController(), nullptr);
    // After hiding, the key window goes back to the application's first window.
    EXPECT_EQ(ui::Application::shared().keyWindow(), ui::Application::shared().windows().front());

    // The upload notice shows in the overlay and closes it before its callback runs.
    OMMovieUploadSuccessView::registerNib();
    const std::string dir = testsupport::makeTempDir("notice-render");
    for (double w : {320.0, 375.0, 414.0}) {
        SCOPED_TRACE(w);
        ui::mainScreenProfile() = ui::ScreenProfile::forWidth(w);
        // Loaded after the profile is set, so the notice takes that width's full-screen size.
        auto notice = loadFromNIB<OMMovieUploadSuccessView>();
        EXPECT_EQ(notice->frame().size, ui::Size(w, ui::mainScreenProfile().height));
        notice->show();
        settle(0.1);
        EXPECT_EQ(notice->superview(), &overlay);
        ASSERT_TRUE(ui::renderWindowToPNG(overlay, dir + "/notice-" + std::to_string(int(w)) + ".png", 2));
        bool hiddenFirst = false;
        // closeBlock records whether the overlay was already hidden when it ran, showing that the
        // close button hides first and calls it afterwards.
        notice->closeBlock = [&] { hiddenFirst = overlay.isHidden(); };
        notice->closeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_TRUE(hiddenFirst);
    }
}

TEST_F(ShareFlow, AnOlderHidesEndNeverRemovesContentShownAfterIt) {
    auto& overlay = *AlertWindow::sharedInstance();
    for (bool animatedShow : {false, true}) {
        SCOPED_TRACE(animatedShow);
        // Run for both an instant and an animated show: when a hide left sliding out finishes, it
        // must not remove the newer content or hide the overlay.
        overlay.showWithView(std::make_shared<ui::View>(), false);
        overlay.hideAnimated(true);
        settle(0.02);  // the hide is still sliding out
        auto newer = std::make_shared<ui::View>();
        overlay.showWithView(newer, animatedShow);
        settle(0.2);
        EXPECT_EQ(newer->superview(), &overlay);
        EXPECT_FALSE(overlay.isHidden());
        EXPECT_TRUE(overlay.isVisible());
        EXPECT_TRUE(overlay.isKeyWindow());
        EXPECT_EQ(overlay.frame().origin, ui::Point(0, 0));
        overlay.hideAnimated(false);
    }
    // A slide-in that a hide cut short does not mark the hidden window visible.
    overlay.showWithView(std::make_shared<ui::View>(), true);
    // hideCommonHandle straight after an animated show cuts the slide-in short, and the overlay
    // must end hidden and not visible.
    overlay.hideCommonHandle();
    settle(0.2);
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_FALSE(overlay.isVisible());
}
