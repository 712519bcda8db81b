#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/ClientMain.h"
#include "app/QXAlertView.h"
#include "app/ScreenRecorder.h"
#include "app/ScreenRegistry.h"
#include "common/ui/UIViewControllerRCExtend.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "onboarding/UserGuideViewController.h"
#include "login/ChooseSchoolViewController.h"
#include "common/ui/OMToast.h"
#include "login/LoginPresentation.h"
#include "login/LoginViewController2.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/kits/hud/ProgressHUD.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/OMOutLinkViewController.h"
#include "services/upload/UploadLeftovers.h"
#include "platform/foundation/AtomicFile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/PictureFiles.h"

using nlohmann::json;
using platformserver::Fault;

namespace {

TEST(ClientClassNames, TheProgramListsItsOwnScreensBeforeAnyIsMade) {
    auto names = allVCName();
    std::set<std::string> listed(names.begin(), names.end());
    for (const char* screen : {"STHomeViewController", "LoginViewController2", "ChooseSchoolViewController",
                               "AuthLoginViewController", "LoginViewController", "STActivateViewController",
                               "STSetingAccountViewController", "UserGuideViewController", "OMOutLinkViewController",
                               "OMOutLinkLandscapeViewController", "OLMiniProgramStyleViewController"})
        EXPECT_TRUE(listed.count(screen)) << screen;
    for (const char* platformClass : {"ViewController", "NavigationController", "TabBarController"})
        EXPECT_FALSE(listed.count(platformClass)) << platformClass;
}

TEST_F(AppTest, FirstLaunchShowsLoginThenGuideThenTipAndStartsTheKits) {
    launch();
    auto& store = LoginModel::sharedInstance();
    EXPECT_TRUE(store.isFirstInstall());
    EXPECT_TRUE(store.isLoginOut());
    auto window = delegate->window();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    EXPECT_TRUE(delegate->loginViewController()->isNavigationBarHidden());

    // Order over the window: login navigation, then the guide with the tip on top.
    ASSERT_EQ(window->subviews().size(), 2u);
    EXPECT_EQ(window->subviews()[0], delegate->loginViewController()->view());
    auto guideView = window->subviews()[1];
    ASSERT_FALSE(guideView->subviews().empty());
    auto tip = std::dynamic_pointer_cast<UserGuideAuthorizationTipView>(guideView->subviews().back());
    ASSERT_TRUE(tip);

    auto& kit = push::PushKit::shared();
    EXPECT_EQ(kit.startCount(), 1);
    EXPECT_EQ(kit.appId(), settings::Settings::shared().pushAppId());
    EXPECT_EQ(kit.registeredTypes(), 7u);
    settle();
    EXPECT_EQ(received("appUpdateInfo").size(), 1u);
    EXPECT_EQ(queryOf(received("appUpdateInfo")[0])["app_name"], "kelvo_lmvw_st");

    // The tip takes every touch until it is answered; then the guide's skip button works.
    auto guideSkip = std::dynamic_pointer_cast<ui::Button>(guideView->subviews()[1]);
    ASSERT_TRUE(guideSkip);
    tapView(*window, *guideSkip);
    advance(1);
    EXPECT_EQ(guideView->superview(), window.get());
    tapView(*window, *tip->agreeButton());
    EXPECT_FALSE(tip->superview());
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("UserGuideAuthorizationTip"));
    tapView(*window, *guideSkip);
    advance(0.3);
    EXPECT_FALSE(guideView->superview());
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("launched"));
}

// An upload killed with the process leaves its copies of the user's photos behind; the
// next launch removes them, all but what a running upload still holds.
TEST_F(AppTest, ALaunchRemovesUploadCopiesThatNoUploadHolds) {
    ASSERT_TRUE(foundation::makeDirs(foundation::uploadScratchDir()));
    ASSERT_TRUE(foundation::makeDirs(UploadLeftovers::videoExportDir()));
    const std::vector<std::string> leftovers = {foundation::uploadScratchDir() + "/1765000000-a1b2c3.jpeg",
                                                UploadLeftovers::videoExportDir() + "/output-x1y2z3.mp4"};
    const std::string held = UploadLeftovers::videoExportDir() + "/output-held.mp4";
    for (const auto& file : leftovers) std::ofstream(file) << "copy";
    std::ofstream(held) << "video";
    auto hold = UploadLeftovers::hold(held);

    launch();
    EXPECT_TRUE(waitFor([&] {
        return std::none_of(leftovers.begin(), leftovers.end(), [](const std::string& f) { return std::filesystem::exists(f); });
    })) << "the leftovers are still there after the launch";
    EXPECT_TRUE(std::filesystem::exists(held));
}

TEST_F(AppTest, StoredTokenShowsThePlaceholderThenHomeAfterTheReLogin) {
    storeSignedIn();
    seenGuide();
    launch();
    EXPECT_EQ(rootName(), "ViewController");
    EXPECT_EQ(delegate->window()->subviews().size(), 1u);
    settle();
    EXPECT_EQ(queryOf(received("login4H5").at(0))["login_token"], "tok-u1001-7f3a");
    EXPECT_EQ(rootName(), "ViewController");
    advance(0.24);
    EXPECT_EQ(rootName(), "ViewController");
    advance(0.01);
    EXPECT_EQ(rootName(), "STHomeViewController");
    auto& store = LoginModel::sharedInstance();
    EXPECT_TRUE(store.isNotBeforeVersion());
    ASSERT_TRUE(store.userModel());
    EXPECT_EQ(store.userModel()->user_id, "u1001");
    EXPECT_EQ(store.siteCode(), "bjsz");
    // The session cookies are saved with the re-login.
    std::set<std::string> saved;
    for (const auto& c : session::savedSessionCookies()) saved.insert(c.value("Name", ""));
    EXPECT_EQ(saved, (std::set<std::string>{"lm", "tlm"}));
}

// The home screen opened on its own comes as on the road: through a re-login with the
// stored token, with the portal address of its answer; with no session, the login screen.
TEST_F(AppTest, TheHomeScreenOnItsOwnShowsThePortalOfTheStoredSession) {
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        LoginModel::sharedInstance().setSiteInfo(nullptr);
        if (signedIn) {
            storeSignedIn();
        } else {
            LoginModel::sharedInstance().logout();
        }
        seenGuide();
        delegate = std::dynamic_pointer_cast<AppDelegate>(app::screenDelegate("STHomeViewController"));
        ASSERT_TRUE(delegate);
        ui::Application::shared().setDelegate(delegate);
        ui::finishLaunching({});
        settle();
        advance(0.3);
        if (signedIn) {
            EXPECT_EQ(rootName(), "STHomeViewController");
            auto site = LoginModel::sharedInstance().siteInfo();
            ASSERT_TRUE(site && site->redirect_url);
            EXPECT_FALSE(site->redirect_url->empty());
        } else {
            EXPECT_EQ(rootName(), "nav:LoginViewController2");
        }
        delegate.reset();
        ui::Application::shared().reset();
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<app::SingleScreenDelegate>(app::screenDelegate("LoginViewController2")));
}

