#pragma once

#include "app/AppDelegate.h"
#include "app/Screens.h"
#include "onboarding/KELVOSplashAdManager.h"
#include "platform/kits/launchad/LaunchAd.h"
#include "platform/kits/push/PushKit.h"
#include "platform/ui/ApplicationMain.h"
#include "session/SessionCookies.h"
#include "tests/login/LoginTestSupport.h"

// The application delegate launched against the local platform server, on the manual
// clock, with the push and launch-ad kits back to their first state.
class AppTest : public LoginServerTest {
protected:
    void SetUp() override {
        LoginServerTest::SetUp();
        push::PushKit::shared().reset();
        launchad::LaunchAd::shared().reset();
        auto& store = LoginModel::sharedInstance();
        store.setUserModel(nullptr);
        store.setMessageCount(0);
    }
    void TearDown() override {
        // The forced-update alert never goes by itself.
        for (auto& a : ui::TaggedAlertView::visibleAlertViews()) a->ui::TaggedAlertView::dismissWithClickedButtonIndex(0, false);
        observations.clear();
        notices.clear();
        delegate.reset();
        push::PushKit::shared().reset();
        launchad::LaunchAd::shared().reset();
        LoginServerTest::TearDown();
    }

    // The account "bjsz2023001" signed in earlier: a stored token and school.
    static void storeSignedIn(const std::string& token = "tok-u1001-7f3a") {
        auto& store = LoginModel::sharedInstance();
        store.setIsLogin(true);
        store.setLogin_token(token);
        store.setSiteCode(std::string("bjsz"));
    }
    // Skips the first-run guide.
    static void seenGuide() { foundation::UserDefaults::standard().setBool("launched", true); }

    void launch(ui::LaunchOptions options = {}) {
        delegate = std::make_shared<AppDelegate>();
        ui::Application::shared().setDelegate(delegate);
        ui::finishLaunching(options);
    }
    // Lets every request sent so far answer.
    void settle() { settleRequests(); }

    std::string rootName() const {
        auto root = delegate->window()->rootViewController();
        if (!root) return "none";
        if (auto* nav = dynamic_cast<ui::NavigationController*>(root.get())) return "nav:" + nav->topViewController()->className();
        return root->className();
    }

    // Records the application's notifications of these names.
    void listen(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            observations.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                n, [this](const foundation::Notification& note) { notices.push_back(note); }));
        }
    }
    std::vector<foundation::Notification> noticesNamed(const std::string& name) const {
        std::vector<foundation::Notification> out;
        for (const auto& n : notices) {
            if (n.name == name) out.push_back(n);
        }
        return out;
    }

    static void tapView(ui::Window& window, ui::View& view) {
        auto b = view.bounds();
        window.tap(view.convertPointToView({b.width() / 2, b.height() / 2}, nullptr));
    }

    std::shared_ptr<AppDelegate> delegate;
    std::vector<foundation::Observation> observations;
    std::vector<foundation::Notification> notices;
};
