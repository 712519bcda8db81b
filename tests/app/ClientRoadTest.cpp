// The whole road a new user walks, in the desktop window with pointer and keys coming
// from the X server: first launch, launch ad, consent tip, guide, consent sheet, school
// chooser, password login, the portal in its live web view, a bridge call from a button
// of the page, log-out, a second sign-in, and a relaunch over the same container and
// secure store that goes straight back to the portal with the stored token.
#include <gtest/gtest.h>

#include <set>

#include "login/ChooseSchoolViewController.h"
#include "login/LoginViewController2.h"
#include "network/BaseRequestManager.h"
#include "login/JurisdictionNoticeView.h"
#include "onboarding/UserGuideAuthorizationTipView.h"
#include "onboarding/UserGuideViewController.h"
#include "platform/host/HostWindow.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Screen.h"
#include "portal/STHomeViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebTestSupport.h"

using nlohmann::json;

namespace {

class ClientRoadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        net::Reachability::shared().setOverride(net::Reachability::Status::Reachable);
    }
    void TearDown() override {
        if (auto home = homeScreen()) {
            bool cleared = false;
            home->webView()->deleteCookies({"lm", "tlm", "jqlgin"}, [&] { cleared = true; });
            webtest::waitFor([&] { return cleared; });
        }
        host.reset();
        net::Reachability::shared().setOverride(std::nullopt);
        wechat::WXApi::reset();
        AppTest::TearDown();
    }

    // The program starts: the launch-ad manager, the desktop window, then the launch.
    void startClient() {
        KELVOSplashAdManager::load();
        host = std::make_unique<host::HostWindow>(host::HostOptions{ui::mainScreenProfile(), 1, false});
        host->show();
        launch();
        ASSERT_TRUE(webtest::waitFor([&] { return host->frameCount() > 0; }));
    }
    // What a process ends with: the windows, the delegate and every in-memory state. The
    // container (user defaults) and the secure store stay on disk.
    void endProcess() {
        if (auto home = homeScreen()) home->webView()->stopLoading();
        observations.clear();
        delegate.reset();
        host.reset();
        ui::Application::shared().reset();
        launchad::LaunchAd::shared().reset();
        push::PushKit::shared().reset();
        wechat::WXApi::reset();
        forgetSessionInMemory();
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
    }

    std::shared_ptr<portal::STHomeViewController> homeScreen() const {
        return delegate ? std::dynamic_pointer_cast<portal::STHomeViewController>(delegate->homeViewController()) : nullptr;
    }
    std::shared_ptr<LoginViewController2> loginScreen() const {
        return std::dynamic_pointer_cast<LoginViewController2>(delegate->loginVC());
    }

    // Lets layout and drawing catch up with what changed. Bounded by time: a screen that
    // animates on the manual clock asks for frames without end.
    void frame() { hosttest::waitFor([] { return false; }, 0.06); }
    // Waits until every request sent so far has been answered and handled (see frame()).
    static void answered() {
        ASSERT_TRUE(hosttest::waitFor([] { return BaseRequestManager::sharedInstance()->connectItems().empty(); }));
    }
    // A finger on the middle of a view (in its window, whatever the window's level).
    void tap(const ui::View& v) {
        frame();
        ui::Point p = hosttest::centreOnScreen(v);
        hosttest::tap(*host, p.x, p.y);
        frame();
    }
    // A finger moved across the screen in small steps, then lifted.
    void swipe(ui::Point from, ui::Point to) {
        frame();
        hosttest::press(*host, from.x, from.y);
        for (int step = 1; step <= 8; ++step) {
            double t = step / 8.0;
            hosttest::moveTo(*host, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        }
        hosttest::release(*host, to.x, to.y);
        frame();
    }
    // Typing into a field: a tap makes it first responder, then the keyboard's keys (text
    // that no key gives comes as an input method sends it).
    void type(const std::shared_ptr<ui::TextField>& field, const std::string& text, bool keys = true) {
        tap(*field);
        ASSERT_TRUE(hosttest::waitFor([&] { return field->isFirstResponder(); }));
        if (keys) {
            hosttest::typeText(*host, text);
        } else {
            hosttest::typeUnicode(*host, text);
        }
        ASSERT_TRUE(hosttest::waitFor([&] { return field->text() == text; })) << field->text();
    }
    // A press on a button of the portal page where the window shows it.
    void clickPortalButton(const std::string& id) {
        auto web = homeScreen()->webView();
        auto rect = webtest::evaluate(*web, "JSON.stringify(document.getElementById(" + json(id).dump() +
                                                ").getBoundingClientRect())");
        ASSERT_TRUE(rect && rect->is_string());
        json r = json::parse(rect->get<std::string>());
        ui::Rect inWindow = web->convertRectToView(web->bounds(), nullptr);
        frame();
        hosttest::tap(*host, inWindow.x() + r["x"].get<double>() + r["width"].get<double>() / 2,
                      inWindow.y() + r["y"].get<double>() + r["height"].get<double>() / 2);
        frame();
    }
    // The app-info answer the page shows after its #appInfo button (none before).
    std::optional<json> shownAppInfo() {
        auto text = webtest::evaluate(*homeScreen()->webView(), "document.getElementById('answer').textContent");
        if (!text || !text->is_string() || text->get<std::string>().empty()) return std::nullopt;
        return json::parse(text->get<std::string>(), nullptr, false);
    }
    // The portal shown and loaded; the request that loaded it.
    platformserver::ReceivedRequest portalShown() {
        EXPECT_EQ(rootName(), "STHomeViewController");
        auto home = homeScreen();
        if (!home) return {};
        EXPECT_TRUE(webtest::waitForLoad(*home->webView(), server->baseUrl() + "/portal/index.html?site=bjsz"));
        platformserver::ReceivedRequest last;
        for (auto& r : server->requests()) {
            if (r.path == "/portal/index.html") last = r;
        }
        return last;
    }
    static std::set<std::string> cookieNames(const platformserver::ReceivedRequest& r) {
        std::set<std::string> names;
        std::string header = r.header("Cookie").value_or("");
        for (std::size_t at = 0; at < header.size();) {
            std::size_t end = header.find("; ", at);
            if (end == std::string::npos) end = header.size();
            names.insert(header.substr(at, header.find('=', at) - at));
            at = end + 2;
        }
        return names;
    }
    // School already chosen: account, password, the agreement box, the login button.
    void signIn() {
        auto login = loginScreen();
        type(login->accountField(), "bjsz2023001");
        type(login->passWordField(), "Kelvo#2023");
        if (!login->userInstructionsBtn()->isSelected()) tap(*login->userInstructionsBtn());
        ASSERT_TRUE(login->userInstructionsBtn()->isSelected());
        tap(*login->loginBtn());
        answered();
        ASSERT_TRUE(LoginModel::sharedInstance().isLogin());
        advance(0.25);
        frame();
    }

    std::unique_ptr<host::HostWindow> host;
};