TEST_F(AppTest, ASignOutWithinTheQuarterSecondKeepsTheLoginScreen) {
    storeSignedIn();
    seenGuide();
    launch();
    settle();  // the re-login's YES schedules the switch to home
    delegate->gotoLoginVC();
    advance(0.25);
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    EXPECT_FALSE(LoginModel::sharedInstance().isNotBeforeVersion());
}

TEST_F(AppTest, FailedReLoginsReturnToLoginWithTheirMessage) {
    struct Row {
        const char* name;
        std::string token;
        std::optional<Fault> fault;
        std::optional<std::string> message;
        bool hud;
    };
    const std::vector<Row> rows = {
        {"expired token", "tok-gone", std::nullopt, "登录已失效，请重新登录", false},
        {"transport failure", "tok-u1001-7f3a", Fault::dropConnection(), "请求错误", false},
        {"HTTP 500", "tok-u1001-7f3a", Fault::httpStatus(500), "请求错误", false},
        {"200 whose data is a text", "tok-u1001-7f3a", Fault::raw(R"({"code":200,"data":"ok"})"), "请求错误", false},
        {"200 whose data is an array", "tok-u1001-7f3a", Fault::raw(R"({"code":200,"data":[1]})"), "请求错误", false},
        {"user type 5", "tok-u1003-5d0e", std::nullopt, std::nullopt, true},
        // The refusal looks at the "user" record only.
        {"user type 5 in the user record only", "tok-u1001-7f3a",
         Fault::raw(R"({"code":200,"data":{"user_type":2,"login_token":"t2","user":{"user_id":"u9","user_type":5}}})"),
         std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearFaults();
        if (row.fault) server->setFault("login4H5", *row.fault);
        storeSignedIn(row.token);
        seenGuide();
        launch();
        settle();
        EXPECT_EQ(rootName(), "nav:LoginViewController2");
        EXPECT_FALSE(LoginModel::sharedInstance().isLogin());
        EXPECT_EQ(app::loginMessage(*delegate->loginVC()), row.message);
        EXPECT_EQ(bool(hud::ProgressHUD::HUDForView(*delegate->window())), row.hud);
        EXPECT_TRUE(session::savedSessionCookies().empty());
        advance(1);
        EXPECT_EQ(rootName(), "nav:LoginViewController2");
        ui::Application::shared().reset();
    }
}

TEST_F(AppTest, EachRefreshReLoginCallsItsSuccessOnceAndOneSwitchIsScheduled) {
    storeSignedIn();
    seenGuide();
    launch();
    settle();
    advance(0.25);
    int first = 0, second = 0, quiet = 0;
    delegate->backGroundloginInWithRefresh(true, [&] { ++first; });
    settle();
    delegate->backGroundloginInWithRefresh(true, [&] { ++second; });
    settle();
    delegate->backGroundloginInWithRefresh(false, [&] { ++quiet; });
    settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(quiet, 1);
    advance(0.25);
    // A later login flag write runs no earlier success again, and only the return to
    // login's own switch follows it: a re-login's switch would mark the version.
    delegate->gotoLoginVC();
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    auto& store = LoginModel::sharedInstance();
    store.setIsNotBeforeVersion(false);
    store.setIsLogin(true);
    advance(0.25);
    EXPECT_EQ(rootName(), "STHomeViewController");
    EXPECT_EQ(first + second, 2);
    EXPECT_FALSE(store.isNotBeforeVersion());
}

TEST_F(AppTest, AReLoginWhoseTypeFiveIsOnlyAtTheTopIsAccepted) {
    server->setFault("login4H5", Fault::raw(R"({"code":200,"data":{"user_type":5,"user":{"user_id":"u9","user_type":2}}})"));
    storeSignedIn();
    seenGuide();
    launch();
    settle();
    advance(0.25);
    EXPECT_EQ(rootName(), "STHomeViewController");
    auto& store = LoginModel::sharedInstance();
    EXPECT_TRUE(store.isLogin());
    EXPECT_EQ(store.user_type(), 5);
    // An answer without "login_token" keeps the stored one.
    EXPECT_EQ(store.login_token(), "tok-u1001-7f3a");
}

TEST_F(AppTest, LaunchAdInTimeFinishesWithTheNoticeAndALateOneShowsNothing) {
    KELVOSplashAdManager::load();
    listen({KELVOSplashAdManager::kShowFinishNotification});
    seenGuide();
    launch();
    auto& kit = launchad::LaunchAd::shared();
    ASSERT_TRUE(kit.window());
    settle();
    ASSERT_TRUE(kit.adImageView());
    EXPECT_EQ(kit.skipLabel()->text(), "3 跳过");
    advance(3.7);
    EXPECT_TRUE(notices.empty());
    advance(0.1);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_FALSE(kit.window());

    // The answer comes after the 2 s wait: the window is gone and nothing follows.
    notices.clear();
    kit.reset();
    ui::Application::shared().reset();
    launch();
    advance(2);
    EXPECT_FALSE(kit.window());
    settle();
    EXPECT_FALSE(kit.window());
    advance(10);
    EXPECT_TRUE(notices.empty());
}

// The platform's ad is a picture that crashes gdk-pixbuf: it is decoded in the media helper,
// so the ad shows nothing, counts down and finishes, and the start goes on.
TEST_F(AppTest, ALaunchAdPictureThatEndsItsDecoderShowsNoAdAndTheStartGoesOn) {
    const std::string url = server->baseUrl() + "/assets/broken-ad.gif";
    server->withFixtures([&](platformserver::Fixtures& f) {
        f.ads = {{{"img_url", url}, {"link_url", server->baseUrl() + "/portal/index.html"}}};
    });
    // Kept from an earlier start; refused, it is asked for again (and not found).
    ASSERT_TRUE(foundation::makeDirs(foundation::cachesDir() + "/LaunchAd"));
    ASSERT_TRUE(foundation::writeFileAtomically(launchad::LaunchAd::cachePathForURL(url),
                                                testsupport::gifFrameOutsideTheScreen()));
    server->clearRequests();
    KELVOSplashAdManager::load();
    listen({KELVOSplashAdManager::kShowFinishNotification});
    seenGuide();
    launch();
    settle();
    auto& kit = launchad::LaunchAd::shared();
    ASSERT_TRUE(kit.adImageView());
    auto asked = [&] {
        const auto all = server->requests();
        return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.path == "/assets/broken-ad.gif"; });
    };
    ASSERT_TRUE(waitFor(asked)) << "the cached picture is refused";
    EXPECT_FALSE(kit.adImageView()->image());
    advance(3.8);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_FALSE(kit.window());
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
}

