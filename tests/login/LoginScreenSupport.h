#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "login/AuthLoginViewController.h"
#include "login/ChooseSchoolViewController.h"
#include "login/LoginViewController2.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/kits/share/ShareConsent.h"
#include "platform/kits/webimage/WebImage.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/login/LoginTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

// Colours compare by their channels, to the precision they are kept at.
inline void expectColor(const ui::Color& c, const ui::Color& expected) {
    EXPECT_NEAR(c.red, expected.red, 1e-6);
    EXPECT_NEAR(c.green, expected.green, 1e-6);
    EXPECT_NEAR(c.blue, expected.blue, 1e-6);
    EXPECT_NEAR(c.alpha, expected.alpha, 1e-6);
}

// The application delegate's part in a WeChat sign-in: the answer link becomes the
// "WechatAuthCode" notification with the answer's code and state.
struct WechatAnswerPoster : wechat::WXApiDelegate {
    void onResp(const wechat::SendAuthResp& resp) override {
        nlohmann::json object = {{"state", resp.state}};
        if (resp.code) object["code"] = *resp.code;
        foundation::NotificationCenter::defaultCenter().post("WechatAuthCode", object);
    }
};

// A key window on a chosen screen, the login screen as the root of the login navigation,
// the chat kit registered with its simulator answering through the poster above, and the
// network reachable.
class LoginScreenTest : public LoginServerTest {
protected:
    static void SetUpTestSuite() {
        LoginServerTest::SetUpTestSuite();
        webtest::initToolkit();
    }
    void SetUp() override {
        LoginServerTest::SetUp();
        share::ShareConsent::resetForTesting();
        webimage::clearCache();
        wechat::WXApi::reset();
        wechat::WXApi::registerApp("wx3c0e9f162ad47b85", "https://share.kelvo.cn/");
        wechat::WechatSimulator::setLinkOpener([this](const std::string& link, wechat::WechatSimulator::Route) {
            return wechat::WXApi::handleOpenURL(link, &poster);
        });
        net::Reachability::shared().setOverride(net::Reachability::Status::Reachable);
        useProfile(ui::ScreenProfile::width375());
    }
    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        screen.reset();
        window.reset();
        wechat::WechatSimulator::setLinkOpener(nullptr);
        wechat::WXApi::reset();
        net::Reachability::shared().setOverride(std::nullopt);
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        LoginServerTest::TearDown();
    }

    void useProfile(const ui::ScreenProfile& p) {
        if (window) window->setRootViewController(nullptr);
        ui::mainScreenProfile() = p;
        window = ui::Window::create();
        window->setBackgroundColor(ui::Color::white());  // as the application delegate makes it
        window->makeKeyAndVisible();
    }
    // The login screen in its navigation, shown; agreeing to the consent first unless told.
    void showScreen(bool consentGiven = true) {
        foundation::UserDefaults::standard().setBool("JurisdictionNotice", consentGiven);
        screen = std::make_shared<LoginViewController2>();
        auto nav = std::make_shared<ui::NavigationController>(screen);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        settle();
    }
    void settle() {
        advance(1);
        window->layoutIfNeeded();
    }
    ui::Rect frameInWindow(const ui::View& v) { return v.convertRectToView(v.bounds(), nullptr); }
    void tap(const std::shared_ptr<ui::View>& v) { window->tap(frameInWindow(*v).center()); }
    void type(const std::shared_ptr<ui::TextField>& f, const std::string& text) {
        while (!f->text().empty()) f->deleteBackward();
        if (!text.empty()) f->insertText(text);
    }

    // Texts of the error HUDs shown now on the window itself (showError:).
    std::vector<std::string> errorTexts() { return errorTextsOn(*window); }
    // Texts of the error HUDs shown now right on `v` (showError:toView: with `v`).
    static std::vector<std::string> errorTextsOn(ui::View& v) {
        std::vector<std::string> out;
        for (auto& s : v.subviews()) {
            if (auto* h = dynamic_cast<hud::ProgressHUD*>(s.get()); h && h->mode() == hud::Mode::CustomView) {
                out.push_back(h->label()->text());
            }
        }
        return out;
    }
    // The loading HUD of a view, if one is up.
    static std::shared_ptr<hud::ProgressHUD> loadingHUD(ui::View& v) {
        for (auto& s : v.subviews()) {
            auto h = std::dynamic_pointer_cast<hud::ProgressHUD>(s);
            if (h && h->mode() == hud::Mode::Indeterminate && h->isShown()) return h;
        }
        return nullptr;
    }
    // What the login screen presents (through its navigation), top of the navigation.
    template <class T>
    std::shared_ptr<T> presented() {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
        auto shown = nav ? nav->presentedViewController() : nullptr;
        auto inner = std::dynamic_pointer_cast<ui::NavigationController>(shown);
        return inner ? std::dynamic_pointer_cast<T>(inner->topViewController()) : nullptr;
    }
    std::shared_ptr<ui::NavigationController> presentedNavigation() {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
        return nav ? std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController()) : nullptr;
    }

    // Opens the chooser from the school label, waits for its list and taps the named row.
    void chooseSchool(const std::string& name) {
        tap(screen->chooseSchoolLabel());
        settle();
        auto chooser = presented<ChooseSchoolViewController>();
        ASSERT_TRUE(chooser) << "the school label opens the chooser";
        ASSERT_TRUE(waitFor([&] { return !chooser->sortedModelArr().empty(); }));
        advance(0.5);
        const auto& groups = chooser->sortedModelArr();
        for (std::size_t s = 0; s < groups.size(); ++s) {
            for (std::size_t r = 0; r < groups[s].size(); ++r) {
                if (groups[s][r]->aName == nlohmann::json(name)) {
                    chooser->didSelectRowAtIndexPath(*chooser->tableView(), {long(s), long(r)});
                    settle();
                    return;
                }
            }
        }
        FAIL() << "no row " << name;
    }

    WechatAnswerPoster poster;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<LoginViewController2> screen;
};
