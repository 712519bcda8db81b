#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include "platform/ui/Render.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace webtest;

namespace {

class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initToolkit(); }

    std::shared_ptr<web::WebView> makeView(const std::string& applicationName = "KELVO-IOS iphone") {
        web::WebViewConfiguration configuration;
        configuration.applicationNameForUserAgent = applicationName;
        configuration.mediaPlaybackRequiresUserAction = false;
        return std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), configuration);
    }

    LocalServer server;
};

// Acts like the portal's policy: a request for a new window loads in this view.
struct InPlaceDelegate : web::NavigationDelegate {
    std::vector<web::NavigationAction> actions;
    void decidePolicyForNavigationAction(web::WebView& view, const web::NavigationAction& action,
                                         web::ActionDecisionHandler handler) override {
        actions.push_back(action);
        if (action.targetFrameIsNull) view.loadRequest(action.request);
        handler(web::NavigationActionPolicy::Allow);
    }
};

}  // namespace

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
    soup_cookie_free(lm);
    soup_cookie_free(tlm);
    web::URLRequest request(server.url("/first"));
    request.headers = {{"X-Kelvo", "1"}};
    // Asked for at once; the view holds it until the copies are in its store.
    ASSERT_TRUE(view->loadRequest(request));
    ASSERT_TRUE(server.waitForRequest("/first"));
    EXPECT_TRUE(copied);
    auto first = server.requestsFor("/first").front();
    EXPECT_NE(first.cookie.find("lm=s3ss10n"), std::string::npos) << first.cookie;
    EXPECT_NE(first.cookie.find("tlm=t0k"), std::string::npos) << first.cookie;
    EXPECT_EQ(first.headers.find("X-Kelvo")->second, "1");
}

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
    EXPECT_EQ(evaluate(*view, "document.title"), nlohmann::json("after:false:null"));
    EXPECT_EQ(evaluate(*view, "alert('again'); 42"), nlohmann::json(42));
}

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
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/kept").size() >= 2; }));
    EXPECT_TRUE(server.requestsFor("/cancelled").empty());
}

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
    ASSERT_GT(png->size(), 8u);
    EXPECT_EQ((*png)[1], 'P');
    EXPECT_EQ((*png)[2], 'N');
    EXPECT_EQ((*png)[3], 'G');
    // A rendered view tree shows the last snapshot.
    auto image = ui::renderView(*view, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->colorAtPoint(200, 300), ui::Color::rgb255(255, 0, 0));
}

TEST_F(WebViewTest, ScriptResultsNestedTooDeeplyComeBackAsNull) {
    server.page("/deep", "<p>deep</p>");
    auto view = makeView();
    view->loadRequest(web::URLRequest(server.url("/deep")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/deep")));
    EXPECT_EQ(evaluate(*view, "JSON.parse('['.repeat(10) + ']'.repeat(10))"), nlohmann::json::parse("[[[[[[[[[[]]]]]]]]]]"));
    auto deep = evaluate(*view, "JSON.parse('['.repeat(5000) + ']'.repeat(5000))");
    ASSERT_TRUE(deep.has_value());
    nlohmann::json copy = *deep;
    EXPECT_TRUE(copy.is_null());
}