TEST_F(AppTest, AFailedReLoginsMessageIsShownWhenTheLaunchAdEnds) {
    KELVOSplashAdManager::load();
    storeSignedIn("tok-gone");
    seenGuide();
    launch();
    settle();
    ASSERT_EQ(rootName(), "nav:LoginViewController2");
    ASSERT_TRUE(launchad::LaunchAd::shared().adImageView());
    auto loginView = delegate->loginVC()->view();
    // Texts of the error HUDs over the login screen.
    auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& v : loginView->subviews()) {
            auto h = std::dynamic_pointer_cast<hud::ProgressHUD>(v);
            if (h && h->isShown() && h->mode() == hud::Mode::CustomView) out.push_back(h->label()->text());
        }
        return out;
    };
    advance(3.7);
    EXPECT_TRUE(shown().empty()) << "nothing while the ad is up";
    advance(0.1);
    ASSERT_FALSE(launchad::LaunchAd::shared().window());
    EXPECT_EQ(shown(), std::vector<std::string>{"登录已失效，请重新登录"});
    EXPECT_FALSE(app::loginMessage(*delegate->loginVC()));
}

// A user who may not use the client is told so where it can be read: over the login
// screen once the launch ad is over, not on the window under the ad.
TEST_F(AppTest, TheTypeFiveRefusalIsShownWhenTheLaunchAdEnds) {
    KELVOSplashAdManager::load();
    storeSignedIn("tok-u1003-5d0e");
    seenGuide();
    launch();
    settle();
    ASSERT_EQ(rootName(), "nav:LoginViewController2");
    auto& kit = launchad::LaunchAd::shared();
    ASSERT_TRUE(kit.adImageView());
    auto loginView = delegate->loginVC()->view();
    auto shownOn = [](ui::View& v) {
        std::vector<std::string> out;
        for (const auto& s : v.subviews()) {
            auto h = std::dynamic_pointer_cast<hud::ProgressHUD>(s);
            if (h && h->isShown() && h->mode() == hud::Mode::CustomView) out.push_back(h->label()->text());
        }
        return out;
    };
    for (int step = 0; step < 100 && kit.window(); ++step) {
        EXPECT_TRUE(shownOn(*loginView).empty()) << "nothing while the ad is up";
        EXPECT_TRUE(shownOn(*delegate->window()).empty()) << "nothing under the ad";
        advance(0.1);
    }
    ASSERT_FALSE(kit.window());
    EXPECT_EQ(shownOn(*loginView), std::vector<std::string>{AppDelegate::kNoRightText});
    EXPECT_FALSE(app::loginMessage(*delegate->loginVC()));
}

TEST_F(AppTest, UpdateAlerts) {
    // The running build is the project's version, and the check sends it.
    ASSERT_STREQ(AppDelegate::buildNumber(), KELVO_PROJECT_VERSION);
    const long long build = std::stoll(AppDelegate::buildNumber());
    struct Row {
        const char* name;
        json update;
        const char* alertClass;  // none: no alert
    };
    const std::vector<Row> rows = {
        {"same build", {{"bulid_no", build}, {"is_force", 1}}, nullptr},
        {"same build as text, forced", {{"bulid_no", std::to_string(build)}, {"is_force", 1}}, nullptr},
        {"older build", {{"bulid_no", std::to_string(build - 1)}, {"is_force", 1}}, nullptr},
        {"no build number", {{"is_force", 1}}, nullptr},
        {"newer, optional", {{"bulid_no", build + 1}, {"version_content", "新版本"}}, "TaggedAlertView"},
        {"newer as text, forced",
         {{"bulid_no", std::to_string(build + 2) + "abc"}, {"is_force", "1"}, {"version_content", "必须更新"}},
         "QXAlertView"},
        {"newer beyond every integer", {{"bulid_no", 1e300}, {"is_force", 0.5}, {"version_content", "v"}},
         "TaggedAlertView"},
        {"older beyond every integer", {{"bulid_no", -1e300}}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server->withFixtures([&](platformserver::Fixtures& f) { f.update = row.update; });
        server->clearRequests();
        seenGuide();
        launch();
        settle();
        ASSERT_EQ(received("appUpdateInfo").size(), 1u);
        EXPECT_EQ(queryOf(received("appUpdateInfo")[0])["cur_bulid_no"], AppDelegate::buildNumber());
        auto alerts = ui::TaggedAlertView::visibleAlertViews();
        if (!row.alertClass) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->className(), row.alertClass);
            EXPECT_EQ(alerts[0]->title(), "版本更新");
            EXPECT_EQ(alerts[0]->message(), row.update.value("version_content", ""));
        }
        for (auto& a : alerts) a->ui::TaggedAlertView::dismissWithClickedButtonIndex(0, false);
        ui::Application::shared().reset();
    }
}

TEST_F(AppTest, ALoginResultsUserTypeSaturatesInsteadOfWrapping) {
    const std::vector<std::pair<json, std::int32_t>> rows = {
        {2, 2},
        {"7abc", 7},
        {4294967301LL, std::numeric_limits<std::int32_t>::max()},  // 2^32 + 5 is not 5
        {1e300, std::numeric_limits<std::int32_t>::max()},
        {-1e300, std::numeric_limits<std::int32_t>::min()},
    };
    seenGuide();
    launch();
    for (const auto& [value, expected] : rows) {
        SCOPED_TRACE(value.dump());
        delegate->handleLoginResult({{"user_type", value}}, false);
        EXPECT_EQ(LoginModel::sharedInstance().user_type(), expected);
    }
    // Without "login_token" the stored token stays; with one it is replaced.
    auto& store = LoginModel::sharedInstance();
    store.setLogin_token(std::string("tok-old"));
    delegate->handleLoginResult({{"user_type", 2}}, false);
    EXPECT_EQ(store.login_token(), "tok-old");
    delegate->handleLoginResult({{"user_type", 2}, {"login_token", "tok-new"}}, false);
    EXPECT_EQ(store.login_token(), "tok-new");
}