TEST_F(ClientRoadTest, FirstLaunchToThePortalLogOutAndRelaunchStraightBack) {
    startClient();
    auto& defaults = foundation::UserDefaults::standard();
    auto& store = LoginModel::sharedInstance();

    // The launch ad came in time and is skipped.
    answered();
    auto& ad = launchad::LaunchAd::shared();
    ASSERT_TRUE(ad.skipButton());
    tap(*ad.skipButton());
    advance(1);
    ASSERT_FALSE(ad.window());

    // The consent tip lies over the guide and is agreed to.
    auto window = delegate->window();
    ASSERT_EQ(window->subviews().size(), 2u);
    auto guideView = window->subviews()[1];
    auto tip = std::dynamic_pointer_cast<UserGuideAuthorizationTipView>(guideView->subviews().back());
    ASSERT_TRUE(tip);
    tap(*tip->agreeButton());
    EXPECT_FALSE(tip->superview());
    EXPECT_TRUE(defaults.boolForKey("UserGuideAuthorizationTip"));

    // The guide: two swipes to its last page, then its start button.
    auto guideScroll = std::dynamic_pointer_cast<ui::ScrollView>(guideView->subviews()[0]);
    ASSERT_TRUE(guideScroll);
    for (int page = 1; page <= 2; ++page) {
        swipe({320, 400}, {40, 400});
        advance(1);
        EXPECT_EQ(guideScroll->contentOffset().x, page * 375.0);
    }
    ui::Button* start = nullptr;
    for (auto& v : guideScroll->subviews()) {
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) start = b;
    }
    ASSERT_TRUE(start);
    tap(*start);
    advance(UserGuideViewController::kFadeDuration);
    EXPECT_FALSE(guideView->superview());
    EXPECT_TRUE(defaults.boolForKey("launched"));

    // The login screen's consent sheet, agreed to.
    ASSERT_EQ(rootName(), "nav:LoginViewController2");
    auto login = loginScreen();
    std::shared_ptr<JurisdictionNoticeView> sheet;
    for (auto& v : login->view()->subviews()) {
        if (auto s = std::dynamic_pointer_cast<JurisdictionNoticeView>(v)) sheet = s;
    }
    ASSERT_TRUE(sheet);
    tap(*sheet->checkButton());
    advance(1);
    EXPECT_TRUE(defaults.boolForKey("JurisdictionNotice"));

    // The school chooser, its list from the server, the row of the school.
    tap(*login->chooseSchoolLabel());
    advance(1);
    auto nav = delegate->loginViewController();
    auto chooserNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(chooserNav);
    auto chooser = std::dynamic_pointer_cast<ChooseSchoolViewController>(chooserNav->topViewController());
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(webtest::waitFor([&] { return !chooser->sortedModelArr().empty(); }));
    advance(1);
    // The list is long: the school is searched by name.
    type(chooser->searchBar()->searchField(), "第四中学", false);
    std::optional<ui::IndexPath> row;
    ASSERT_TRUE(webtest::waitFor([&] {
        const auto& groups = chooser->resultData();
        for (std::size_t s = 0; s < groups.size(); ++s) {
            for (std::size_t r = 0; r < groups[s].size(); ++r) {
                if (groups[s][r]->aName == json("北京市第四中学")) row = ui::IndexPath{long(s), long(r)};
            }
        }
        return row.has_value();
    }));
    auto table = chooser->tableView();
    chooser->view()->layoutIfNeeded();
    ui::Rect rowRect = table->convertRectToView(table->rectForRowAtIndexPath(*row), nullptr);
    ASSERT_LT(rowRect.maxY(), 667) << "the row is on the screen";
    frame();
    hosttest::tap(*host, rowRect.center().x, rowRect.center().y);
    frame();
    advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_EQ(login->chooseSchoolLabel()->text(), "北京市第四中学");

    // Password login; the portal loads with the session cookies.
    signIn();
    auto firstPortal = portalShown();
    EXPECT_EQ(cookieNames(firstPortal), (std::set<std::string>{"lm", "tlm", "jqlgin"}));
    EXPECT_EQ(received("login4H5").size(), 1u);
    EXPECT_EQ(queryOf(received("login4H5")[0])["user_code"], "bjsz2023001");

    // A button of the page calls a handler through the bridge; the answer reaches the page.
    clickPortalButton("appInfo");
    ASSERT_TRUE(webtest::waitFor([&] { return shownAppInfo().has_value(); }));
    json info = *shownAppInfo();
    const std::string clientCode = info.value("client_code", "");
    EXPECT_FALSE(clientCode.empty());
    ASSERT_TRUE(store.userModel());
    EXPECT_EQ(info["site_id"], json(store.userModel()->site_id.value_or("")));

    // The page's log-out button: back to the login screen, the session forgotten.
    clickPortalButton("logout");
    ASSERT_TRUE(webtest::waitFor([&] { return !store.isLogin(); }));
    EXPECT_EQ(rootName(), "nav:LoginViewController2");
    EXPECT_TRUE(session::savedSessionCookies().empty());
    EXPECT_TRUE(session::sharedSessionCookies().empty());
    EXPECT_TRUE(store.login_token()) << "the token stays for the next start";

    // Signed in again (the school is remembered), the client is closed on the portal.
    EXPECT_EQ(loginScreen()->chooseSchoolLabel()->text(), "北京市第四中学");
    signIn();
    portalShown();
    endProcess();
    server->clearRequests();

    // The relaunch: the placeholder, the token re-login, the portal; no guide, no login screen.
    startClient();
    EXPECT_EQ(rootName(), "ViewController");
    EXPECT_EQ(delegate->window()->subviews().size(), 1u);
    answered();
    ASSERT_EQ(received("login4H5").size(), 1u);
    auto q = queryOf(received("login4H5")[0]);
    EXPECT_EQ(q["login_token"], "tok-u1001-7f3a");
    EXPECT_EQ(q.count("user_code"), 0u);
    advance(0.25);
    frame();
    EXPECT_EQ(rootName(), "STHomeViewController");
    // The launch ad over it takes every press until it is skipped.
    ASSERT_TRUE(launchad::LaunchAd::shared().skipButton());
    tap(*launchad::LaunchAd::shared().skipButton());
    advance(1);
    auto relaunchedPortal = portalShown();
    EXPECT_EQ(cookieNames(relaunchedPortal), (std::set<std::string>{"lm", "tlm", "jqlgin"}));
    // The device keeps its identifier across starts.
    clickPortalButton("appInfo");
    ASSERT_TRUE(webtest::waitFor([&] { return shownAppInfo().has_value(); }));
    EXPECT_EQ(shownAppInfo()->value("client_code", ""), clientCode);
}

}  // namespace
