/*
 * Exercises the home screen's view controller end to end: a real web view loads the portal from a
 * local platform server, while the main loop runs on a manual clock that the tests advance by
 * hand. The fixture resets every shared singleton the screen reads (settings, defaults, secure
 * store, cookie storage, login model, application) so cases cannot leak into each other; loops
 * over cases call TearDown and SetUp themselves for the same reason. The page is driven through
 * its `portalCall` function, and its replies are read back from `window.portalLog`. ShellDelegate
 * records what the screen asks of the application delegate so tests can assert on it and replay
 * its callbacks.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/strings/NSStringExtend.h"
#include "common/ui/UIColorExtension.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/Reachability.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/Origin.h"
#include "portal/LandscapeHost.h"
#include "portal/OLMiniProgramStyleViewController.h"
#include "portal/OMOutLinkLandscapeViewController.h"
#include "portal/STHomeViewController.h"
#include "session/AppShell.h"
#include "session/DeviceIdentifier.h"
#include "session/LoginModel.h"
#include "session/SessionCookies.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/platform-server/PlatformServer.h"

using namespace webtest;
using nlohmann::json;

namespace {

// Quotes, a backslash, markup, line and paragraph separators, a template and letters of
// another script: a text that breaks anything pasted into script or JSON source.
const std::string kHostile = "q\"u'o\\te </script><b>x</b>\u2028\u2029 ${x} &amp; 中文";

// The application delegate's part that the home screen relies on.
struct ShellDelegate : ui::ApplicationDelegate, session::AppShell, portal::LandscapeHost {
    // Backing value for the regid-failure count accessors below; nothing else reads it.
    int regid = 0;
    // One entry per background re-login request, holding its refresh flag in call order.
    std::vector<bool> relogins;
    // Success callbacks kept instead of run, so a test decides when a re-login "finishes" by
    // calling one itself.
    std::vector<std::function<void()>> successes;
    int binds = 0;
    // Set once any bind arrives off the main thread and never cleared, so one stray call anywhere
    // in a case is enough to fail the check.
    bool bindOffMain = false;
    // Last value the screen set; landscape pages turn it on and clear it when they close.
    bool landscape = false;

    int regidFailedCount() const override { return regid; }
    void setRegidFailedCount(int count) override { regid = count; }
    void backGroundloginInWithRefresh(bool refresh, std::function<void()> success) override {
        relogins.push_back(refresh);
        successes.push_back(std::move(success));
    }
    void bindGeTuiAgain() override {
        ++binds;
        // Checks the thread at the moment of the call, which is how the timer test proves the
        // retry ticks run on the main loop.
        if (!foundation::isMainThread()) bindOffMain = true;
    }
    void setLandscapeScreen(bool value) override { landscape = value; }
    bool isLandscape() const override { return landscape; }
};

class STHomeViewControllerTest : public ::testing::Test {
protected:
    // Toolkit start-up is process-wide and only done once per suite, unlike the per-test resets in
    // SetUp.
    static void SetUpTestSuite() { initToolkit(); }

    void SetUp() override {
        // Switched before anything else is created, so timers scheduled during set-up already run
        // on the hand-driven clock.
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        // Fixes the screen width at 375 so the frame checks (375 by 667, web view at y 20) hold on
        // any host.
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
        // A fresh temporary home each time, so files saved by one case are never seen by the next.
        foundation::setAppHome(testsupport::makeTempDir("home"));
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
        shell = std::make_shared<ShellDelegate>();
        ui::Application::shared().setDelegate(shell);
        pagesDir = testsupport::makeTempDir("pages");
        server.setStaticDir(pagesDir);
        // start() returns the bound port; zero or less means the server could not listen, and
        // nothing after it would work.
        ASSERT_GT(server.start(), 0);
        // Drops anything logged while starting, so portalRequests only sees what the screen itself
        // asks for.
        server.clearRequests();
        json hosts = server.clientSettings();
        for (auto it = hosts.begin(); it != hosts.end(); ++it) {
            // Each client setting is copied as text; a non-string value would make
            // get<std::string> throw here.
            settings::Settings::shared().set(it.key(), it.value().get<std::string>());
        }
        // Every test starts with site "A" as the portal address; tests that need another site call
        // setPortal again.
        setPortal(portalAddress("A"));
        auto& cookies = net::CookieStorage::shared();
        cookies.setCookie(lm);
        cookies.setCookie(tlm);
        window = ui::Window::create();
    }

    void TearDown() override {
        // The web view keeps a cookie store of its own; it has to be emptied, and its asynchronous
        // callback awaited, before the view goes away, or the next case's page would still see
        // these cookies.
        if (home) {
            bool cleared = false;
            home->webView()->deleteCookies({"lm", "tlm", "jqlgin"}, [&] { cleared = true; });
            waitFor([&] { return cleared; });
        }
        // Deleting while iterating is fine because cookies() is looped over as returned, and each
        // cookie is removed by value.
        for (const auto& cookie : net::CookieStorage::shared().cookies()) net::CookieStorage::shared().deleteCookie(cookie);
        auto& model = LoginModel::sharedInstance();
        model.setSiteInfo(nullptr);
        model.setUserModel(nullptr);
        net::Reachability::shared().setOverride(std::nullopt);
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        // The loop is reset while still on the manual clock, so pending timers from this case are
        // dropped, not fired in real time.
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        settings::Settings::resetShared();
        // Stopped last, after the view that may still be loading from it has been released.
        server.stop();
    }

    // With an empty site this yields an address ending in "site=", which waitForLoad in showHome
    // uses to match any site.
    std::string portalAddress(const std::string& site) { return server.baseUrl() + "/portal/index.html?site=" + site; }

    // What a login leaves saved.
    static void saveSessionCookies(const json& properties) {
        // Stored under the login model's service and the saved-cookies account, the same place the
        // screen reads restored cookies from.
        ASSERT_TRUE(security::SecureStore::shared().set(LoginModel::kSecureService, session::kSavedCookiesAccount,
                                                        properties.dump()));
    }

    static void setPortal(const std::string& address) {
        // Only the redirect address is set; the screen loads whatever this address is.
        auto site = std::make_shared<SiteModel>();
        site->redirect_url = address;
        LoginModel::sharedInstance().setSiteInfo(site);
    }

    // The home screen as the window's root, its portal loaded.
    void showHome() {
        // A new controller each time: its first appearance is what starts the portal load.
        home = std::make_shared<portal::STHomeViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        // One tick and a layout pass let the appearance callbacks run before the load is awaited.
        settle();
        // portalAddress("") is a prefix of every site's address, so this passes whichever site the
        // portal is on.
        ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("")));
    }

    void settle() {
        // Advances the manual clock by one second, enough for timers queued at zero delay to fire.
        foundation::MainLoop::shared().advance(1);
        window->layoutIfNeeded();
    }

    std::vector<platformserver::ReceivedRequest> portalRequests(const std::string& site) {
        std::vector<platformserver::ReceivedRequest> out;
        for (auto& r : server.requests()) {
            // Matches on path and the site parameter only, so redirects to other paths are not
            // counted.
            if (r.path == "/portal/index.html" && r.param("site") == site) out.push_back(r);
        }
        return out;
    }

    // A static page of the platform server (a trusted origin); its address.
    std::string page(const std::string& name, const std::string& html) {
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before its address is returned.
        std::ofstream(std::filesystem::path(pagesDir) / name) << html;
        return server.baseUrl() + "/static/" + name;
    }

    // Calls a native handler from the page shown.
    void call(const std::string& name, const json& data = json::object()) {
        // Name and data are passed through JSON dumps, so hostile text arrives as literal string
        // values; the trailing ", true" makes the script yield true, which is what the assertion
        // checks.
        ASSERT_TRUE(evaluate(*home->webView(), "portalCall(" + json(name).dump() + ", " + data.dump() + "), true"));
    }
    json pageLog() {
        auto text = evaluate(*home->webView(), "JSON.stringify(window.portalLog || [])");
        // Anything other than a string, such as a failed evaluation, becomes a null JSON, which
        // iterates as empty in entriesFor.
        return text && text->is_string() ? json::parse(text->get<std::string>()) : json();
    }
    // The page's log entries for a reply to `handler` or a call of the page handler `handler`.
    json entriesFor(const std::string& handler) {
        json out = json::array();
        for (auto& entry : pageLog()) {
            // A reply from the native side is logged with "handler", a call from native into the
            // page with "page"; both kinds are collected under one name.
            if (entry.value("handler", "") == handler || entry.value("page", "") == handler) out.push_back(entry);
        }
        return out;
    }
    std::optional<json> replyTo(const std::string& handler, const json& data = json::object()) {
        // Counting the entries first lets the same handler be called repeatedly; only a new entry
        // counts as this call's reply.
        std::size_t before = entriesFor(handler).size();
        call(handler, data);
        // Times out to nullopt when no reply comes, so callers can assert on the optional.
        if (!waitFor([&] { return entriesFor(handler).size() > before; })) return std::nullopt;
        // The newest entry is taken as the reply to this call; an entry without "reply" yields a
        // null JSON, which is still a value.
        return entriesFor(handler).back()["reply"];
    }
    // A handler without a reply has run once a later reply has come back: the page's
    // calls are handled in order.
    void callAndDrain(const std::string& handler, const json& data = json::object()) {
        call(handler, data);
        // detectOnline always answers, so its reply marks the point by which the earlier call must
        // have been handled.
        ASSERT_TRUE(replyTo("detectOnline"));
    }

    platformserver::PlatformServer server;
    std::string pagesDir;
    // Session cookies for the server's host; cases below also use them as "already stored" values.
    net::Cookie lm{"lm", "s3ss10n", "127.0.0.1", "/"};
    net::Cookie tlm{"tlm", "t0k3n", "127.0.0.1", "/"};
    std::shared_ptr<ShellDelegate> shell;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<portal::STHomeViewController> home;
};

}  // namespace

TEST_F(STHomeViewControllerTest, PortalGoesOutWithTheSessionCookiesJqlginAndTheUserAgent) {
    // An unrelated cookie of another host is copied too, but not sent here.
    net::CookieStorage::shared().setCookie({"other", "1", "example.org", "/"});
    showHome();
    // Exactly one request for site A: the screen must not load the portal twice on first
    // appearance.
    auto first = portalRequests("A");
    ASSERT_EQ(first.size(), 1u);
    std::string cookie = first.front().header("Cookie").value_or("");
    // Each expected cookie is searched for as a substring, so their order in the header does not
    // matter.
    for (const char* item : {"lm=s3ss10n", "tlm=t0k3n", "jqlgin=1"}) {
        EXPECT_NE(cookie.find(item), std::string::npos) << cookie;
    }
    EXPECT_EQ(cookie.find("other"), std::string::npos);
    std::string userAgent = first.front().header("User-Agent").value_or("");
    // The user agent must end in the 17-character suffix checked below; the size check keeps
    // substr from throwing on a shorter string.
    ASSERT_GT(userAgent.size(), 17u);
    EXPECT_EQ(userAgent.substr(userAgent.size() - 17), " KELVO-IOS iphone");

    // The view tree: the strip over the top, the web view 20 below the top.
    EXPECT_EQ(home->statusBar()->frame(), ui::Rect(0, 0, 375, 64));
    // The screen is 667 tall and the web view starts 20 down, leaving 667 - 20 = 647 for its
    // height.
    EXPECT_EQ(home->webView()->frame(), ui::Rect(0, 20, 375, 667 - 20));
    EXPECT_FALSE(home->webView()->isScrollEnabled());
    // The background is compared with the colour that the hex helper makes, so both go through the
    // same parsing.
    EXPECT_EQ(home->view()->backgroundColor(), colorWithHexString("#f7f7f7"));
    // Before the page asked for a colour, the first appearance clears the strip.
    EXPECT_EQ(home->statusBar()->backgroundColor(), ui::Color::clear());
}

TEST_F(STHomeViewControllerTest, SavedSessionCookiesComeBackOnlyWhenNeitherIsStored) {
    // Two saved session cookies and one entry that has only a name, which restoring must get past
    // without breaking.
    auto saved = json::array({net::Cookie{"lm", "saved-lm", "127.0.0.1", "/"}.properties(),
                              net::Cookie{"tlm", "saved-tlm", "127.0.0.1", "/"}.properties(), json{{"Name", "x"}}});
    struct Case {
        const char* name;
        std::vector<net::Cookie> stored;
        // Items of the Cookie header expected, as a set so their order does not matter.
        std::set<std::string> sent;
    };
    std::vector<Case> cases = {
        {"nothing stored: both restored", {}, {"lm=saved-lm", "tlm=saved-tlm", "jqlgin=1"}},
        {"only tlm stored: nothing restored", {tlm}, {"tlm=t0k3n", "jqlgin=1"}},
        {"both stored: kept", {lm, tlm}, {"lm=s3ss10n", "tlm=t0k3n", "jqlgin=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs clean storage and a new screen, so the fixture is torn down and set up
        // again by hand.
        TearDown();
        SetUp();
        auto& storage = net::CookieStorage::shared();
        // SetUp has just stored lm and tlm; they are cleared so each case starts from exactly its
        // own stored list.
        for (const auto& cookie : storage.cookies()) storage.deleteCookie(cookie);
        for (const auto& cookie : c.stored) storage.setCookie(cookie);
        saveSessionCookies(saved);
        showHome();
        auto first = portalRequests("A");
        ASSERT_EQ(first.size(), 1u);
        std::string header = first.front().header("Cookie").value_or("");
        std::set<std::string> items;
        // Splits the header on "; ". For "lm=a; tlm=b", the first pass finds the separator at 4
        // and takes "lm=a", then resumes at 6; the next find fails, so end is the size and the
        // rest, "tlm=b", is taken, moving at past the end. An empty header still yields one empty
        // item, which no case expects.
        for (std::size_t at = 0; at <= header.size();) {
            std::size_t end = header.find("; ", at);
            if (end == std::string::npos) end = header.size();
            items.insert(header.substr(at, end - at));
            at = end + 2;
        }
        EXPECT_EQ(items, c.sent) << header;
    }
}

TEST_F(STHomeViewControllerTest, EveryLoginReloadsThePortalAndAQuickLoginPageOpensOnce) {
    showHome();
    auto& model = LoginModel::sharedInstance();
    // The portal address is changed first, so the reload triggered by the login below goes to site
    // B.
    setPortal(portalAddress("B"));
    // A switch from logged out to logged in is what reloads; the settle lets the logout be handled
    // before the login arrives.
    model.setIsLogin(false);
    settle();
    model.setIsLogin(true);
    ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("B")));
    // Site A was loaded only by the first appearance; the login must not reload the old address as
    // well.
    EXPECT_EQ(portalRequests("A").size(), 1u);
    ASSERT_EQ(portalRequests("B").size(), 1u);
    // The reloaded portal still carries the session cookie lm.
    EXPECT_NE(portalRequests("B").front().header("Cookie").value_or("").find("lm=s3ss10n"), std::string::npos);

    // A quick login re-logs in with refresh, then opens its page, once only.
    std::string target = portalAddress("quick");
    // The quick-login call gets no reply of its own, so callAndDrain waits on a later detectOnline
    // instead.
    callAndDrain("quickLoginApp", {{"href", target}});
    ASSERT_EQ(shell->relogins, std::vector<bool>{true});
    model.setIsLogin(true);
    // The stored success callback is run by hand, as if the re-login had finished; the login flag
    // is set first because that is the state a finished login leaves.
    shell->successes.back()();
    ASSERT_TRUE(waitForLoad(*home->webView(), target));
    model.setIsLogin(true);
    // Running the same callback a second time must not open the quick page again; the screen goes
    // back to the portal at site B instead.
    shell->successes.back()();
    ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("B")));
    // One request for the quick page in all, despite two runs of its callback.
    EXPECT_EQ(portalRequests("quick").size(), 1u);

    // An address that is not http(s) re-logs in and opens nothing.
    for (const char* href : {"javascript:alert(1)", "file:///etc/passwd"}) {
        SCOPED_TRACE(href);
        callAndDrain("quickLoginApp", {{"href", href}});
        shell->successes.back()();
        settle();
        // rfind with position 0 is a prefix test: the view must still show an address beginning
        // with site B's portal.
        EXPECT_EQ(home->webView()->url().rfind(portalAddress("B"), 0), 0u) << home->webView()->url();
    }
    // One re-login for the http address and one for each of the two others: a re-login happens
    // even when the address opens nothing.
    EXPECT_EQ(shell->relogins.size(), 3u);
}

TEST_F(STHomeViewControllerTest, RequestBaseAddressForHostedAndLocalSchools) {
    auto& model = LoginModel::sharedInstance();
    struct Case {
        bool local;
        std::optional<std::string> localUrl;
        std::optional<std::string> siteCode;
        std::string expected;
    };
    // The hosted base for schools that are not local; the expected address is this plus the site
    // code.
    std::string vw = server.hostUrl("vw");
    std::vector<Case> cases = {
        {true, "http://192.0.2.10:8080/vw/", std::nullopt, "http://192.0.2.10:8080/"},
        {true, "http://192.0.2.10/a/vw/b/vw/c", std::nullopt, "http://192.0.2.10/a/b/"},
        {true, "http://192.0.2.10/novw", std::nullopt, ""},
        {true, std::nullopt, std::nullopt, ""},
        {false, "http://192.0.2.10/vw/", std::string("sch01"), vw + "sch01"},
        {false, std::nullopt, std::nullopt, vw + "(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        model.setIsLocal(c.local);
        model.setLocalUrl(c.localUrl);
        model.setSiteCode(c.siteCode);
        // requestBaseUrl is static and reads only the login model, so no screen needs to be shown.
        EXPECT_EQ(portal::STHomeViewController::requestBaseUrl(), c.expected);
    }
}

TEST_F(STHomeViewControllerTest, HandlersAnswerThePageWithHostileTextsUnchanged) {
    auto& model = LoginModel::sharedInstance();
    model.setIsLocal(false);
    // The site code and the id are the hostile text, so each reply must bring it back byte for
    // byte.
    model.setSiteCode(kHostile);
    model.setC_id(kHostile + "cid");
    model.setTerminalCDN(std::string("https://t.example/"));
    model.setVwCDN(kHostile);
    // An absent CDN value is expected in the app-info text as the quoted word "(null)".
    model.setJqCDN(std::nullopt);
    auto user = std::make_shared<UserModel>();
    user->site_id = "site-7";
    model.setUserModel(user);
    showHome();

    // The reply is compared as JSON, so the hostile text must survive the trip into the page and
    // back unchanged.
    EXPECT_EQ(replyTo("getRequestUrl"), (json{{"result", server.hostUrl("vw") + kHostile}}));
    // A local school without "vw/" still gets an answer.
    model.setIsLocal(true);
    model.setLocalUrl(std::string("http://192.0.2.10/"));
    EXPECT_EQ(replyTo("getRequestUrl"), (json{{"result", ""}}));

    // No override means the real reachability is used, which the test expects to be reachable on
    // the test machine.
    for (auto [status, online] : {std::pair{std::optional(net::Reachability::Status::NotReachable), 0},
                                  std::pair{std::optional(net::Reachability::Status::Reachable), 1},
                                  std::pair{std::optional<net::Reachability::Status>(), 1}}) {
        net::Reachability::shared().setOverride(status);
        EXPECT_EQ(replyTo("detectOnline"), (json{{"result", online}}));
    }

    // The app-info text keeps its order and spacing and escapes its values.
    model.setBaseCDN(std::string("b"));
    model.setRegisterCDN(std::nullopt);
    model.setZzjqCDN(std::nullopt);
    // Escapes a value the way the JSON library does, to build the expected text around the hostile
    // values.
    auto esc = [](const std::string& v) { return json(v).dump(); };
    // The first three keys are written with " : " and the rest with ": "; the comparison is of the
    // exact text, so a change of spacing or order fails even though the JSON would be the same.
    std::string expected = "{\"im_type\" : 1, \"app_type\" : 1, \"dev_type\" : 1, \"regId\": " + esc(kHostile + "cid") +
                           ", \"site_id\": \"site-7\", \"client_code\": " + esc(session::getUUIDst()) +
                           ", \"terminal_cdn\": \"https://t.example/\", \"jq_cdn\": \"(null)\", \"base_cdn\": \"b\", "
                           "\"register_cdn\": \"(null)\", \"zzjq_cdn\": \"(null)\", \"vw_cdn\": " + esc(kHostile) + "}";
    auto info = replyTo("getAppInfo");
    ASSERT_TRUE(info && (*info)["result"].is_string());
    EXPECT_EQ((*info)["result"], expected);
    // The reply must also parse as JSON and give back the original values.
    json parsed = json::parse((*info)["result"].get<std::string>());
    EXPECT_EQ(parsed["regId"], kHostile + "cid");
    EXPECT_EQ(parsed["vw_cdn"], kHostile);

    // The page's colour, hostile or not, is stored as text; a number as its decimal text.
    callAndDrain("changeStatusColor", {{"color", "#ff0000"}});
    EXPECT_EQ(home->statusColor(), "#ff0000");
    EXPECT_EQ(home->statusBar()->backgroundColor(), colorWithHexString("#ff0000"));
    // A number is stored as its decimal digits, "123456", and then read as a hex colour.
    callAndDrain("changeStatusColor", {{"color", 123456}});
    EXPECT_EQ(home->statusColor(), "123456");
    EXPECT_EQ(home->statusBar()->backgroundColor(), colorWithHexString("#123456"));
    callAndDrain("changeStatusColor", {{"color", kHostile}});
    EXPECT_EQ(home->statusColor(), kHostile);
    // Text that is not a colour is still stored, but leaves the strip clear.
    EXPECT_EQ(home->statusBar()->backgroundColor(), ui::Color::clear());
}

TEST_F(STHomeViewControllerTest, OutLinkPagesOpenThroughTheHomeContainersOwnOperations) {
    showHome();
    // Sets the page colour first, so the end of the test can check it comes back after the
    // out-link pages close.
    callAndDrain("changeStatusColor", {{"color", "#ff0000"}});
    std::string address = page("mini.html", "<p>mini</p>");
    callAndDrain("jump2OutlinkPage", {{"obj", {{"title", kHostile}, {"url", address}, {"color", "#123456"}}}});
    settle();
    // The out-link page is presented modally over the home screen; the cast fails if another kind
    // of controller was shown.
    auto mini = std::dynamic_pointer_cast<portal::OLMiniProgramStyleViewController>(home->presentedViewController());
    ASSERT_TRUE(mini);
    EXPECT_EQ(mini->titleStr(), kHostile);
    EXPECT_EQ(mini->urlStr(), address);
    EXPECT_EQ(mini->naviColor(), "#123456");
    EXPECT_EQ(mini->titleLabel()->text(), kHostile);
    EXPECT_EQ(mini->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    // Closing through the mini page's own back action returns to the home screen before the
    // landscape page is opened.
    mini->backItemClicked();
    settle();

    std::string game = page("game.html", "<p>game</p>");
    callAndDrain("jump2OutlinkLandscapePage", {{"url", game}});
    settle();
    auto landscape =
        std::dynamic_pointer_cast<portal::OMOutLinkLandscapeViewController>(home->presentedViewController());
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->urlStr(), game);
    // Opening the landscape page has set the delegate's landscape flag.
    EXPECT_TRUE(shell->landscape);
    landscape->backToLastViewController();
    settle();
    EXPECT_FALSE(shell->landscape);
    // Coming back shows the page's own colour again.
    EXPECT_EQ(home->statusBar()->backgroundColor(), colorWithHexString("#ff0000"));
}

TEST_F(STHomeViewControllerTest, AfterTheLandscapePageClosesThePortalFillsTheUprightWindowAgain) {
    showHome();
    // The frames before turning, to compare with the frames after turning back.
    const ui::Rect homeFrame = home->view()->frame();
    const ui::Rect webFrame = home->webView()->frame();
    ASSERT_EQ(homeFrame, (ui::Rect{0, 0, 375, 667}));
    ASSERT_EQ(webFrame, (ui::Rect{0, 20, 375, 647}));
    // The page carries the usual bridge hand-shake function, so it can call a native handler
    // itself.
    std::string game = page("turned.html",
                            "<script>function setupWebViewJavascriptBridge(callback) {"
                            "  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }"
                            "  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }"
                            "  window.WVJBCallbacks = [callback];"
                            "  var f = document.createElement('iframe'); f.style.display = 'none';"
                            "  f.src = 'https://__bridge_loaded__'; document.documentElement.appendChild(f);"
                            "  setTimeout(function () { document.documentElement.removeChild(f); }, 0);"
                            "}</script><p>turned</p>");
    callAndDrain("jump2OutlinkLandscapePage", {{"url", game}});
    settle();
    auto landscape =
        std::dynamic_pointer_cast<portal::OMOutLinkLandscapeViewController>(home->presentedViewController());
    ASSERT_TRUE(landscape);

    // The screen turns the way the desktop host turns it: after the flag has changed.
    auto turn = [&](ui::InterfaceOrientation orientation, ui::Size size) {
        ui::Application::shared().setInterfaceOrientation(orientation);
        window->transitionToSize(size);
        settle();
    };
    turn(ui::InterfaceOrientation::LandscapeRight, {667, 375});
    // The page load is awaited after turning, so the frame checks see the final layout.
    ASSERT_TRUE(waitForLoad(*landscape->webView(), game));
    EXPECT_EQ(landscape->view()->frame(), (ui::Rect{0, 0, 667, 375}));
    EXPECT_EQ(landscape->webView()->frame(), (ui::Rect{0, 0, 667, 375}));

    // The page's own back call closes it in landscape; the screen turns upright after.
    evaluate(*landscape->webView(), "setupWebViewJavascriptBridge(function (b) { b.callHandler('backLastVC'); });");
    // Dismissal is asynchronous, so the test waits until nothing is presented any more.
    ASSERT_TRUE(waitFor([&] { return !home->presentedViewController(); }));
    EXPECT_FALSE(shell->landscape);
    // Turning upright again must restore the original frames, 375 by 667 and 375 by 647 at y 20.
    turn(ui::InterfaceOrientation::Portrait, {375, 667});
    EXPECT_EQ(home->view()->frame(), homeFrame);
    EXPECT_EQ(home->webView()->frame(), webFrame);
}

TEST_F(STHomeViewControllerTest, LogoutHandlersSignOutAndForgetTheSession) {
    struct Case {
        const char* handler;
        // Only the "jump2LoginPage" handler marks the model as logged out on purpose; "logout"
        // leaves that flag unset.
        bool setsLoginOut;
    };
    for (auto c : {Case{"logout", false}, Case{"jump2LoginPage", true}}) {
        SCOPED_TRACE(c.handler);
        TearDown();
        SetUp();
        auto& model = LoginModel::sharedInstance();
        model.setIsLogin(true);
        // A saved session cookie that the logout must erase.
        saveSessionCookies(json::array({lm.properties()}));
        showHome();
        // A pending address on the delegate, which logging out must also clear.
        shell->setUrlStr(std::string("http://127.0.0.1/pending"));
        EXPECT_FALSE(model.isLoginOut());
        call(c.handler);
        // The handlers give no reply, so the login flag turning false is what signals they have
        // run.
        ASSERT_TRUE(waitFor([&] { return !model.isLogin(); }));
        EXPECT_EQ(model.isLoginOut(), c.setsLoginOut);
        ASSERT_TRUE(waitForLoad(*home->webView()));
        EXPECT_EQ(home->webView()->url(), "about:blank");
        // The saved copy, the shared storage and the pending address all have to be gone.
        EXPECT_TRUE(session::savedSessionCookies().empty());
        EXPECT_TRUE(net::CookieStorage::shared().cookies().empty());
        EXPECT_FALSE(shell->urlStr());
        // The web view's own store lost them too: a page of the same host gets neither.
        std::string probe = page("probe.html", "<p>probe</p>");
        // A page on the same host as the portal shows whether the web view's own store still holds
        // the cookie.
        home->webView()->loadRequest(web::URLRequest(probe));
        ASSERT_TRUE(waitForLoad(*home->webView(), probe));
        auto cookie = evaluate(*home->webView(), "document.cookie");
        ASSERT_TRUE(cookie);
        EXPECT_EQ(cookie->get<std::string>().find("lm="), std::string::npos) << *cookie;
    }
}

TEST_F(STHomeViewControllerTest, UntrustedPagesAndSubframesGetNothing) {
    // A server on another port, so its pages have an origin other than the portal's.
    LocalServer other;  // another origin: neither the portal's, the platform's nor the school's
    // A stranger's page gets no interface from the hand-shake, so it speaks to the channel
    // the way the interface would.
    other.page("/stranger", R"(<p>stranger</p><script>
      window.portalLog = [];
      document.addEventListener('kelvo-bridge-in', function (e) { portalLog.push(e.detail); });
      ['getAppInfo', 'getRequestUrl', 'logout'].forEach(function (name, i) {
        document.dispatchEvent(new CustomEvent('kelvo-bridge-out',
          {detail: JSON.stringify({handlerName: name, data: {}, callbackId: 'cb_' + i})}));
      });
    </script>)");
    // Run inside a frame of another origin, it reports what it could see and whether it could
    // reach the parent document.
    other.page("/child", R"(<script>
      var seen = {bridge: typeof window.WebViewJavascriptBridge,
                  channel: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvoBridge)};
      try { parent.document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: '{"handlerName":"logout"}'})); seen.parent = 'reached'; }
      catch (e) { seen.parent = 'refused'; }
      parent.postMessage(JSON.stringify(seen), '*');
    </script>)");
    showHome();
    auto& model = LoginModel::sharedInstance();
    model.setIsLogin(true);
    // Collects log lines from here on, so only refusals caused by this test are counted.
    LogCapture log;

    // A push may open any web page, but a stranger's page reaches no handler.
    foundation::NotificationCenter::defaultCenter().post(portal::kBackGeTuiPushLoadNewWeb,
                                                         json{{"payload", other.url("/stranger")}});
    ASSERT_TRUE(waitForLoad(*home->webView(), other.url("/stranger")));
    // One refusal line per faked call; all three must be logged.
    ASSERT_TRUE(waitFor([&] {
        auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                   return l.find("untrusted page") != std::string::npos;
               }) >= 3;
    }));
    // No answer reached the stranger's page.
    EXPECT_EQ(pageLog(), json::array());
    // Still logged in, so the faked logout did nothing.
    EXPECT_TRUE(model.isLogin());

    // A subframe of the portal's own page sees no bridge and cannot reach the page's.
    std::string host = page("frame.html", R"(<script>
      window.frameSaw = null;
      window.addEventListener('message', function (e) { window.frameSaw = e.data; });
    </script><iframe src=")" + other.url("/child") + R"("></iframe>)");
    home->webView()->loadRequest(web::URLRequest(host));
    ASSERT_TRUE(waitFor([&] {
        auto saw = evaluate(*home->webView(), "window.frameSaw");
        return saw && saw->is_string();
    }));
    json saw = json::parse(evaluate(*home->webView(), "window.frameSaw")->get<std::string>());
    // The frame saw no bridge object, no message channel, and its dispatch to the parent threw
    // because of the origin boundary.
    EXPECT_EQ(saw, (json{{"bridge", "undefined"}, {"channel", false}, {"parent", "refused"}}));
    EXPECT_TRUE(model.isLogin());
}

// The portal's server may move the portal address to another origin (http to https, another
// host of the school): the page a load of the address ends on gets the bridge. A page the
// portal later links to, or a push's foreign page, gets none, and its hand-shake is logged.
// The origin change of http to https is stood for by another port of this machine.
TEST_F(STHomeViewControllerTest, ThePageALoadOfATrustedAddressEndsOnGetsTheBridgeAndNoOtherDoes) {
    platformserver::PlatformServer other;
    ASSERT_GT(other.start(), 0);
    const std::string port = std::to_string(server.port());
    const std::string otherHost = "http://localhost:" + port;  // the same server by another name
    auto movedTo = [](const platformserver::PlatformServer& from, const std::string& to) {
        std::string encoded;
        // Every byte that is not a letter or digit is percent-encoded: ':' is 0x3A, so c >> 4 is 3
        // and c & 15 is 10, giving "%3A"; '/' becomes "%2F".
        for (unsigned char c : to) {
            static const char* hex = "0123456789ABCDEF";
            if (std::isalnum(c)) {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }
        // The server's redirect endpoint sends the browser on to the decoded address.
        return from.baseUrl() + "/redirect?to=" + encoded;
    };
    auto portalOn = [](const std::string& base) { return base + "/portal/index.html?site=A"; };
    auto push = [](const std::string& address) {
        foundation::NotificationCenter::defaultCenter().post(portal::kBackGeTuiPushLoadNewWeb, json{{"payload", address}});
    };
    // A real click on an anchor, so the navigation is the page's own and not a load started by the
    // screen.
    auto followLink = [this](const std::string& address) {
        ASSERT_TRUE(evaluate(*home->webView(), "(function () { var a = document.createElement('a'); a.href = " +
                                                   json(address).dump() +
                                                   "; document.body.appendChild(a); a.click(); return true; })()"));
    };

    struct Row {
        const char* name;
        std::string portal;
        std::function<void()> then;  // after the portal shows, if anything
        std::string endsOn;          // the page the view shows at the end
        bool bridge;
    };
    // Each row states which page the view ends on and whether that page gets the bridge: a
    // redirect of the screen's own load keeps it, a link clicked in the page or a push's foreign
    // page does not.
    const std::vector<Row> rows = {
        {"the portal on its own origin", portalAddress("A"), {}, portalAddress("A"), true},
        {"a redirect to another host of the school", movedTo(server, portalOn(otherHost)), {}, portalOn(otherHost), true},
        {"a redirect to another origin, as from http to https", movedTo(server, portalOn(other.baseUrl())), {},
         portalOn(other.baseUrl()), true},
        {"a link from the portal to a foreign page", portalAddress("A"),
         [&] { followLink(portalOn(other.baseUrl())); }, portalOn(other.baseUrl()), false},
        {"a push of a portal address that the server moves", portalAddress("A"),
         [&] { push(movedTo(server, portalOn(other.baseUrl()))); }, portalOn(other.baseUrl()), true},
        {"a push of a foreign address that its server moves", portalAddress("A"),
         [&] { push(movedTo(other, portalOn(otherHost))); }, portalOn(otherHost), false},
    };
    // Each row builds a new screen on the same window, because the fixture's teardown is not run
    // between rows.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        setPortal(row.portal);
        home = std::make_shared<portal::STHomeViewController>();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        settle();
        // Rows with a later action wait for the portal and one answer first, so the action starts
        // from a page that already has the bridge.
        if (row.then) {
            ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("A")));
            ASSERT_TRUE(replyTo("getRequestUrl"));
            row.then();
        }
        ASSERT_TRUE(waitForLoad(*home->webView(), row.endsOn)) << home->webView()->url();
        if (row.bridge) {
            EXPECT_TRUE(replyTo("getRequestUrl"));
        } else {
            // The exact log line expected, naming the serialized origin of the page it refused.
            const std::string refusal =
                "hand-shake from an untrusted page (" + web::Origin::fromURL(row.endsOn)->serialized() + ") refused";
            EXPECT_TRUE(waitFor([&] { return log.contains(refusal); })) << refusal;
            // The refused page has no bridge object at all.
            EXPECT_EQ(evaluate(*home->webView(), "typeof window.WebViewJavascriptBridge"), json("undefined"));
        }
        // Detaching the root first stops the screen from reacting while its cookies are cleared.
        window->setRootViewController(nullptr);
        bool cleared = false;
        // The view's own cookie store is emptied, and the callback awaited, before the next row
        // loads anything.
        home->webView()->deleteCookies({"lm", "tlm", "jqlgin"}, [&] { cleared = true; });
        waitFor([&] { return cleared; });
        home.reset();
    }
}

// Our load of the portal may wait for the cookie copies; a navigation of the page showing
// that starts and commits meanwhile is the page's, not ours, and earns no trust: one to a
// foreign page, and one to another address of the portal's origin (an open redirect) that
// ends on a foreign page. Views of their own stand where the page's navigation starts and
// where it commits, so both happen while ours still waits.
TEST_F(STHomeViewControllerTest, APageNavigationBeforeOurLoadStartsIsNotTrusted) {
    LocalServer other;
    other.page("/elsewhere", "<p>elsewhere</p>");
    showHome();
    // Builds a separate, loaded web view; it only serves as the navigation object passed to the
    // screen's callbacks.
    auto showing = [](const std::string& address) {
        auto view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
        view->loadRequest(web::URLRequest(address));
        EXPECT_TRUE(waitForLoad(*view, address));
        return view;
    };
    const auto landed = showing(other.url("/elsewhere"));
    struct Row {
        const char* name;
        std::string startsAt;
    };
    const Row rows[] = {
        {"a foreign page", other.url("/elsewhere")},
        {"another address of the portal's origin", portalAddress("B")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = showing(row.startsAt);
        // A login loads the portal again; before it starts, the page's own navigation does.
        LoginModel::sharedInstance().setIsLogin(false);
        LoginModel::sharedInstance().setIsLogin(true);
        // The checks below only mean something while that load is still waiting.
        ASSERT_TRUE(home->webView()->isCopyingCookies()) << "the portal load waits for the cookies";
        // A navigation that starts and commits on views the screen did not load, fed straight into
        // its delegate callbacks.
        home->didStartProvisionalNavigation(*started);
        home->didCommitNavigation(*landed);
        // The foreign origin must not have been added to the bridge's origin list.
        EXPECT_FALSE(home->bridge()->trustedOrigins().containsURL(other.url("/elsewhere")));
        // Our own load then ends on the portal, which answers.
        ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("A")));
        // The portal still answers once the screen's own load finishes.
        EXPECT_TRUE(replyTo("getRequestUrl"));
    }
}

TEST_F(STHomeViewControllerTest, PushesOpenTheirPagesAndEachAlertAnswersForItsOwn) {
    showHome();
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::string a = portalAddress("pushA"), b = portalAddress("pushB"), c = portalAddress("pushC");

    struct Greeting {
        std::optional<int> userType;
        std::string message;
    };
    // The greeting depends on the user type: type 2 gets one wording, type 1 and no user at all
    // another.
    for (const auto& g : {Greeting{2, "您收到一条消息，是否点击查看？"}, Greeting{1, "你收到一条消息，是否点击查看？"},
                          Greeting{std::nullopt, "你收到一条消息，是否点击查看？"}}) {
        std::shared_ptr<UserModel> user;
        if (g.userType) {
            user = std::make_shared<UserModel>();
            user->user_type = *g.userType;
        }
        LoginModel::sharedInstance().setUserModel(user);
        center.post(portal::kGeTuiPushLoadNewWeb, json{{"payload", a}});
        auto alerts = ui::TaggedAlertView::visibleAlertViews();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "提醒");
        EXPECT_EQ(alerts[0]->message(), g.message);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "取消");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "确定");
        // Button 0 is the cancel button; it drops the push without opening anything.
        alerts[0]->clickButtonAtIndex(0);
        settle();
    }
    // Cancelling every alert leaves no pending pushes.
    EXPECT_TRUE(home->activeArray().empty());

    // Two pushes before any answer: each "确定" opens its own page; "取消" drops its own.
    center.post(portal::kGeTuiPushLoadNewWeb, json{{"payload", a}});
    center.post(portal::kGeTuiPushLoadNewWeb, json{{"payload", b}});
    // Pending pushes are kept in arrival order, and the screen's url is the latest push's address
    // even though nothing has opened yet.
    EXPECT_EQ(home->activeArray(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(home->url(), b);
    auto alerts = ui::TaggedAlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 2u);
    // Button 1 confirms: the first alert opens its own address, a, and removes only a from the
    // pending list.
    alerts[0]->clickButtonAtIndex(1);
    ASSERT_TRUE(waitForLoad(*home->webView(), a));
    EXPECT_EQ(home->activeArray(), std::vector<std::string>{b});
    alerts[1]->clickButtonAtIndex(0);
    // Cancelling the second alert removes b without opening it.
    EXPECT_TRUE(home->activeArray().empty());
    center.post(portal::kGeTuiPushLoadNewWeb, json{{"payload", c}});
    ui::TaggedAlertView::visibleAlertViews().back()->clickButtonAtIndex(1);
    ASSERT_TRUE(waitForLoad(*home->webView(), c));
    // Site pushB was never loaded, only announced.
    EXPECT_TRUE(portalRequests("pushB").empty());

    // Payloads that open nothing: none, empty, not a web address.
    for (const json& info : {json(), json::object(), json{{"payload", ""}}, json{{"payload", 7}},
                             json{{"payload", "javascript:alert(1)"}}, json{{"payload", "file:///etc/passwd"}}}) {
        SCOPED_TRACE(info.dump());
        // A null JSON is sent as no user info at all rather than as a null value.
        center.post(portal::kGeTuiPushLoadNewWeb, info.is_null() ? std::nullopt : std::optional(info));
        center.post(portal::kBackGeTuiPushLoadNewWeb, info.is_null() ? std::nullopt : std::optional(info));
        EXPECT_TRUE(ui::TaggedAlertView::visibleAlertViews().empty());
        EXPECT_TRUE(home->activeArray().empty());
    }
    // None of those changed the address last opened.
    EXPECT_EQ(home->url(), c);

    // A tapped push opens at once, no alert.
    center.post(portal::kBackGeTuiPushLoadNewWeb, json{{"payload", b}});
    EXPECT_TRUE(ui::TaggedAlertView::visibleAlertViews().empty());
    ASSERT_TRUE(waitForLoad(*home->webView(), b));
    EXPECT_EQ(home->url(), b);

    // The delegate's pending address opens when the screen is next shown, once.
    for (const char* pending : {"javascript:alert(1)", "PENDING"}) {
        // The placeholder word stands for a portal address; the other value is a non-web address.
        std::string address = std::string(pending) == "PENDING" ? portalAddress("pending") : pending;
        shell->setUrlStr(address);
        auto cover = std::make_shared<ui::ViewController>();
        cover->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        // Covering the screen full-screen and dismissing the cover makes it appear again, which is
        // when it reads the pending address.
        home->presentViewController(cover, false);
        settle();
        // While covered, the pending address is still there.
        EXPECT_TRUE(shell->urlStr());
        home->dismissViewController(false);
        settle();
        // After reappearing, the address is consumed whether it was opened or not.
        EXPECT_FALSE(shell->urlStr());
    }
    // Only the http address from the second round is loaded.
    ASSERT_TRUE(waitForLoad(*home->webView(), portalAddress("pending")));
    EXPECT_EQ(home->url(), portalAddress("pending"));
}

TEST_F(STHomeViewControllerTest, PushIdRetryTicksEveryMinuteOnTheMainThreadUntilStopped) {
    struct Case {
        std::optional<std::string> state;
        int bindsAfterTwoMinutes;
    };
    // Only a saved push-id state of "getCidFailed" keeps the retry going; a success state or no
    // state at all gives no binds.
    for (const auto& c : {Case{"getCidFailed", 3}, Case{"getCidSuccess", 0}, Case{std::nullopt, 0}}) {
        SCOPED_TRACE(c.state.value_or("none"));
        TearDown();
        SetUp();
        // The push-id state is read from the standard defaults under "GTPushCid".
        if (c.state) foundation::UserDefaults::standard().setString("GTPushCid", *c.state);
        showHome();
        int atLoad = shell->binds;
        // Two minutes on the manual clock; with the failed state that must total three binds,
        // counting any made at load, which is at most one.
        foundation::MainLoop::shared().advance(120);
        EXPECT_EQ(shell->binds, c.bindsAfterTwoMinutes);
        EXPECT_LE(atLoad, 1);
        foundation::NotificationCenter::defaultCenter().post(portal::kSTOPNSTimer);
        // A second stop message must be harmless after the first.
        foundation::NotificationCenter::defaultCenter().post(portal::kSTOPNSTimer);
        // Ten more minutes pass with no further binds once stopped.
        foundation::MainLoop::shared().advance(600);
        EXPECT_EQ(shell->binds, c.bindsAfterTwoMinutes);
        EXPECT_FALSE(shell->bindOffMain);
    }
}

namespace {

// The application delegate's part of the chat kit: its answers become "WechatAuthCode".
struct ChatAnswers : wechat::WXApiDelegate {
    // A missing code becomes an empty text; the state is passed on as given.
    void onResp(const wechat::SendAuthResp& resp) override {
        foundation::NotificationCenter::defaultCenter().post(
            portal::kWechatAuthCode, json{{"code", resp.code.value_or("")}, {"state", resp.state}});
    }
};

}  // namespace

TEST_F(STHomeViewControllerTest, OnlyTheAnswerToThePortalsOwnChatRequestReachesThePageOnce) {
    wechat::WXApi::reset();
    // The kit has to be registered before requests can be made or answered.
    ASSERT_TRUE(wechat::WXApi::registerApp("wx0123456789", "https://kelvo.example/ul/"));
    ChatAnswers answers;
    // Links the simulated chat app opens come straight back into the kit, which passes the answer
    // to ChatAnswers.
    wechat::WechatSimulator::setLinkOpener([&](const std::string& link, wechat::WechatSimulator::Route) {
        return wechat::WXApi::handleOpenURL(link, &answers);
    });
    showHome();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto wechatCalls = [&] { return entriesFor("onWechatResult2H5"); };

    callAndDrain("getWechatAuthCode");
    auto pending = wechat::WXApi::pendingRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].scope, "snsapi_userinfo");
    std::string state = pending[0].state;
    // The portal's own request uses a state starting with "8888" and longer than those four
    // characters.
    ASSERT_EQ(state.rfind("8888", 0), 0u);
    EXPECT_GT(state.size(), 4u);

    // Answers that are not the portal's own are ignored while it waits.
    for (const json& forged : {json{{"code", "c123"}, {"state", "123"}}, json{{"code", "c8888"}, {"state", "8888"}},
                               json{{"code", "cx"}, {"state", state + "x"}}, json{{"code", 5}, {"state", 5}}}) {
        center.post(portal::kWechatAuthCode, forged);
    }
    // The simulated app answers the real request with a code equal to the hostile text.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Code, kHostile));
    ASSERT_TRUE(waitFor([&] { return !wechatCalls().empty(); }));
    callAndDrain("detectOnline");
    // Exactly one call into the page, carrying the hostile code unchanged as its result.
    EXPECT_EQ(wechatCalls(), (json::array({{{"page", "onWechatResult2H5"}, {"data", {{"result", kHostile}}}}})));

    // The same answer again, or a refusal of a later request, brings nothing.
    center.post(portal::kWechatAuthCode, json{{"code", "again"}, {"state", state}});
    callAndDrain("getWechatAuthCode");
    // The second request is refused by the simulated app, which must not call the page either.
    ASSERT_TRUE(wechat::WechatSimulator::answer(wechat::WechatSimulator::Answer::Refusal));
    settle();
    callAndDrain("detectOnline");
    EXPECT_EQ(wechatCalls().size(), 1u);
    // Clearing the opener and the kit so other tests do not see this test's setup.
    wechat::WechatSimulator::setLinkOpener({});
    wechat::WXApi::reset();
}

TEST_F(STHomeViewControllerTest, NavigationPolicyOpensSupportChatPhoneAndNewWindowsHereAndAllowsEverything) {
    showHome();
    // The support chat address the screen opens for links naming the mqq scheme.
    const std::string support = portal::STHomeViewController::supportChatLink();
    const std::string other = portalAddress("B");
    struct Row {
        const char* name;
        std::string url;
        bool newWindow;
        std::set<std::string> openable;
        std::vector<std::string> opened;
        std::string shown;  // the home view's address after the decision
    };
    // "mqq" anywhere in the address makes the screen open the support chat when that scheme can be
    // opened; "tel:" opens the same number under the telprompt scheme; a link for a new window is
    // loaded in this view.
    const std::vector<Row> rows = {
        {"mqq anywhere, app present", portalAddress("A") + "&x=mqq", false, {"mqq"}, {support}, portalAddress("A")},
        {"phone, can dial", "tel:10086", false, {"telprompt"}, {"telprompt:10086"}, portalAddress("A")},
        {"a link without a target frame opens here", other, true, {}, {}, other},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& app = ui::Application::shared();
        // Only the listed schemes report as openable on this row.
        app.setOpenableSchemes(row.openable);
        // Opened addresses are compared only from this point, since earlier rows add to the same
        // list.
        const std::size_t before = app.openedURLs().size();
        web::NavigationAction action;
        action.request = web::URLRequest(row.url);
        action.targetFrameIsNull = row.newWindow;
        std::vector<web::NavigationActionPolicy> decisions;
        home->decidePolicyForNavigationAction(*home->webView(), action,
                                              [&](web::NavigationActionPolicy p) { decisions.push_back(p); });
        // The decision handler is called exactly once, and every case is allowed, including the
        // ones handed to other apps.
        EXPECT_EQ(decisions, std::vector<web::NavigationActionPolicy>{web::NavigationActionPolicy::Allow});
        EXPECT_EQ(std::vector<std::string>(app.openedURLs().begin() + before, app.openedURLs().end()), row.opened);
        // The first two rows leave the view on portal A; the new-window link ends on site B.
        EXPECT_TRUE(waitForLoad(*home->webView(), row.shown));
    }
}