TEST_F(AppTest, OptionalUpdateKeepsTheSessionAndForcedUpdateClearsIt) {
    const std::string page = settings::Settings::shared().downloadPage();
    server->withFixtures([](platformserver::Fixtures& f) { f.update = {{"bulid_no", 2}, {"is_force", 0}}; });
    storeSignedIn();
    seenGuide();
    launch();
    settle();
    advance(0.25);
    auto alert = ui::TaggedAlertView::visibleAlertViews().at(0);
    ASSERT_EQ(alert->numberOfButtons(), 2);
    alert->clickButtonAtIndex(0);  // "取消"
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    delegate->showUpdate("v", false);
    ui::TaggedAlertView::visibleAlertViews().at(0)->clickButtonAtIndex(1);
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{page});
    EXPECT_TRUE(LoginModel::sharedInstance().isLogin());
    EXPECT_EQ(rootName(), "STHomeViewController");

    net::Cookie other{"other", "1", "127.0.0.1"};
    net::CookieStorage::shared().setCookie(other);
    ASSERT_FALSE(session::sharedSessionCookies().empty());
    auto& store = LoginModel::sharedInstance();
    store.setUserName(std::string("bjsz2023001"));
    store.setPassword(std::string("Kelvo#2023"));
    delegate->showUpdate("必须更新", true);
    auto forced = ui::TaggedAlertView::visibleAlertViews().back();
    ASSERT_EQ(forced->numberOfButtons(), 1);
    // Each tap repeats every step, and the alert stays.
    for (std::size_t tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        forced->clickButtonAtIndex(0);
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), 1 + tap);
        EXPECT_EQ(ui::Application::shared().openedURLs().back(), page);
        EXPECT_TRUE(session::sharedSessionCookies().empty());
        EXPECT_TRUE(session::savedSessionCookies().empty());
        EXPECT_EQ(net::CookieStorage::shared().cookies(), std::vector<net::Cookie>{other});
        EXPECT_FALSE(store.isLogin());
        EXPECT_EQ(store.userName(), "");
        EXPECT_EQ(store.password(), "");
        EXPECT_EQ(store.login_token(), "tok-u1001-7f3a");
        EXPECT_TRUE(forced->isVisible());
        EXPECT_EQ(rootName(), "nav:LoginViewController2");
        // Signed in again behind the alert, with a session cookie back.
        store.setIsLogin(true);
        store.setUserName(std::string("bjsz2023001"));
        store.setPassword(std::string("Kelvo#2023"));
        net::CookieStorage::shared().setCookie(net::Cookie{"lm", "again", "127.0.0.1"});
        ASSERT_FALSE(session::sharedSessionCookies().empty());
    }
}

TEST_F(AppTest, PushBindingRetriesHourlyAtMostTenTimesAndNotWhileSignedOut) {
    seenGuide();
    launch();
    settle();
    auto& store = LoginModel::sharedInstance();
    store.setC_id(std::string("cid-1"));
    store.setUserModel(UserModel::fromJson({{"user_id", "u1001"}}));
    store.setIsLogin(true);
    RequestInterface::setOrganization(std::string("bjsz"));
    server->setFault("bindGeTui", Fault::envelope(300, "绑定失败"));
    delegate->bindGeTui();
    settle();
    ASSERT_EQ(received("bindGeTui").size(), 1u);
    auto q = queryOf(received("bindGeTui")[0]);
    EXPECT_EQ(q["c_id"], "cid-1");
    EXPECT_EQ(q["user_id"], "u1001");
    for (int hour = 1; hour <= 12; ++hour) {
        advance(3599);
        settle();
        EXPECT_EQ(received("bindGeTui").size(), std::size_t(std::min(hour, 11)));
        advance(1);
        settle();
    }
    EXPECT_EQ(received("bindGeTui").size(), 11u);
    EXPECT_EQ(delegate->regidFailedCount(), 10);

    // A retry that falls due while nobody is signed in sends nothing.
    server->clearRequests();
    delegate->setRegidFailedCount(0);
    delegate->bindGeTui();
    settle();
    store.setIsLogin(false);
    advance(3600);
    settle();
    EXPECT_EQ(received("bindGeTui").size(), 1u);
}

