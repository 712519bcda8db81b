/*
 * Tests the three out-link page controllers against a local platform server: the plain out-link
 * page, the mini-program style page and the landscape page, along with the helpers that escape
 * addresses and write bridge values as text. The fixture does four things before each test: it
 * starts the server over a temporary static folder, installs a delegate that records every change
 * of the landscape flag, puts a session cookie in the shared cookie storage, and builds a window
 * with a home controller for the chosen screen profile. Tests present a page, call settle(), poll
 * with waitFor and evaluate, and read the server's request log to see what the page actually sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ui/UIColorExtension.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "portal/LandscapeHost.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/OMOutLinkViewController.h"
#include "portal/OutLinkSupport.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/platform-server/PlatformServer.h"

using namespace webtest;
using nlohmann::json;

namespace {

// The application delegate's part that the landscape page relies on.
struct TestAppDelegate : ui::ApplicationDelegate, portal::LandscapeHost {
    // The landscape state as last set. The application's allowed orientations are derived from it.
    bool landscape = false;
    // Every value passed to setLandscapeScreen, in call order, so tests can require exactly one
    // true followed by one false.
    std::vector<bool> calls;
    // Optional hook that runs after the call is recorded. Tests use it to capture app state at the
    // moment the flag changes.
    std::function<void(bool)> onSet;
    void setLandscapeScreen(bool value) override {
        landscape = value;
        calls.push_back(value);
        if (onSet) onSet(value);
    }
    bool isLandscape() const override { return landscape; }
    // The allowed orientations follow the flag through the portal helper, so a page that sets
    // landscape also unlocks landscape right.
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Window*) override {
        return portal::supportedOrientationsForLandscape(landscape);
    }
};

class OutLinkPagesTest : public ::testing::Test {
protected:
    // The toolkit is set up once for the whole suite, not once per test.
    static void SetUpTestSuite() { initToolkit(); }

    void SetUp() override {
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        // Creates the window and home controller before the delegate is installed. A test that
        // needs a different screen calls useProfile again.
        useProfile(ui::ScreenProfile::width375());
        delegate = std::make_shared<TestAppDelegate>();
        ui::Application::shared().setDelegate(delegate);
        // The pages build their user agent from this version. In the mini-program case, 16.1.2
        // appears in the agent as "OS 16_1_2".
        portal::outlink::setSystemVersion("16.1.2");
        pagesDir = testsupport::makeTempDir("pages");
        server.setStaticDir(pagesDir);
        // start() returns the port it bound to. Zero or less means the server did not start, and
        // ASSERT in SetUp stops the test.
        ASSERT_GT(server.start(), 0);
        // The shared cookie storage holds the session.
        net::CookieStorage::shared().setCookie(session);
    }

    void TearDown() override {
        // Takes the session cookie out of the shared storage so it does not reach other suites.
        net::CookieStorage::shared().deleteCookie(session);
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        // Some tests switch to the 390-wide profile, so the default is put back here.
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        server.stop();
    }

    // Replaces both the window and home. A test that calls this part-way through must present from
    // the new home.
    void useProfile(const ui::ScreenProfile& profile) {
        ui::mainScreenProfile() = profile;
        window = ui::Window::create();
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
    }

    // Lets presentations and dismissals finish, then lays the window out.
    void settle() {
        // Advancing the loop lets presentations and dismissals finish, and laying the window out
        // afterwards makes the frames that tests compare final.
        foundation::MainLoop::shared().advance(1);
        window->layoutIfNeeded();
    }

    // Converting to a nil view yields the view's bounds in window coordinates.
    ui::Rect frameInWindow(const std::shared_ptr<ui::View>& v) { return v->convertRectToView(v->bounds(), nullptr); }

    // Taps the window at the view's centre, so hit-testing decides which view receives it, just as
    // a real touch would.
    void tap(const std::shared_ptr<ui::View>& v) { window->tap(frameInWindow(v).center()); }

    // A static page of the platform server; its address. Like a portal page, it asks for
    // the bridge with the common convention's hand-shake (`setupWebViewJavascriptBridge`).
    std::string page(const std::string& name, const std::string& html) {
        // The prelude calls back at once if the bridge already exists. Otherwise it queues the
        // callback in WVJBCallbacks and loads a hidden iframe at the bridge-loaded address, which
        // makes the native side inject the bridge; the iframe is removed on the next tick. The
        // name is written to disk as given, unescaped.
        std::ofstream(std::filesystem::path(pagesDir) / name)
            << "<script>function setupWebViewJavascriptBridge(callback) {"
               "  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }"
               "  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }"
               "  window.WVJBCallbacks = [callback];"
               "  var f = document.createElement('iframe'); f.style.display = 'none';"
               "  f.src = 'https://__bridge_loaded__'; document.documentElement.appendChild(f);"
               "  setTimeout(function () { document.documentElement.removeChild(f); }, 0);"
               "}</script>"
            << html;
        // The returned address is unescaped too, so a name with a space, non-ASCII text or '#'
        // shows whether the page controller escapes it.
        return server.baseUrl() + "/static/" + name;
    }
    // Matches on the exact path only, so requests to the portal with any query land in the same
    // list.
    std::vector<platformserver::ReceivedRequest> requestsFor(const std::string& path) {
        std::vector<platformserver::ReceivedRequest> out;
        for (auto& r : server.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    // The query is appended exactly as passed.
    std::string portal(const std::string& query) { return server.baseUrl() + "/portal/index.html?" + query; }

    platformserver::PlatformServer server;
    std::string pagesDir;
    net::Cookie session{"lm", "s3ss10n", "127.0.0.1", "/"};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<TestAppDelegate> delegate;
};

}  // namespace

// For each page class, the test waits for the first portal request that carries its own page
// value. It then checks that the User-Agent ends with the expected suffix and that the session
// cookie was sent.
TEST_F(OutLinkPagesTest, EveryPageClassSendsItsUserAgentAndTheSessionOnItsFirstRequest) {
    const std::string mini =
        " Mozilla/5.0 (iPhone; CPU iPhone OS 16_1_2 like Mac OS X) AppleWebKit/604.4.7 (KHTML, like Gecko) "
        "Mobile/15C153 KELVO-IOS iphone";
    struct Case {
        std::string query;
        std::string userAgentEnd;
        std::function<std::shared_ptr<ui::ViewController>()> open;
    };
    std::vector<Case> cases = {
        {"page=outlink", " KELVO-IOS iphone",
         [&] {
             auto page = std::make_shared<portal::OMOutLinkViewController>();
             page->setUrlStr(portal("page=outlink"));
             auto nav = std::make_shared<ui::NavigationController>(page);
             home->presentViewController(nav, true);
             return std::static_pointer_cast<ui::ViewController>(nav);
         }},
        {"page=mini", mini,
         [&] {
             return std::static_pointer_cast<ui::ViewController>(portal::OLMiniProgramStyleViewController::presentFrom(
                 *home, std::string("T"), portal("page=mini"), std::nullopt));
         }},
        {"page=landscape", " KELVO-IOS iphone",
         [&] {
             return std::static_pointer_cast<ui::ViewController>(
                 portal::OMOutLinkLandscapeViewController::presentFrom(*home, portal("page=landscape")));
         }},
    };
    // Each case is dismissed before the next one opens, because home can hold only one presented
    // controller at a time.
    for (const auto& c : cases) {
        auto shown = c.open();
        settle();
        std::optional<platformserver::ReceivedRequest> first;
        ASSERT_TRUE(waitFor([&] {
            for (auto& r : requestsFor("/portal/index.html")) {
                // substr(5) drops the leading "page=". For example, "page=mini" gives "mini",
                // which is matched against the request's page parameter.
                if (r.param("page") != c.query.substr(5)) continue;
                first = r;
                return true;
            }
            return false;
        })) << c.query;
        // A missing header becomes an empty string, which the length check below then rejects.
        std::string userAgent = first->header("User-Agent").value_or("");
        // The suffix must be shorter than the whole agent. Otherwise the substr start below would
        // be past the end.
        ASSERT_GT(userAgent.size(), c.userAgentEnd.size());
        EXPECT_EQ(userAgent.substr(userAgent.size() - c.userAgentEnd.size()), c.userAgentEnd) << c.query;
        EXPECT_EQ(first->header("Cookie"), "lm=s3ss10n") << c.query;
        shown->dismissViewController(false);
        settle();
    }
}

// When the page is given HTML text, it shows that text on about:blank and never requests its
// address. The expected body text also shows that the inline script in the HTML did not replace
// the body.
TEST_F(OutLinkPagesTest, OutLinkPageShowsAnHtmlTextOverItsAddressUnderItsTitle) {
    auto page = std::make_shared<portal::OMOutLinkViewController>();
    page->setScrollEnabled(true);
    page->setHtmlStr(std::string("<h1>用户协议</h1><p>第一条</p><script>document.body.innerText = 'script ran';</script>"));
    page->setUrlStr(portal("page=ignored"));
    page->setTitleStr(std::string("用户协议"));
    auto nav = std::make_shared<ui::NavigationController>(page);
    home->presentViewController(nav, true);
    settle();

    auto web = page->webView();
    ASSERT_TRUE(waitFor([&] { return evaluate(*web, "document.body.innerText.trim()") == json("用户协议\n\n第一条"); }));
    EXPECT_EQ(web->url(), "about:blank");
    EXPECT_TRUE(requestsFor("/portal/index.html").empty());

    // The view tree: the web view fills the page under an opaque bar with a white title.
    EXPECT_EQ(web->superview(), page->view().get());
    EXPECT_EQ(web->frame(), page->view()->bounds());
    EXPECT_TRUE(web->isScrollEnabled());
    EXPECT_FALSE(web->bounces());
    EXPECT_FALSE(web->allowsBackForwardNavigationGestures());
    EXPECT_EQ(page->view()->backgroundColor(), ui::Color::white());
    EXPECT_EQ(page->navigationItem().title(), "用户协议");
    auto& bar = nav->navigationBar();
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->titleTextAttributes().foregroundColor, ui::Color::white());
    EXPECT_EQ(bar->barTintColor(), ui::Color::clear());
    auto back = page->backButton();
    EXPECT_EQ(page->navigationItem().leftBarButtonItem()->customView(), back);
    // The back button is 40 by 44, and its image is pulled 26 points left by the inset.
    EXPECT_EQ(back->bounds().size, (ui::Size{40, 44}));
    EXPECT_EQ(back->imageEdgeInsets(), (ui::EdgeInsets{0, -26, 0, 0}));

    back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// With empty HTML text, the page loads its address instead. The space and the two Chinese
// characters in the file name reach the server percent-escaped, the characters as their UTF-8
// bytes.
TEST_F(OutLinkPagesTest, OutLinkPageLoadsItsAddressWhenTheTextIsEmpty) {
    std::string address = page("agree 中文.html", "<p>agreement</p>");
    auto page = std::make_shared<portal::OMOutLinkViewController>();
    page->setHtmlStr(std::string(""));
    page->setUrlStr(address);
    page->setStatusColor(std::string("#00ff00"));
    auto nav = std::make_shared<ui::NavigationController>(page);
    home->presentViewController(nav, true);
    settle();
    auto web = page->webView();
    ASSERT_TRUE(waitFor([&] { return evaluate(*web, "document.body.innerText.trim()") == json("agreement"); }));
    EXPECT_EQ(web->url(), server.baseUrl() + "/static/agree%20%E4%B8%AD%E6%96%87.html");
    // This title was never set by the test: it is the page's default.
    EXPECT_EQ(page->navigationItem().title(), "测试标题");
    // Scrolling is off unless setScrollEnabled(true) is called, as it was in the test above.
    EXPECT_FALSE(page->webView()->isScrollEnabled());
    EXPECT_EQ(nav->navigationBar()->barTintColor(), colorWithHexString("#00ff00"));
    // The status colour tints both the navigation bar and the application's status bar background.
    EXPECT_EQ(ui::Application::shared().statusBarBackgroundColor(), colorWithHexString("#00ff00"));
}

// Worked layout for the 375-wide screen. The capsule sits 10 points from the right and 7 points
// above the bar's bottom, giving x = 277 and y = 25. Its two 43.75-wide buttons leave a 0.5-point
// gap: 43.75 + 0.5 + 43.75 = 88. The title keeps 103 points clear on each side, and the web view
// fills the 603 points below the bar.
TEST_F(OutLinkPagesTest, MiniProgramPageViewTree) {
    auto page = portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("标题"), portal("page=mini"),
                                                                      std::string("#123456"));
    settle();
    EXPECT_EQ(home->presentedViewController(), page);
    EXPECT_EQ(page->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(page->view()->backgroundColor(), colorWithHexString("#f7f7f7"));
    EXPECT_EQ(page->topBar()->frame(), ui::Rect(0, 0, 375, 64));
    EXPECT_EQ(page->topBar()->backgroundColor(), colorWithHexString("#123456"));
    EXPECT_EQ(page->statusBar()->frame(), ui::Rect(0, 0, 375, 20));
    EXPECT_EQ(page->statusBar()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(page->capsule()->frame(), ui::Rect(375 - 10 - 88, 64 - 7 - 32, 88, 32));
    EXPECT_EQ(page->capsule()->layer().cornerRadius(), 16);
    EXPECT_EQ(page->capsule()->backgroundColor(), ui::Color::black(0.1));
    EXPECT_EQ(page->leftButton()->frame(), ui::Rect(0, 0, 43.75, 32));
    EXPECT_EQ(page->closeButton()->frame(), ui::Rect(44.25, 0, 43.75, 32));
    EXPECT_EQ(page->titleLabel()->text(), "标题");
    EXPECT_EQ(page->titleLabel()->frame().x(), 103);
    EXPECT_EQ(page->titleLabel()->frame().maxX(), 375 - 103);
    EXPECT_EQ(page->titleLabel()->textColor(), ui::Color::white());
    EXPECT_EQ(page->webView()->frame(), ui::Rect(0, 64, 375, 667 - 64));
    EXPECT_TRUE(page->webView()->isScrollEnabled());
    EXPECT_FALSE(page->webView()->bounces());

    struct Height {
        double native;
        double bar;
    };
    // The bar height is picked from the screen's native pixel height. 2556 and 2796 give 103;
    // 2532, 1792 and 2436 give 88. 1334, 2208 and any height not listed, including 0, fall back to
    // 64.
    for (auto h : {Height{2556, 103}, Height{2796, 103}, Height{2532, 88}, Height{1792, 88}, Height{2436, 88},
                   Height{1334, 64}, Height{2208, 64}, Height{0, 64}}) {
        EXPECT_EQ(portal::OLMiniProgramStyleViewController::barHeightForNativeHeight(h.native), h.bar) << h.native;
    }
}

// Without a colour, the bar uses a fixed default green. An empty string is treated as no colour at
// all and gives clear. On this profile the status strip is 44 high within the 88-point bar.
TEST_F(OutLinkPagesTest, MiniProgramBarColourDefaultsAndAHomeIndicatorScreen) {
    useProfile(ui::ScreenProfile::width390());
    auto noColour = portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("a"), portal("page=mini"),
                                                                          std::nullopt);
    settle();
    EXPECT_EQ(noColour->topBar()->backgroundColor(), colorWithHexString("#3dd187"));
    EXPECT_EQ(noColour->topBar()->frame().height(), 88);  // 2532 pixels high
    EXPECT_EQ(noColour->statusBar()->frame().height(), 44);
    noColour->dismissViewController(false);
    settle();
    auto empty = portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("a"), portal("page=mini"),
                                                                       std::string(""));
    settle();
    EXPECT_EQ(empty->topBar()->backgroundColor(), ui::Color::clear());
}

// changeStatusColor colours only the status strip. The top bar keeps the colour passed to
// presentFrom.
TEST_F(OutLinkPagesTest, MiniProgramHandlersColourTheStripAndClose) {
    std::string address =
        page("colour.html", "<script>setupWebViewJavascriptBridge(function (b) {"
                            "  b.callHandler('changeStatusColor', {color: '#ff0000'}); });</script>");
    auto page = portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("T"), address,
                                                                      std::string("#123456"));
    settle();
    ASSERT_TRUE(waitFor([&] { return page->statusBar()->backgroundColor() == colorWithHexString("#ff0000"); }));
    EXPECT_EQ(page->topBar()->backgroundColor(), colorWithHexString("#123456"));

    // A number is written as its decimal text first: "255" is no colour.
    evaluate(*page->webView(),
             "setupWebViewJavascriptBridge(function (b) { b.callHandler('changeStatusColor', {color: 255}); });");
    // An unparsable colour text gives a clear strip rather than leaving the previous red.
    ASSERT_TRUE(waitFor([&] { return page->statusBar()->backgroundColor() == ui::Color::clear(); }));

    evaluate(*page->webView(), "setupWebViewJavascriptBridge(function (b) { b.callHandler('closeOutLinkPage', {}); });");
    // Either state is accepted, because the dismissal may still be running when the check fires.
    ASSERT_TRUE(waitFor([&] { return page->isBeingDismissed() || !home->presentedViewController(); }));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// The left capsule button opens a one-row menu whose row reloads whatever the web view is showing
// now, here the portal page navigated to after the first one.
TEST_F(OutLinkPagesTest, MiniProgramMenuReloadsTheCurrentPageOrClosesOnAnOutsideTouch) {
    std::string first = page("first.html", "<p>first</p>");
    auto page = portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("T"), first, std::nullopt);
    settle();
    ASSERT_TRUE(waitForLoad(*page->webView(), first));
    evaluate(*page->webView(), "location.href = '/portal/index.html?n=1'");
    ASSERT_TRUE(waitForLoad(*page->webView(), portal("n=1")));

    tap(page->leftButton());
    auto menu = page->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->rowButtons().size(), 1u);
    auto row = menu->rowButtons()[0];
    EXPECT_EQ(row->currentTitle(), "   刷新");
    EXPECT_EQ(menu->frame().width(), 80);
    EXPECT_EQ(menu->frame().height(), 44);
    // The menu's top edge sits 10 points below the left button's bottom, in window coordinates.
    EXPECT_EQ(menu->frame().y(), frameInWindow(page->leftButton()).maxY() + 10);
    EXPECT_EQ(row->titleLabel()->font(), ui::Font::boldSystemFont(14));

    tap(row);
    EXPECT_EQ(page->menu(), nullptr);
    // Two portal requests means the navigation plus exactly one reload. The first static page is
    // not loaded again.
    ASSERT_TRUE(waitFor([&] { return requestsFor("/portal/index.html").size() == 2; }));
    ASSERT_TRUE(waitForLoad(*page->webView(), portal("n=1")));

    tap(page->leftButton());
    ASSERT_NE(page->menu(), nullptr);
    // A tap outside the menu closes only the menu: the page stays presented.
    window->tap({10, 400});
    EXPECT_EQ(page->menu(), nullptr);
    EXPECT_EQ(home->presentedViewController(), page);
}

// The flag is set exactly once, and it is set before the page is presented, as presentedWhenSet
// records false. backLastVC clears the flag, dismisses the page and asks for portrait again.
TEST_F(OutLinkPagesTest, LandscapePageTurnsBeforeItShowsAndBackOnBackLastVC) {
    std::string address = page("game#1.html", "<p>game</p>");
    std::vector<bool> presentedWhenSet;
    delegate->onSet = [&](bool) { presentedWhenSet.push_back(home->presentedViewController() != nullptr); };
    auto page = portal::OMOutLinkLandscapeViewController::presentFrom(*home, address);
    settle();
    ASSERT_EQ(delegate->calls, std::vector<bool>{true});
    EXPECT_EQ(presentedWhenSet, std::vector<bool>{false});
    EXPECT_EQ(ui::Application::shared().supportedInterfaceOrientations(window.get()), ui::OrientationMaskLandscapeRight);
    EXPECT_EQ(ui::Application::shared().orientationRequests().back(), ui::OrientationMaskLandscapeRight);

    // "#" is sent encoded: the whole text is the file's path.
    auto web = page->webView();
    ASSERT_TRUE(waitFor([&] { return evaluate(*web, "document.body.innerText.trim()") == json("game"); }));
    // '#' is escaped to %23, so the server receives the whole text as the file path and not as a
    // fragment.
    EXPECT_EQ(web->url(), server.baseUrl() + "/static/game%231.html");
    EXPECT_EQ(page->view()->backgroundColor(), ui::Color::black());
    EXPECT_TRUE(page->prefersStatusBarHidden());
    EXPECT_FALSE(page->shouldAutorotate());
    EXPECT_EQ(page->webView()->frame(), page->view()->bounds());

    evaluate(*page->webView(), "setupWebViewJavascriptBridge(function (b) { b.callHandler('backLastVC'); });");
    ASSERT_TRUE(waitFor([&] { return !delegate->landscape; }));
    settle();
    EXPECT_EQ(delegate->calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(ui::Application::shared().supportedInterfaceOrientations(window.get()), ui::OrientationMaskPortrait);
    EXPECT_EQ(ui::Application::shared().orientationRequests().back(), ui::OrientationMaskPortrait);
}

// Of the three turns, only the one to landscape right reloads the page, and it loads the original
// address rather than the page the web view had moved to. Portrait and landscape left leave the
// web view where it was.
TEST_F(OutLinkPagesTest, LandscapePageLoadsAgainOnlyOnATurnThatEndsInLandscapeRight) {
    std::string address = portal("page=turn");
    std::string away = page("away.html", "<p>away</p>");
    auto page = portal::OMOutLinkLandscapeViewController::presentFrom(*home, address);
    settle();
    auto web = page->webView();
    ASSERT_TRUE(waitForLoad(*web, address));
    ASSERT_EQ(requestsFor("/portal/index.html").size(), 1u);
    evaluate(*web, "location.href = '/static/away.html'");
    ASSERT_TRUE(waitForLoad(*web, away));

    // The window tells its controllers (the presented page too) of each turn.
    struct Turn {
        ui::InterfaceOrientation orientation;
        ui::Size size;
    };
    for (Turn t : {Turn{ui::InterfaceOrientation::Portrait, {375, 667}},
                   Turn{ui::InterfaceOrientation::LandscapeLeft, {667, 375}},
                   Turn{ui::InterfaceOrientation::LandscapeRight, {667, 375}}}) {
        ui::Application::shared().setInterfaceOrientation(t.orientation);
        window->transitionToSize(t.size);
        settle();
        // Evaluating a trivial script makes the test wait for the web view to take each turn
        // before moving on.
        evaluate(*web, "1");
    }
    // Only the turn to landscape right loaded the address again, from the start.
    ASSERT_TRUE(waitForLoad(*web, address));
    evaluate(*web, "1");
    EXPECT_EQ(requestsFor("/portal/index.html").size(), 2u);
    EXPECT_EQ(window->bounds().size, (ui::Size{667, 375}));
    EXPECT_EQ(page->webView()->frame(), page->view()->bounds());
}

// With a plain delegate, the application allows portrait only. The page's request for landscape
// right fails, and the failure is logged under a fixed prefix followed by the platform's message.
// The page stays presented in portrait.
TEST_F(OutLinkPagesTest, ARefusedTurnIsLoggedAndTheScreenStaysAsItIs) {
    // An application delegate that does not serve the landscape flag: the application
    // stays portrait only, and the page's request for landscape right is refused.
    ui::Application::shared().setDelegate(std::make_shared<ui::ApplicationDelegate>());
    LogCapture log;
    auto page = portal::OMOutLinkLandscapeViewController::presentFrom(*home, portal("refused=1"));
    settle();
    ASSERT_TRUE(waitFor([&] {
        return log.contains("强制横屏错误:None of the requested orientations are supported by the view controller. "
                            "Requested: landscapeRight; Supported: portrait");
    }));
    EXPECT_EQ(home->presentedViewController(), page);
    EXPECT_EQ(ui::Application::shared().interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    // The turn back to portrait is granted: nothing more is logged for it.
    page->switchOrientationWithLandscapeScreen(false);
    settle();
    evaluate(*page->webView(), "1");
    EXPECT_FALSE(log.contains("强制竖屏错误"));
}

// The address redirects to a different origin on the same server. The bridge still answers
// backLastVC there, so the page can close itself.
TEST_F(OutLinkPagesTest, OpeningAddressThatRedirectsToAnotherOriginCanStillCloseThePage) {
    // 127.0.0.1 and localhost are two origins of the same server.
    page("moved.html", "<p>moved</p>");
    std::string target = "http://localhost:" + std::to_string(server.port()) + "/static/moved.html";
    auto landscape = portal::OMOutLinkLandscapeViewController::presentFrom(*home, server.baseUrl() + "/redirect?to=" + target);
    settle();
    auto web = landscape->webView();
    ASSERT_TRUE(waitFor([&] { return evaluate(*web, "document.body.innerText.trim()") == json("moved"); }));
    EXPECT_EQ(web->url(), target);

    evaluate(*web, "setupWebViewJavascriptBridge(function (b) { b.callHandler('backLastVC'); });");
    ASSERT_TRUE(waitFor([&] { return !delegate->landscape; }));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// Dismissing from home, without the bridge handler, clears the flag too. On this profile the web
// view starts 44 points in from the left.
TEST_F(OutLinkPagesTest, LandscapePageClearsTheFlagHoweverItCloses) {
    useProfile(ui::ScreenProfile::width390());
    auto page = portal::OMOutLinkLandscapeViewController::presentFrom(*home, portal("page=game"));
    settle();
    EXPECT_TRUE(delegate->landscape);
    // A home-indicator screen keeps 44 points clear at the left.
    EXPECT_EQ(page->webView()->frame().x(), 44);
    home->dismissViewController(false);
    settle();
    EXPECT_FALSE(delegate->landscape);
}

// A second landscape presentation while home already shows a page is refused. The flag and the
// last orientation request stay as the first page set them: landscape after a landscape page,
// portrait after a mini-program page.
TEST_F(OutLinkPagesTest, RefusedLandscapePresentationLeavesTheApplicationAsItWas) {
    // The portal asks again while a page is already up: the second page is refused.
    struct Case {
        const char* name;
        std::function<void()> showFirst;
        bool landscapeAfter;
    };
    std::vector<Case> cases = {
        {"over a landscape page", [&] { portal::OMOutLinkLandscapeViewController::presentFrom(*home, portal("a=1")); },
         true},
        {"over a mini-program page",
         [&] {
             portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("T"), portal("m=1"), std::nullopt);
         },
         false},
    };
    for (const auto& c : cases) {
        c.showFirst();
        settle();
        auto shown = home->presentedViewController();
        auto refused = portal::OMOutLinkLandscapeViewController::presentFrom(*home, portal("b=1"));
        settle();
        EXPECT_EQ(home->presentedViewController(), shown) << c.name;
        // The test drops its handle on the refused page before reading the flag, so the check sees
        // the state after that page is gone.
        refused.reset();
        EXPECT_EQ(delegate->landscape, c.landscapeAfter) << c.name;
        EXPECT_EQ(ui::Application::shared().orientationRequests().back(),
                  portal::supportedOrientationsForLandscape(c.landscapeAfter))
            << c.name;
        home->dismissViewController(false);
        settle();
        EXPECT_FALSE(delegate->landscape) << c.name;
    }
}

// Each page closes itself from its load handler. Weak pointers then show that the page, its web
// view and its bridge are all freed, and that the flag is cleared.
TEST_F(OutLinkPagesTest, PagesThatCloseThemselvesFromTheirOwnHandlerAreReleased) {
    // Nothing but the presentation holds the page: closing from inside the bridge handler
    // lets the page, its web view and its bridge go while the message is being served.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::ViewController>(const std::string&)> open;
        const char* script;
    };
    const Case cases[] = {
        {"mini-program",
         [&](const std::string& url) {
             return std::static_pointer_cast<ui::ViewController>(
                 portal::OLMiniProgramStyleViewController::presentFrom(*home, std::string("T"), url, std::nullopt));
         },
         "setupWebViewJavascriptBridge(function (b) { b.callHandler('closeOutLinkPage', {}); });"},
        {"landscape",
         [&](const std::string& url) {
             return std::static_pointer_cast<ui::ViewController>(
                 portal::OMOutLinkLandscapeViewController::presentFrom(*home, url));
         },
         "setupWebViewJavascriptBridge(function (b) { b.callHandler('backLastVC'); });"},
    };
    for (const auto& c : cases) {
        std::string url = page(std::string(c.name) + ".html",
                               std::string("<script>window.addEventListener('load', function () {") + c.script +
                                   "});</script>");
        std::weak_ptr<ui::ViewController> weakPage;
        std::weak_ptr<web::WebView> weakView;
        std::weak_ptr<web::JavascriptBridge> weakBridge;
        {
            auto shown = c.open(url);
            weakPage = shown;
            if (auto mini = std::dynamic_pointer_cast<portal::OLMiniProgramStyleViewController>(shown)) {
                weakView = mini->webView();
                weakBridge = mini->bridge();
            } else if (auto land = std::dynamic_pointer_cast<portal::OMOutLinkLandscapeViewController>(shown)) {
                weakView = land->webView();
                weakBridge = land->bridge();
            }
        }
        ASSERT_TRUE(waitFor([&] {
            // Every poll advances the loop one step, so the dismissal can progress while the test
            // waits.
            foundation::MainLoop::shared().advance(1);
            return weakPage.expired();
        })) << c.name;
        EXPECT_TRUE(weakView.expired()) << c.name;
        EXPECT_TRUE(weakBridge.expired()) << c.name;
        EXPECT_EQ(home->presentedViewController(), nullptr) << c.name;
        EXPECT_FALSE(delegate->landscape) << c.name;
    }
}

// landscapeEscaped escapes '#', '%' and braces but leaves non-ASCII text and the query separators
// alone, so "%20" becomes "%2520". percentEscaped escapes spaces, non-ASCII text, quotes and angle
// brackets, keeps an existing %XX, and escapes a '%' not followed by two hex digits: "50%off"
// gives "50%25off" and "%2" gives "%252".
TEST(OutLinkSupportTest, AddressEscaping) {
    using portal::outlink::landscapeEscaped;
    using portal::outlink::percentEscaped;
    EXPECT_EQ(landscapeEscaped("http://h/a#b"), "http://h/a%23b");
    EXPECT_EQ(landscapeEscaped("http://h/a%20b"), "http://h/a%2520b");
    EXPECT_EQ(landscapeEscaped("http://h/中文?q=1&r={x}"), "http://h/中文?q=1&r=%7Bx%7D");
    EXPECT_EQ(percentEscaped("http://h/a b#c%20?q=中"), "http://h/a%20b#c%20?q=%E4%B8%AD");
    EXPECT_EQ(percentEscaped("http://h/<\"x\">"), "http://h/%3C%22x%22%3E");
    EXPECT_EQ(percentEscaped("http://h/50%off?x=%2"), "http://h/50%25off?x=%252");
}

// describe writes strings as they are, numbers in decimal, true as "1", and both a JSON null and a
// null pointer as "(null)".
TEST(OutLinkSupportTest, ValuesAreWrittenAsText) {
    using portal::outlink::describe;
    json v = {{"s", "#ff0000"}, {"i", 123456}, {"f", 1.5}, {"b", true}, {"n", nullptr}};
    EXPECT_EQ(describe(&v["s"]), "#ff0000");
    EXPECT_EQ(describe(&v["i"]), "123456");
    EXPECT_EQ(describe(&v["f"]), "1.5");
    EXPECT_EQ(describe(&v["b"]), "1");
    EXPECT_EQ(describe(&v["n"]), "(null)");
    EXPECT_EQ(describe(nullptr), "(null)");
    // Numbers as a page sends them, at the edges of both integer ranges.
    json parsed = json::parse(R"([18446744073709551615, 9223372036854775808, -9223372036854775808, 7])");
    EXPECT_EQ(describe(&parsed[0]), "18446744073709551615");
    EXPECT_EQ(describe(&parsed[1]), "9223372036854775808");
    EXPECT_EQ(describe(&parsed[2]), "-9223372036854775808");
    EXPECT_EQ(describe(&parsed[3]), "7");
}

// The portal fixture's photo tile tells the user the limit it hands to the upload.
TEST_F(OutLinkPagesTest, ThePortalsPhotoTileNamesTheLimitItAsksFor) {
    auto view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
    view->loadRequest(web::URLRequest(portal("site=bjsz")));
    // The tile data exists only after the portal script has run, so the test waits for it, passing
    // 60 as waitFor's second argument.
    ASSERT_TRUE(waitFor([&] { return evaluate(*view, "typeof tiles") == json("object"); }, 60));
    // The limit is read from the page's own data for the second photo entry, so the expected text
    // follows whatever value the fixture holds.
    auto limit = evaluate(*view, "tiles.uploadPhotos()[1].fileNumLimit");
    ASSERT_TRUE(limit && limit->is_number_integer());
    // A click returns undefined, so the comma expression yields true for evaluate to hand back.
    evaluate(*view, "document.getElementById('uploadPhotos').click(), true");
    EXPECT_EQ(evaluate(*view, "portalText('onSlicingUpload')"),
              json("请选择照片（最多 " + std::to_string(limit->get<int>()) + " 张）"));
}
