/*
 * Tests the web view against a LocalServer on the loopback address. They cover the user agent,
 * cookie copies into and out of the view's store, which addresses may load, script dialogs,
 * navigation decisions, user scripts, snapshots, deeply nested script results and the numeric
 * locale. Each test gets a fresh server from the fixture and builds views through makeView.
 * Instead of sleeping, a test waits on the main loop until the server has recorded a request or a
 * script returns a value. Tests that use the shared cookie storage clear it before and after,
 * because it is shared across tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <langinfo.h>

#include <libsoup/soup.h>

#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "platform/net/SoupAccess.h"
#include "platform/ui/Render.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace webtest;

namespace {

class WebViewTest : public ::testing::Test {
protected:
    // Runs once per suite, before any fixture is built, so GTK is up before the first makeView.
    static void SetUpTestSuite() { initToolkit(); }

    // The 375x600 frame is the space that click coordinates and the snapshot colour probe in these
    // tests fall inside.
    std::shared_ptr<web::WebView> makeView(const std::string& applicationName = "KELVO-IOS iphone") {
        web::WebViewConfiguration configuration;
        configuration.applicationNameForUserAgent = applicationName;
        configuration.mediaPlaybackRequiresUserAction = false;
        return std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), configuration);
    }

    // Built fresh for every test, so request lists and routes never carry over between tests.
    LocalServer server;
};

// Acts like the portal's policy: a request for a new window loads in this view.
struct InPlaceDelegate : web::NavigationDelegate {
    std::vector<web::NavigationAction> actions;
    // A null target frame means the page asked for a new window. The request is loaded in this
    // view, and the action is still answered with Allow, so every decision gets an answer.
    void decidePolicyForNavigationAction(web::WebView& view, const web::NavigationAction& action,
                                         web::ActionDecisionHandler handler) override {
        actions.push_back(action);
        if (action.targetFrameIsNull) view.loadRequest(action.request);
        handler(web::NavigationActionPolicy::Allow);
    }
};

}  // namespace

// Each round uses its own path, so requestsFor sees only that view's request. The second name is
// itself a whole user-agent string. The checks still require the standard "Mozilla/5.0 (" start
// and the name after one space at the very end, so the name is appended rather than used in place
// of the standard string.
TEST_F(WebViewTest, UserAgentIsTheStandardOneEndingWithTheApplicationName) {
    int round = 0;
    for (std::string name : {"KELVO-IOS iphone",
                             "Mozilla/5.0 (iPhone; CPU iPhone OS 16_1_2 like Mac OS X) AppleWebKit/604.4.7 (KHTML, like "
                             "Gecko) Mobile/15C153 KELVO-IOS iphone"}) {
        std::string path = "/ua" + std::to_string(++round);
        server.page(path, "<p>ua</p>");
        auto view = makeView(name);
        ASSERT_TRUE(view->loadRequest(web::URLRequest(server.url(path))));
        ASSERT_TRUE(server.waitForRequest(path));
        std::string seen = server.requestsFor(path).front().userAgent;
        EXPECT_EQ(seen, view->userAgent());
        EXPECT_TRUE(seen.rfind("Mozilla/5.0 (", 0) == 0) << seen;
        // Keeps substr's start in range: the 16-character name "KELVO-IOS iphone" needs a user
        // agent of at least 18 characters.
        ASSERT_GT(seen.size(), name.size() + 1);
        EXPECT_EQ(seen.substr(seen.size() - name.size() - 1), " " + name);
        // No engine version after the application name.
        EXPECT_EQ(seen.find(name + "/"), std::string::npos);
    }
}

TEST_F(WebViewTest, CookiesCopiedInReachTheFirstRequestAlongWithHeaders) {
    server.page("/first", "<p>first</p>");
    auto view = makeView();
    SoupCookie* lm = soup_cookie_new("lm", "s3ss10n", "127.0.0.1", "/", -1);
    SoupCookie* tlm = soup_cookie_new("tlm", "t0k", "127.0.0.1", "/", -1);
    bool copied = false;
    view->addCookies({lm, tlm}, [&] { copied = true; });
    // The test frees its cookies right after addCookies returns, so the call is expected not to
    // keep these pointers.
    soup_cookie_free(lm);
    soup_cookie_free(tlm);
    web::URLRequest request(server.url("/first"));
    request.headers = {{"X-Kelvo", "1"}};
    // Asked for at once; the view holds it until the copies are in its store.
    ASSERT_TRUE(view->loadRequest(request));
    ASSERT_TRUE(server.waitForRequest("/first"));
    // copied must already be true when the server has seen the request; that is what shows the
    // load waited for the copy.
    EXPECT_TRUE(copied);
    auto first = server.requestsFor("/first").front();
    EXPECT_NE(first.cookie.find("lm=s3ss10n"), std::string::npos) << first.cookie;
    EXPECT_NE(first.cookie.find("tlm=t0k"), std::string::npos) << first.cookie;
    EXPECT_EQ(first.headers.find("X-Kelvo")->second, "1");
}

namespace {

// Deletes each cookie the storage lists, leaving it empty.
void clearSharedCookies() {
    auto& storage = net::CookieStorage::shared();
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);
}

// What the view's own store holds, read the way the shared storage reads its cookies.
std::vector<net::Cookie> webStoreCookies(web::WebView& view) {
    // Shared with the callback, so a reply that arrives after the wait gave up still has somewhere
    // to land.
    struct Read {
        bool done = false;
        std::vector<net::Cookie> cookies;
    };
    auto read = std::make_shared<Read>();
    // Reads the store through the process pool's private implementation. The callback converts
    // each SoupCookie with net::cookieFromSoup and then frees it.
    view.configuration().processPool->impl().pool->readCookies([read](std::vector<SoupCookie*> cookies, const std::string&) {
        for (SoupCookie* cookie : cookies) {
            read->cookies.push_back(net::cookieFromSoup(cookie));
            soup_cookie_free(cookie);
        }
        read->done = true;
    });
    waitFor([&] { return read->done; });
    return read->cookies;
}

}  // namespace

// The four cookies cover host-only and domain-wide, session and expiring, every combination of the
// two boolean flags, and each SameSite value. The shared storage is cleared right after the copy,
// so each later round trip starts from an empty store and can expect exactly one cookie.
TEST_F(WebViewTest, EveryCookieAttributeSurvivesTheCopyIntoAWebViewAndBack) {
    using net::SameSite;
    const net::Cookie cookies[] = {
        {"hostOnly", "1", "127.0.0.1", "/", std::nullopt, false, false, SameSite::None},
        {"domainWide", "2", ".kelvo.test", "/portal", 4102444800.0, true, true, SameSite::Strict},
        {"lax", "3", "127.0.0.1", "/a", 4102444800.0, false, true, SameSite::Lax},
        {"strictSession", "4", "school.example", "/", std::nullopt, true, false, SameSite::Strict},
    };
    clearSharedCookies();
    for (const auto& c : cookies) net::CookieStorage::shared().setCookie(c);
    auto view = makeView();
    bool copied = false;
    view->copySharedCookies([&] { copied = true; });
    ASSERT_TRUE(waitFor([&] { return copied; }));
    clearSharedCookies();

    auto stored = webStoreCookies(*view);
    // Exactly four: the copy must neither add cookies nor merge any of them.
    ASSERT_EQ(stored.size(), std::size(cookies));
    for (const auto& c : cookies) {
        SCOPED_TRACE(c.name);
        auto found = std::find_if(stored.begin(), stored.end(), [&](const net::Cookie& s) { return s.name == c.name; });
        ASSERT_NE(found, stored.end());
        EXPECT_EQ(*found, c);
        // And back into the shared storage, whole.
        net::CookieStorage::shared().setCookie(*found);
        auto again = net::CookieStorage::shared().cookies();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0], c);
        clearSharedCookies();
    }
}

TEST_F(WebViewTest, StrictCookiesFromTheSharedStorageStayOffCrossSiteRequests) {
    // The session cookie arrives the way a login's does: a Set-Cookie answer to the HTTP
    // client. The web view gets it by the copy, then another site sends a form and an
    // image request to the cookie's host.
    server.server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "strict=s1; Path=/; SameSite=Strict");
        res.set_content("{}", "application/json");
    });
    server.server().Post("/post", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/html"); });
    server.server().Get("/img", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.page("/same", "<img src='/img?from=same'>");
    const std::string target = "http://127.0.0.1:" + std::to_string(server.port());
    server.page("/cross", "<img src='" + target + "/img?from=cross'><form method='post' action='" + target +
                              "/post'><input name='a' value='1'></form><script>document.forms[0].submit();</script>");
    clearSharedCookies();
    bool loggedIn = false;
    // The Set-Cookie answer puts the cookie into the shared storage. The size check confirms it is
    // the only cookie before the view copies.
    net::HttpClient::shared().get(server.url("/login"), nullptr, [&](const net::HttpResponse&) { loggedIn = true; });
    ASSERT_TRUE(waitFor([&] { return loggedIn; }));
    ASSERT_EQ(net::CookieStorage::shared().cookies().size(), 1u);

    auto view = makeView();
    // No completion callback is passed; the load below is asked for right away.
    view->copySharedCookies();
    // Same site: the cookie goes along, so it is in the view's store.
    view->loadRequest(web::URLRequest(server.url("/same")));
    ASSERT_TRUE(server.waitForRequest("/img"));
    // back() is the only /img request so far: the same-site one.
    EXPECT_NE(server.requestsFor("/img").back().cookie.find("strict=s1"), std::string::npos);

    // Another site (localhost is not 127.0.0.1's site) gets it sent nowhere.
    view->loadRequest(web::URLRequest("http://localhost:" + std::to_string(server.port()) + "/cross"));
    ASSERT_TRUE(server.waitForRequest("/post"));
    // Also waits for the cross page's image, so the loop below sees both cross-site requests.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/img").size() == 2; }));
    for (auto& r : server.requests()) {
        SCOPED_TRACE(r.path + "?" + r.params["from"]);
        // Only the form post and the image tagged from=cross are checked; the same-site image is
        // meant to carry the cookie.
        if (r.path == "/post" || r.params["from"] == "cross") {
            EXPECT_EQ(r.cookie.find("strict="), std::string::npos);
        }
    }
    clearSharedCookies();
}

// The three cookies are confirmed in the store first. The deletion of lm and tlm and the new lm
// copy are then both asked for without waiting, so the outcome depends on the order the view
// applies them: only lm=new and keep=1 may reach the server.
TEST_F(WebViewTest, RemovedCookiesAreGoneAndACopyAskedForMeanwhileSurvives) {
    server.page("/after", "<p>after</p>");
    auto view = makeView();
    bool first = false;
    view->copyCookies({{"lm", "old", "127.0.0.1", "/"}, {"tlm", "old", "127.0.0.1", "/"}, {"keep", "1", "127.0.0.1", "/"}},
                      [&] { first = true; });
    ASSERT_TRUE(waitFor([&] { return first; }));
    bool removed = false;
    view->deleteCookies({"lm", "tlm"}, [&] { removed = true; });
    // Asked for while the removal runs: it lands after the removal, so it stays.
    view->copyCookies({{"lm", "new", "127.0.0.1", "/"}});
    ASSERT_TRUE(view->loadRequest(web::URLRequest(server.url("/after"))));
    ASSERT_TRUE(server.waitForRequest("/after"));
    EXPECT_TRUE(removed);
    std::string cookie = server.requestsFor("/after").front().cookie;
    std::set<std::string> items;
    // Splits the Cookie header on "; " into a set, so order does not matter. "keep=1; lm=new"
    // gives {keep=1, lm=new}. The <= bound makes an empty header yield one empty item, which fails
    // the comparison.
    for (std::size_t at = 0; at <= cookie.size();) {
        std::size_t end = cookie.find("; ", at);
        if (end == std::string::npos) end = cookie.size();
        items.insert(cookie.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(items, (std::set<std::string>{"lm=new", "keep=1"})) << cookie;
}

// about:blank is refused by loadRequest too. Since each address is refused, url() is still empty
// afterwards.
TEST_F(WebViewTest, OnlyWebAddressesAreLoaded) {
    auto view = makeView();
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<p>x</p>", "about:blank",
                            "mqq://im/chat", "", "http://", "not an address"}) {
        EXPECT_FALSE(view->loadRequest(web::URLRequest(url))) << url;
    }
    EXPECT_TRUE(view->url().empty());
}

TEST_F(WebViewTest, HtmlTextWithoutBaseAddressShowsAsStaticText) {
    auto view = makeView();
    view->loadHTMLString(
        "<html><body><p>用户协议 &amp; terms</p>"
        "<script>document.body.innerText = 'script ran';</script>"
        "<img src=x onerror=\"document.body.innerText='handler ran'\"></body></html>");
    // Passes only if neither the inline script nor the image's onerror handler ran. The expected
    // text is the markup's own, with &amp; decoded.
    ASSERT_TRUE(waitFor([&] { return evaluate(*view, "document.body.innerText.trim()") == nlohmann::json("用户协议 & terms"); }));
    EXPECT_EQ(view->url(), "about:blank");
}

TEST_F(WebViewTest, ScriptDialogsShowNothingAndDoNotBlock) {
    server.page("/dialogs",
                "<script>alert('a'); var c = confirm('b'); var p = prompt('c');"
                "document.title = 'after:' + c + ':' + p;</script>");
    auto view = makeView();
    view->loadRequest(web::URLRequest(server.url("/dialogs")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/dialogs")));
    // "after:false:null" means confirm gave false and prompt gave null without waiting for anyone.
    EXPECT_EQ(evaluate(*view, "document.title"), nlohmann::json("after:false:null"));
    // alert returns at once, so the script's last value, 42, comes back.
    EXPECT_EQ(evaluate(*view, "alert('again'); 42"), nlohmann::json(42));
}

// The link fills the top-left 300x300 pixels, so the click at (50, 50) lands on it. target=_blank
// makes it a new-window action. Exactly one new-window action is expected, the click's, because
// window.open at load has no user gesture.
TEST_F(WebViewTest, TargetlessLinkLoadsInTheSameView) {
    server.page("/links",
                "<body style='margin:0'><a href='/second' target='_blank' "
                "style='display:block;width:300px;height:300px'>open</a>"
                "<script>window.open('/never');</script></body>");
    server.page("/second", "<p>second</p>");
    auto view = makeView();
    auto delegate = std::make_shared<InPlaceDelegate>();
    view->setNavigationDelegate(delegate);
    view->loadRequest(web::URLRequest(server.url("/links")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/links")));
    click(*view, 50, 50);
    ASSERT_TRUE(waitForLoad(*view, server.url("/second")));
    EXPECT_EQ(evaluate(*view, "document.body.innerText.trim()"), nlohmann::json("second"));
    int newWindowActions = 0;
    for (auto& a : delegate->actions) newWindowActions += a.targetFrameIsNull ? 1 : 0;
    EXPECT_EQ(newWindowActions, 1);
    // A pop-up without a user gesture is blocked outright.
    EXPECT_TRUE(server.requestsFor("/never").empty());
}

TEST_F(WebViewTest, EveryDecisionIsAnswered) {
    struct Policy : web::NavigationDelegate {
        std::string cancelPath;
        void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction& action,
                                             web::ActionDecisionHandler handler) override {
            if (action.request.url.find(cancelPath) != std::string::npos) {
                handler(web::NavigationActionPolicy::Cancel);
            }
            // Otherwise dropped unanswered: the view answers "allow" for it.
        }
    };
    server.page("/kept", "<p>kept</p>");
    server.page("/cancelled", "<p>cancelled</p>");
    auto view = makeView();
    auto policy = std::make_shared<Policy>();
    policy->cancelPath = "/cancelled";
    view->setNavigationDelegate(policy);
    view->loadRequest(web::URLRequest(server.url("/kept")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/kept")));
    view->loadRequest(web::URLRequest(server.url("/cancelled")));
    view->loadRequest(web::URLRequest(server.url("/kept?again")));
    // At least two, because requestsFor ignores the query, so /kept?again counts as /kept. Once it
    // has arrived, the earlier cancelled load has been decided.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/kept").size() >= 2; }));
    EXPECT_TRUE(server.requestsFor("/cancelled").empty());
}

// seenAtParse is set by the page's own inline script, so true shows the start script ran before
// parsing reached it. data-end being set shows the end script ran. startRan being undefined inside
// the iframe shows the scripts stayed out of child frames.
TEST_F(WebViewTest, UserScriptsRunAtStartAndEndOfTheTopFrameOnly) {
    server.page("/scripts", "<script>window.seenAtParse = window.startRan === true;</script><iframe src='/frame'></iframe>");
    server.page("/frame", "<p>frame</p>");
    web::WebViewConfiguration configuration;
    configuration.userContentController = web::UserContentController::create();
    configuration.userContentController->addUserScript("window.startRan = true;",
                                                        web::UserScriptInjectionTime::AtDocumentStart, true);
    configuration.userContentController->addUserScript(
        "document.documentElement.setAttribute('data-end', document.readyState);",
        web::UserScriptInjectionTime::AtDocumentEnd, true);
    auto view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), configuration);
    view->loadRequest(web::URLRequest(server.url("/scripts")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/scripts")));
    EXPECT_EQ(evaluate(*view, "window.seenAtParse"), nlohmann::json(true));
    EXPECT_EQ(evaluate(*view, "document.documentElement.getAttribute('data-end') !== null"), nlohmann::json(true));
    EXPECT_EQ(evaluate(*view, "document.querySelector('iframe').contentWindow.startRan === undefined"),
              nlohmann::json(true));
}

TEST_F(WebViewTest, SnapshotIsAPng) {
    auto view = makeView();
    view->loadHTMLString("<body style='background:#ff0000'><p>red</p></body>");
    ASSERT_TRUE(waitFor([&] { return evaluate(*view, "document.body.innerText.trim()") == nlohmann::json("red"); }));
    std::optional<std::vector<std::uint8_t>> png;
    bool done = false;
    view->takeSnapshot([&](std::optional<std::vector<std::uint8_t>> bytes) {
        png = std::move(bytes);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(png.has_value());
    // Keeps the byte indexes below in range; bytes 1 to 3 of a PNG signature spell "PNG".
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ((*png)[1], 'P');
    EXPECT_EQ((*png)[2], 'N');
    EXPECT_EQ((*png)[3], 'G');
    // A rendered view tree shows the last snapshot.
    auto image = ui::renderView(*view, 1);
    ASSERT_NE(image, nullptr);
    // (200, 300) lies inside the 375x600 frame, on the body's red background rather than on the
    // text at the top.
    EXPECT_EQ(image->colorAtPoint(200, 300), ui::Color::rgb255(255, 0, 0));
}

TEST_F(WebViewTest, ScriptResultsNestedTooDeeplyComeBackAsNull) {
    server.page("/deep", "<p>deep</p>");
    auto view = makeView();
    view->loadRequest(web::URLRequest(server.url("/deep")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/deep")));
    // A nesting 10 deep comes back whole.
    EXPECT_EQ(evaluate(*view, "JSON.parse('['.repeat(10) + ']'.repeat(10))"), nlohmann::json::parse("[[[[[[[[[[]]]]]]]]]]"));
    auto deep = evaluate(*view, "JSON.parse('['.repeat(5000) + ']'.repeat(5000))");
    ASSERT_TRUE(deep.has_value());
    nlohmann::json copy = *deep;
    // At 5000 levels a value still comes back, but it is null rather than the array.
    EXPECT_TRUE(copy.is_null());
}

TEST(WebToolkit, NumbersKeepTheirDecimalPointAfterTheToolkitTakesTheUsersLocale) {
    // A German locale: the system's, or one made from the system's sources in a folder of our own.
    std::string locpath;
    // If de_DE cannot be selected, it is compiled with localedef into a temporary folder for
    // LOCPATH, and the test skips if that fails. This process's LC_NUMERIC is then set back to C.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        locpath = testsupport::makeTempDir("locale");
        const std::string command = "localedef -i de_DE -f UTF-8 '" + locpath + "/de_DE.UTF-8' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        if (!std::filesystem::exists(locpath + "/de_DE.UTF-8"))
            GTEST_SKIP() << "no de_DE locale sources: a comma-decimal locale cannot be made here";
    }
    std::setlocale(LC_NUMERIC, "C");
    // A fresh process whose environment asks for the comma-decimal locale starts the toolkit.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process under the threadsafe death-test style, which re-runs the test binary
    // rather than forking this one. Exit code 2 means the UTF-8 locale was not applied, 3 means
    // the decimal point is not '.', and 0 is a pass.
    EXPECT_EXIT(
        {
            if (!locpath.empty()) ::setenv("LOCPATH", locpath.c_str(), 1);
            ::setenv("LC_ALL", "de_DE.UTF-8", 1);
            web::ensureToolkit();
            const bool applied = std::string(nl_langinfo(CODESET)) == "UTF-8";
            std::exit(!applied ? 2 : std::string(std::localeconv()->decimal_point) == "." ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // Restores the previous style so later death tests keep it.
    GTEST_FLAG_SET(death_test_style, style);
}