TEST_F(AppTest, PushCallbacksBecomeTheApplicationsNotificationsOnce) {
    listen({"GeTuiPushLoadNewWeb", "backGeTuiPushLoadNewWeb", "STOPNSTimer"});
    seenGuide();
    launch();
    auto& kit = push::PushKit::shared();
    auto& defaults = foundation::UserDefaults::standard();
    ASSERT_TRUE(kit.deliverClientId("cid-7"));
    EXPECT_EQ(LoginModel::sharedInstance().c_id(), "cid-7");
    EXPECT_EQ(defaults.stringForKey("GTPushCid"), "getCidSuccess");
    EXPECT_TRUE(noticesNamed("STOPNSTimer").empty());
    ASSERT_TRUE(kit.deliverRegistrationFailure("no token"));
    EXPECT_EQ(defaults.stringForKey("GTPushCid"), "getCidFailed");
    EXPECT_EQ(LoginModel::sharedInstance().c_id(), "cid-7");
    delegate->bindGeTuiAgain();
    EXPECT_EQ(kit.startCount(), 2);
    ASSERT_TRUE(kit.deliverClientId("cid-8"));
    EXPECT_EQ(noticesNamed("STOPNSTimer").size(), 1u);

    LoginModel::sharedInstance().setMessageCount(3);
    EXPECT_EQ(kit.deliverForegroundPush(R"({"payload":"http://a/1"})"), push::PresentationNone);
    EXPECT_EQ(LoginModel::sharedInstance().messageCount(), 0);
    ASSERT_EQ(noticesNamed("GeTuiPushLoadNewWeb").size(), 1u);
    EXPECT_EQ(noticesNamed("GeTuiPushLoadNewWeb")[0].object, json({{"payload", "http://a/1"}}));
    EXPECT_TRUE(kit.deliverTappedPush(R"({"payload":"http://a/2"})"));
    ASSERT_EQ(noticesNamed("backGeTuiPushLoadNewWeb").size(), 1u);
    EXPECT_TRUE(delegate->isAppBackground());
    EXPECT_TRUE(kit.deliverSilentPush("x"));
    EXPECT_EQ(notices.size(), 3u);

    // Becoming active clears both badges.
    ui::Application::shared().setApplicationIconBadgeNumber(5);
    kit.setBadge(5);
    ui::becomeActive();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(kit.badge(), 0);
}

TEST_F(AppTest, ChatAuthorisationAnswersBecomeWechatAuthCode) {
    listen({"WechatAuthCode"});
    seenGuide();
    launch();
    ASSERT_TRUE(wechat::WXApi::isRegistered());
    wechat::WechatSimulator::setLinkOpener([](const std::string& link, wechat::WechatSimulator::Route route) {
        return route == wechat::WechatSimulator::Route::Url ? ui::handleOpenURL(link) : ui::handleUserActivity(link);
    });
    struct Row {
        const char* name;
        wechat::WechatSimulator::Answer answer;
        wechat::WechatSimulator::Route route;
        json expected;
    };
    const std::vector<Row> rows = {
        {"code by link", wechat::WechatSimulator::Answer::Code, wechat::WechatSimulator::Route::Url,
         {{"code", "c-1"}, {"state", "123"}}},
        {"code by universal link", wechat::WechatSimulator::Answer::Code,
         wechat::WechatSimulator::Route::UniversalLink, {{"code", "c-1"}, {"state", "123"}}},
        {"refused", wechat::WechatSimulator::Answer::Refusal, wechat::WechatSimulator::Route::Url,
         {{"code", ""}, {"state", "123"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        notices.clear();
        ASSERT_TRUE(wechat::WXApi::sendReq({"snsapi_userinfo", "123"}));
        ASSERT_TRUE(wechat::WechatSimulator::answer(row.answer, "c-1", row.route));
        foundation::MainLoop::shared().runPending();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].object, row.expected);
    }
    // A link for no pending request is refused and posts nothing.
    notices.clear();
    EXPECT_FALSE(ui::handleOpenURL(wechat::WechatSimulator::linkFor(wechat::WechatSimulator::Answer::Code, "123", "c-2",
                                                                    wechat::WechatSimulator::Route::Url)));
    EXPECT_TRUE(notices.empty());
    wechat::WechatSimulator::setLinkOpener({});
    wechat::WXApi::reset();
}

TEST_F(AppTest, TheLaunchPushWaitsForTheHomeContainer) {
    listen({"backGeTuiPushLoadNewWeb"});
    seenGuide();
    launch({json{{"payload", "http://a/launch"}}});
    advance(2);
    EXPECT_TRUE(notices.empty());
    // A sign-in later makes the home container; the payload reaches it then, once.
    LoginModel::sharedInstance().setLogin_token(std::string("tok"));
    LoginModel::sharedInstance().setIsLogin(true);
    advance(0.25);
    EXPECT_EQ(rootName(), "STHomeViewController");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].object, json({{"payload", "http://a/launch"}}));
    advance(10);
    EXPECT_EQ(notices.size(), 1u);

    // Without a payload the launch notice goes out at 2 s with no object.
    notices.clear();
    ui::Application::shared().reset();
    launch();
    advance(2);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].object.has_value());
}

TEST_F(AppTest, OrientationLoginBarAndLoginWithoutToken) {
    seenGuide();
    launch();
    auto& app = ui::Application::shared();
    EXPECT_EQ(app.supportedInterfaceOrientations(delegate->window().get()), unsigned(ui::OrientationMaskPortrait));
    portal::landscapeHost()->setLandscapeScreen(true);
    EXPECT_EQ(app.supportedInterfaceOrientations(delegate->window().get()), unsigned(ui::OrientationMaskLandscapeRight));
    EXPECT_EQ(session::appShell(), delegate.get());

    auto nav = delegate->loginViewController();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->navigationBar()->isTranslucent());
    EXPECT_EQ(nav->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::rgb255(61, 209, 135));
    nav->popViewController(false);
    EXPECT_TRUE(nav->isNavigationBarHidden());

    // A login whose result carried no token leaves the login navigation in place.
    LoginModel::sharedInstance().setIsLogin(true);
    advance(1);
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
}

}  // namespace

namespace {

TEST(ClientOptionsTest, Arguments) {
    struct Row {
        std::vector<std::string> args;
        bool ok;
        std::string screensDir;
        double quitAfter;
    };
    const std::vector<Row> rows = {
        {{}, true, "", 0},
        {{"--screens-dir", "/tmp/s", "--quit-after", "2.5"}, true, "/tmp/s", 2.5},
        {{"--screens-dir"}, false, "", 0},
        {{"--exit-on-load"}, false, "", 0},
        {{"--quit-after", "soon"}, false, "", 0},
        {{"--quit-after", "-1"}, false, "", 0},
        {{"--colour"}, false, "", 0},
    };
    for (const auto& row : rows) {
        std::vector<char*> argv{const_cast<char*>("kelvo")};
        for (const auto& a : row.args) argv.push_back(const_cast<char*>(a.c_str()));
        app::ClientOptions options;
        std::string error;
        SCOPED_TRACE(row.args.empty() ? "none" : row.args[0]);
        EXPECT_EQ(app::parseClientOptions(int(argv.size()), argv.data(), options, error), row.ok);
        if (row.ok) {
            EXPECT_EQ(options.screensDir, row.screensDir);
            EXPECT_EQ(options.quitAfter, row.quitAfter);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST_F(AppTest, TheRecorderWritesOnePngPerScreen) {
    const std::string dir = testsupport::makeTempDir("screens");
    launch();
    // No launch-ad window, whichever test loaded the ad manager before.
    launchad::LaunchAd::shared().reset();
    app::ScreenRecorder recorder(dir);
    recorder.check();
    recorder.check();
    EXPECT_EQ(recorder.written(), 1);
    EXPECT_EQ(app::ScreenRecorder::currentScreen(), "LoginViewController2+GuideWithTip");
    delegate->window()->subviews().back()->removeFromSuperview();
    recorder.check();
    EXPECT_EQ(recorder.written(), 2);
    auto png = graphics::Image::fromFile(dir + "/02-LoginViewController2.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelWidth(), 750);

    // A second run into the same folder goes on after the first run's pictures.
    app::ScreenRecorder again(dir);
    again.check();
    EXPECT_EQ(again.written(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/03-LoginViewController2.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/02-LoginViewController2.png"));

    // A screen presented over the login screen and a toast are named for what they are.
    auto chooser = std::make_shared<ChooseSchoolViewController>();
    delegate->window()->rootViewController()->presentViewController(login::greenNavigationController(chooser), false);
    // (its list loading under the loading overlay)
    EXPECT_EQ(app::ScreenRecorder::currentScreen(), "ChooseSchoolViewController+Loading");
    chooser->navigationController()->dismissViewController(false);
    OMToast::toast(std::string("已复制"));
    const std::string withToast = app::ScreenRecorder::currentScreen();
    EXPECT_EQ(withToast.rfind("LoginViewController2+", 0), 0u) << withToast;
    EXPECT_EQ(withToast.substr(withToast.size() - 6), "+Toast") << withToast;
}

}  // namespace

namespace {

// A screen opened on its own (`--screen NAME`) comes as the application shows it.
class SingleScreenTest : public AppTest {
protected:
    std::shared_ptr<ui::ViewController> open(const std::string& name) {
        single = std::make_shared<app::SingleScreenDelegate>(name);
        ui::Application::shared().setDelegate(single);
        exitCode.reset();
        ui::Application::shared().setExitHook([this](int code) { exitCode = code; });
        ui::finishLaunching({});
        advance(1);
        auto root = single->window()->rootViewController();
        return root ? root->presentedViewController() : nullptr;
    }
    void TearDown() override {
        single.reset();
        AppTest::TearDown();
    }
    std::shared_ptr<app::SingleScreenDelegate> single;
    std::optional<int> exitCode;
};

TEST_F(SingleScreenTest, ThePortalsPagesOpenFromTheirTileWithThePlatformsAddresses) {
    auto mini = std::dynamic_pointer_cast<portal::OLMiniProgramStyleViewController>(
        open("OLMiniProgramStyleViewController"));
    ASSERT_TRUE(mini) << "presented over a screen it goes back to";
    EXPECT_EQ(mini->urlStr(), server->baseUrl() + "/portal/mini.html");
    EXPECT_EQ(mini->titleStr(), std::string("图书馆"));
    EXPECT_FALSE(exitCode);
    mini->dismissViewController(false);
    advance(1);
    EXPECT_FALSE(single->window()->rootViewController()->presentedViewController());
    // Left, the page has no screen of its own to go back to: the run ends.
    EXPECT_EQ(exitCode, 0);
}

// The landscape page's picture is taken as the window shows it: turned, with the page's
// content in it once the page has loaded.
TEST_F(SingleScreenTest, TheLandscapePagesPictureIsTurnedAndHoldsThePage) {
    const std::string dir = testsupport::makeTempDir("landscape-screens");
    app::ScreenRecorder recorder(dir);
    open("OMOutLinkLandscapeViewController");
    // The window turns as the desktop host turns it for a landscape-only screen.
    const auto& screen = ui::mainScreenProfile();
    single->window()->transitionToSize({screen.height, screen.width});
    auto pictures = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // A picture of the page after it loaded: a second one of the same screen.
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil(
        [&] {
            advance(0.05);
            return pictures().size() >= 2;
        },
        60));
    auto png = graphics::Image::fromFile(pictures().back());
    ASSERT_TRUE(png);
    EXPECT_GT(png->pixelWidth(), png->pixelHeight()) << pictures().back();
    int lit = 0;
    for (int i = 1; i < 10; ++i) {
        auto c = png->pixelAt(png->pixelWidth() * i / 10, png->pixelHeight() / 2);
        if (c.red + c.green + c.blue > 0.3) ++lit;
    }
    EXPECT_GT(lit, 0) << "the page's content is in the picture";
}

// The consent views opened on their own lie over a bare screen; once one has gone, the
// run ends instead of leaving that blank screen.
TEST_F(SingleScreenTest, TheConsentViewsOnTheirOwnEndTheRunWhenTheyGo) {
    for (const std::string name : {"JurisdictionNoticeAlertView", "UMSXMPrivacyView"}) {
        SCOPED_TRACE(name);
        open(name);
        std::shared_ptr<ui::View> overlay;
        std::vector<std::shared_ptr<ui::View>> stack{single->window()};
        while (!stack.empty() && !overlay) {
            auto v = stack.back();
            stack.pop_back();
            if (v->className() == name) overlay = v;
            for (const auto& sub : v->subviews()) stack.push_back(sub);
        }
        ASSERT_TRUE(overlay);
        advance(1);
        EXPECT_FALSE(exitCode);
        overlay->removeFromSuperview();
        advance(1);
        EXPECT_EQ(exitCode, 0);
        single.reset();
        ui::Application::shared().reset();
    }
}

// The guide opened on its own lies over the login screen, which is the application's next
// screen and not the guide's own: its skip button leaves the guide, and that ends the run.
TEST_F(SingleScreenTest, TheGuideOnItsOwnEndsTheRunWhenSkipped) {
    foundation::UserDefaults::standard().setBool(UserGuideAuthorizationTipView::kAcceptedKey, true);
    open("UserGuideViewController");
    std::shared_ptr<ui::Button> skip;
    std::vector<std::shared_ptr<ui::View>> stack{single->window()};
    while (!stack.empty() && !skip) {
        auto v = stack.back();
        stack.pop_back();
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->titleForState(ui::ControlStateNormal) == "跳过")
            skip = b;
        for (const auto& sub : v->subviews()) stack.push_back(sub);
    }
    ASSERT_TRUE(skip);
    advance(1);
    EXPECT_FALSE(exitCode);
    skip->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] {
        advance(0.1);
        return exitCode.has_value();
    }, 60));
    EXPECT_EQ(exitCode, 0);
}

// The account screens come pushed on the login navigation, as the login screen and the
// activation screen push them, so their back button leaves them, and leaving ends the run.
TEST_F(SingleScreenTest, TheAccountScreensCanBeLeftAndLeavingEndsTheRun) {
    for (const std::string name : {"STActivateViewController", "STSetingAccountViewController"}) {
        SCOPED_TRACE(name);
        open(name);
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(single->window()->rootViewController());
        ASSERT_TRUE(nav);
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_EQ(nav->topViewController()->className(), name);
        EXPECT_FALSE(nav->isNavigationBarHidden());
        EXPECT_FALSE(exitCode);
        nav->popViewController(false);
        advance(1);
        EXPECT_EQ(exitCode, 0);
        single.reset();
        ui::Application::shared().reset();
    }
}

TEST_F(SingleScreenTest, TheLandscapePageTurnsTheApplication) {
    auto page = std::dynamic_pointer_cast<portal::OMOutLinkLandscapeViewController>(
        open("OMOutLinkLandscapeViewController"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->urlStr(), server->baseUrl() + "/portal/landscape.html");
    EXPECT_TRUE(single->isLandscape());
    EXPECT_EQ(single->supportedInterfaceOrientationsForWindow(nullptr), ui::OrientationMaskLandscapeRight);
}

TEST_F(SingleScreenTest, TheChooserAndTheAgreementPageComeInTheirCallersNavigation) {
    auto chooser = std::dynamic_pointer_cast<ui::NavigationController>(open("ChooseSchoolViewController"));
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(dynamic_cast<ChooseSchoolViewController*>(chooser->topViewController().get()));
    EXPECT_FALSE(chooser->isNavigationBarHidden());
    EXPECT_EQ(chooser->navigationBar()->standardAppearance()->backgroundColor, graphics::Color::rgb255(61, 209, 135));
    single.reset();
    ui::Application::shared().reset();

    auto agreement = std::dynamic_pointer_cast<ui::NavigationController>(open("OMOutLinkViewController"));
    ASSERT_TRUE(agreement);
    auto* page = dynamic_cast<portal::OMOutLinkViewController*>(agreement->topViewController().get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleStr(), std::string("用户协议"));
}

TEST_F(SingleScreenTest, TheGuideLiesOverTheWindowAndEveryNameIsListed) {
    open("UserGuideViewController");
    auto window = single->window();
    ASSERT_FALSE(window->subviews().empty());
    // Laid over the window, above the login navigation, as at a first start: no bar above it.
    auto* root = window->rootViewController()->view().get();
    EXPECT_NE(window->subviews().back().get(), root);
    EXPECT_EQ(window->subviews().back()->frame(), window->bounds());

    const std::string usage = app::usageText("kelvo");
    for (const auto& name : app::screenNames()) EXPECT_NE(usage.find("  " + name + "\n"), std::string::npos) << name;
    // Every argument is said what it does, on a line of its own.
    for (const char* option : {"--width", "--scale", "--screens-dir", "--quit-after", "--no-window", "--screen"})
        EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    std::vector<std::string> args = {"kelvo", "--help"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    app::ClientOptions options;
    std::string error;
    EXPECT_TRUE(app::parseClientOptions(int(argv.size()), argv.data(), options, error));
    EXPECT_TRUE(options.help);
}

}  // namespace

namespace {

// A text as a person sees it: where its ink lies in the window, and in which order it is
// painted among the opaque grounds that may cover it.
struct ShownText {
    std::string text;
    graphics::Rect rect;
    std::size_t order = 0;
};
struct OpaqueGround {
    graphics::Rect rect;
    std::size_t order = 0;
};
// Every text of the windows, the grounds that may cover them, and the texts that do not
// show whole, each as "text": what happened to it.
struct ShownScreen {
    std::vector<ShownText> texts;
    std::vector<OpaqueGround> grounds;
    std::vector<std::string> notWhole;
};

graphics::Rect intersection(const graphics::Rect& a, const graphics::Rect& b) {
    const double l = std::max(a.x(), b.x()), t = std::max(a.y(), b.y());
    const double r = std::min(a.x() + a.width(), b.x() + b.width()), d = std::min(a.y() + a.height(), b.y() + b.height());
    if (r <= l || d <= t) return {};
    return {l, t, r - l, d - t};
}

bool contains(const graphics::Rect& outer, const graphics::Rect& inner, double slack = 0.01) {
    return inner.x() >= outer.x() - slack && inner.y() >= outer.y() - slack &&
           inner.x() + inner.width() <= outer.x() + outer.width() + slack &&
           inner.y() + inner.height() <= outer.y() + outer.height() + slack;
}

// The size a label's whole text takes: one line as long as it runs, or every line it
// wraps into at the label's width.
ui::Size neededTextSize(const ui::Label& label) {
    auto style = label.textStyle();
    if (style.numberOfLines == 1) return ui::measureText(label.effectiveText(), style, 0);
    style.numberOfLines = 0;
    return ui::measureText(label.effectiveText(), style, label.bounds().width());
}

// Where a text of that size lies in the label: centred in the height, placed by the
// alignment.
graphics::Rect placedText(const ui::Label& label, ui::Size size) {
    const auto b = label.bounds();
    double x = 0;
    if (label.textAlignment() == ui::TextAlignment::Center) x = (b.width() - size.width) / 2;
    if (label.textAlignment() == ui::TextAlignment::Right) x = b.width() - size.width;
    return {x, (b.height() - size.height) / 2, size.width, size.height};
}

// Where a label's text shows, by the text's measured extents within the label's frame.
graphics::Rect drawnTextRect(const ui::Label& label) {
    const auto b = label.bounds();
    const auto size = ui::measureText(label.effectiveText(), label.textStyle(), b.width());
    if (size.width <= 0 || size.height <= 0) return {};
    return intersection(placedText(label, size), {0, 0, b.width(), b.height()});
}

std::string describe(const std::string& what, const ui::Size& shown, const ui::Size& needed) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: %.1fx%.1f of %.1fx%.1f", what.c_str(), shown.width, shown.height,
                  needed.width, needed.height);
    return text;
}

graphics::Rect ground(const ui::View& v) { return v.convertRectToView(v.bounds(), nullptr); }

// How far a text's glyphs run past a view's edges, as "outside its card by l/t/r/b".
std::string beyond(const std::string& what, const graphics::Rect& view, const graphics::Rect& ink) {
    char text[160];
    std::snprintf(text, sizeof text, "outside %s, by %.1f left, %.1f above, %.1f right, %.1f below", what.c_str(),
                  std::max(0.0, view.x() - ink.x()), std::max(0.0, view.y() - ink.y()),
                  std::max(0.0, ink.x() + ink.width() - view.x() - view.width()),
                  std::max(0.0, ink.y() + ink.height() - view.y() - view.height()));
    return text;
}

// Where the ink of a text laid out at `size` lies within that box (glyphs reach above and
// below their line box, or keep well inside it), found in its own drawing.
graphics::Rect inkWithin(const ui::AttributedString& text, const ui::TextStyle& style, ui::Size size) {
    static std::map<std::string, graphics::Rect> known;
    char key[96];
    std::snprintf(key, sizeof key, "|%g|%d|%d|%g|%g", style.font.pointSize, int(style.font.bold), style.numberOfLines,
                  size.width, size.height);
    const std::string id = text.string() + key;
    if (auto it = known.find(id); it != known.end()) return it->second;
    constexpr double kMargin = 16, kScale = 2;
    const ui::Rect box{kMargin, kMargin, size.width, size.height};
    auto picture = graphics::Image::create({size.width + 2 * kMargin, size.height + 2 * kMargin}, kScale, false,
                                           [&](graphics::Canvas& c) { ui::drawText(c, text, style, box, false); });
    int left = picture->pixelWidth(), top = picture->pixelHeight(), right = -1, bottom = -1;
    for (int y = 0; y < picture->pixelHeight(); ++y) {
        for (int x = 0; x < picture->pixelWidth(); ++x) {
            if (picture->pixelAt(x, y).alpha < 0.25) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    graphics::Rect ink;
    if (right >= 0) {
        ink = {left / kScale - kMargin, top / kScale - kMargin, (right + 1 - left) / kScale, (bottom + 1 - top) / kScale};
    }
    known[id] = ink;
    return ink;
}

// Walks the views in painting order, keeping the texts and the opaque grounds shown, each
// clipped by the views around it that clip. A text is not whole when its label is smaller
// than the text (fewer lines than it takes, a line narrower than it runs, or a height that
// clips its glyphs) or when a view that clips, or the window's edge, cuts into its glyphs.
// Whatever lies in a view that scrolls shows on a scroll, so nothing outside it cuts it.
// A text also stays on what it is laid on: its glyphs lie within its superview and within
// the nearest view under it that paints a ground of its own (its card), or they show over
// whatever lies beyond.
void collectShown(const ui::View& v, graphics::Rect clip, graphics::Rect edge, graphics::Rect card, std::size_t& order,
                  ShownScreen& shown) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    const graphics::Rect inWindow = v.convertRectToView(v.bounds(), nullptr);
    const std::size_t mine = ++order;
    const auto& bg = v.backgroundColor();
    if (bg && bg->alpha >= 0.99 && v.alpha() >= 0.99) {
        auto r = intersection(inWindow, clip);
        if (r.width() > 0) shown.grounds.push_back({r, mine});
    }
    if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty()) {
        auto drawn = drawnTextRect(*label);
        if (drawn.width() > 0) {
            auto r = intersection(v.convertRectToView(drawn, nullptr), clip);
            if (r.width() > 0) shown.texts.push_back({label->text(), r, mine});
        }
        auto style = label->textStyle();
        if (style.numberOfLines != 1) style.numberOfLines = 0;
        const auto needed = neededTextSize(*label);
        const auto size = label->bounds().size;
        const auto box = placedText(*label, needed);
        auto ink = inkWithin(label->effectiveText(), style, needed);
        ink = {box.x() + ink.x(), box.y() + ink.y(), ink.width(), ink.height()};
        // A label draws its text clipped to its bounds, one point more above and below.
        const graphics::Rect drawable{0, -1, size.width, size.height + 2};
        const auto inkInWindow = v.convertRectToView(ink, nullptr);
        const bool linesLost = label->numberOfLines() > 1 &&
                               ui::lineCount(label->effectiveText(), style, size.width) > label->numberOfLines();
        if (linesLost || size.width < needed.width - 0.5 || !contains(drawable, ink, 0.25)) {
            shown.notWhole.push_back("\"" + label->text() + "\" " + describe("squeezed", size, needed));
        } else if (!contains(edge, inkInWindow, 0.25)) {
            const auto seen = intersection(inkInWindow, edge);
            shown.notWhole.push_back("\"" + label->text() + "\" " + describe("cut, its glyphs", seen.size, ink.size));
        } else if (const auto* parent = v.superview();
                   parent && !dynamic_cast<const ui::ScrollView*>(parent) && !contains(ground(*parent), inkInWindow, 0.5)) {
            shown.notWhole.push_back("\"" + label->text() + "\" " + beyond("its superview", ground(*parent), inkInWindow));
        } else if (!contains(card, inkInWindow, 0.5)) {
            shown.notWhole.push_back("\"" + label->text() + "\" " + beyond("its card", card, inkInWindow));
        }
    }
    const bool paints = (bg && bg->alpha > 0.01) || v.layer().gradient();
    if (paints && !dynamic_cast<const ui::Window*>(&v)) card = inWindow;
    if (dynamic_cast<const ui::ScrollView*>(&v)) {
        edge = {-1e6, -1e6, 2e6, 2e6};
        card = edge;
    } else if (v.clipsToBounds()) {
        edge = intersection(edge, inWindow);
    }
    if (v.clipsToBounds()) clip = intersection(clip, inWindow);
    for (const auto& sub : v.subviews()) collectShown(*sub, clip, edge, card, order, shown);
}

ShownScreen shownScreen() {
    ShownScreen shown;
    std::size_t order = 0;
    for (const auto& w : ui::Application::shared().windows()) {
        if (w->isHidden()) continue;
        collectShown(*w, w->bounds(), w->bounds(), w->bounds(), order, shown);
    }
    return shown;
}

// The pairs of texts whose ink meets where no opaque ground painted after the lower one
// covers it, as "text" / "text" at a rectangle.
std::vector<std::string> overlappingTexts(const ShownScreen& shown) {
    const auto& texts = shown.texts;
    const auto& grounds = shown.grounds;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const auto& below = texts[i];
            const auto& above = texts[j];
            auto met = intersection(below.rect, above.rect);
            if (met.width() <= 0 || met.height() <= 0) continue;
            const bool covered = std::any_of(grounds.begin(), grounds.end(), [&](const OpaqueGround& g) {
                return g.order > below.order && contains(g.rect, met);
            });
            if (covered) continue;
            char where[96];
            std::snprintf(where, sizeof where, " at %.1f,%.1f %.1fx%.1f", met.x(), met.y(), met.width(), met.height());
            out.push_back("\"" + below.text + "\" / \"" + above.text + "\"" + where);
        }
    }
    return out;
}

}  // namespace

// Every text of every screen the client opens shows whole, at every size the client opens
// with, with the fonts of this desktop, with a long and a two-line school name: none is
// squeezed or cut, and no two overlap.
TEST_F(SingleScreenTest, EveryTextOfEveryScreenShowsWholeAndApartAtAnySizeTheClientOpensWith) {
    const auto schools = schoolsThatTestTheRoom();
    // Before the privacy consent its sheet covers the foot of the login screens; after it,
    // the whole screen shows.
    for (bool consented : {false, true})
    for (const auto& school : schools)
    for (double width : {320.0, 375.0, 390.0, 414.0}) {
        for (const auto& name : app::screenNames()) {
            SCOPED_TRACE(name + " at " + std::to_string(int(width)) + " with " + school.fullName +
                         (consented ? ", consent given" : ""));
            foundation::UserDefaults::standard().setBool("JurisdictionNotice", consented);
            LoginModel::sharedInstance().setSchool(school.fullName);
            ui::mainScreenProfile() = ui::ScreenProfile::forWidth(width);
            open(name);
            // The login screen's title shows the name the server gives for the school chosen.
            auto* nav = dynamic_cast<ui::NavigationController*>(single->window()->rootViewController().get());
            if (auto* login = nav ? dynamic_cast<LoginViewController2*>(nav->topViewController().get()) : nullptr) {
                login->didChooseSchool(school.fullName, school.siteCode, std::string("0"), std::string(),
                                       std::string(), school.siteId);
                settle();
                ASSERT_TRUE(foundation::MainLoop::shared().runUntil(
                    [&] { return login->titleLabel()->text() == school.fullName; }, 30));
            }
            settle();
            advance(1);
            auto window = single->window();
            ASSERT_TRUE(window);
            window->layoutIfNeeded();
            const auto shown = shownScreen();
            for (const auto& overlap : overlappingTexts(shown)) ADD_FAILURE() << "texts overlap: " << overlap;
            for (const auto& text : shown.notWhole) ADD_FAILURE() << "text not whole: " << text;
            single.reset();
            ui::Application::shared().reset();
            advance(1);
        }
    }
    ui::mainScreenProfile() = ui::ScreenProfile::width375();
}
