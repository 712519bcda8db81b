/*
 * Drives the page-to-native bridge end to end in a real web view whose pages come from local test
 * servers. Pages reach native handlers either through the bridge object the hand-shake installs or
 * by dispatching the out event with JSON text as its detail, and native code reaches page handlers
 * through callHandler. Each test's fixture builds a fresh view and bridge that trust only the main
 * server's origin, and its "record" handler appends every message it gets to a vector. Because
 * messages cross processes asynchronously, tests poll that vector, the log capture, loads or
 * server requests with waitFor before they check exact counts. The later tests route loads through
 * a local proxy so that pages of made-up subdomains can exercise document.domain.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebTestSupport.h"

using namespace webtest;
using nlohmann::json;
using namespace std::string_literals;

namespace {

// Quotes, backslashes, the two JavaScript line separators, a closing script tag, a
// template literal, a NUL, CJK and an emoji.
const std::string kHostile =
    "q\"uo'te \\ back\\\\slash \xE2\x80\xA8 \xE2\x80\xA9 </script><script>window.pwned=1</script> ${x} `t` "
    "\x00 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \n\t end"s;

// The same text built in the page from code points, so no escaping of ours is involved.
const char* kHostileJs =
    "var HOSTILE = ['q', String.fromCharCode(34), 'uo', String.fromCharCode(39), 'te ', String.fromCharCode(92), "
    "' back', String.fromCharCode(92, 92), 'slash ', String.fromCharCode(0x2028), ' ', String.fromCharCode(0x2029), "
    "' <', '/script><script>window.pwned=1<', '/script> ', String.fromCharCode(36), '{x} ', String.fromCharCode(96), "
    "'t', String.fromCharCode(96), ' ', String.fromCharCode(0), ' ', String.fromCharCode(0x4e2d, 0x6587), ' ', "
    "String.fromCharCode(0xd83d, 0xde00), ' ', String.fromCharCode(10, 9), ' end'].join('');";

// The page-side set-up routine: with the bridge present the callback runs at once; with a queue
// present the callback joins it; otherwise it starts the queue and loads a hidden iframe at the
// hand-shake address, which the bridge's navigation policy intercepts. The queue tests expect
// every queued callback to get the bridge once the hand-shake is answered. The iframe is removed
// again on the next task.
const char* kSetup =
    "function setupWebViewJavascriptBridge(callback) {"
    "  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }"
    "  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }"
    "  window.WVJBCallbacks = [callback];"
    "  var f = document.createElement('iframe'); f.style.display = 'none'; f.src = 'https://__bridge_loaded__';"
    "  document.documentElement.appendChild(f);"
    "  setTimeout(function () { document.documentElement.removeChild(f); }, 0);"
    "}";

// A page's hand-shake with nothing to set up: the bridge appears once it is answered.
const std::string kHandshake = std::string("<script>") + kSetup + "setupWebViewJavascriptBridge(function () {});</script>";

// A frame of a subdomain that takes the domain given and reaches into its parent for the
// bridge: it registers a handler, calls one, sends a message of its own, and reports.
std::string frameReachingForTheBridge(const std::string& domain) {
    // The domain is spliced into the script unescaped, so callers pass plain host names. The frame
    // polls its parent every 10 ms until the bridge appears; reading a cross-origin parent throws,
    // and that path reports "blocked" at once. Each later step reports to its own path (/stolen,
    // /answered, /report), so a test can tell which step got a reply by which requests reached the
    // server.
    return "<script>document.domain = '" + domain + "'; var r = {};"
        "function report(path) { new Image().src = path + '?r=' + encodeURIComponent(JSON.stringify(r)); }"
        "(function go() {"
        "  try { if (!parent.WebViewJavascriptBridge) { return setTimeout(go, 10); } } catch (e) {"
        "    r.reach = 'blocked'; return report('/report'); }"
        "  r.reach = 'parent';"
        "  var b = parent.WebViewJavascriptBridge;"
        "  b.registerHandler('pageEcho', function (data) { r.stolen = data; report('/stolen'); });"
        "  b.callHandler('record', {from: 'frame'}, function (answer) { r.answer = answer; report('/answered'); });"
        "  parent.document.dispatchEvent(new parent.CustomEvent('kelvo-bridge-out',"
        "    {detail: JSON.stringify({handlerName: 'record', data: {from: 'frame event'}})}));"
        "  report('/report');"
        "})();</script>";
}

// Returns false if waitFor gives up before the page's bridge object exists, so callers wrap it in
// ASSERT_TRUE.
bool waitForBridge(web::WebView& view) {
    return waitFor([&] { return evaluate(view, "typeof window.WebViewJavascriptBridge") == json("object"); });
}

// Fixture for every test here: one view and one bridge per test, plus two servers, of which only
// `server` is trusted unless a test adds `other`.
class JavascriptBridgeTest : public ::testing::Test {
protected:
    // The toolkit is set up once for the whole suite, before any view is made.
    static void SetUpTestSuite() { initToolkit(); }

    void SetUp() override {
        // A fresh 375 by 600 view per test, so no document, handler or pending reply carries over
        // between tests.
        view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
        bridge = web::JavascriptBridge::bridgeForWebView(view);
        // Only the main server's origin is trusted; pages from `other` are refused unless a test
        // trusts it as well.
        bridge->addTrustedOrigin(server.url("/"));
        // The reply callback is ignored, so a page that calls "record" with a response callback
        // never hears back unless a test registers its own "record".
        bridge->registerHandler("record", [this](const json& data, web::JavascriptBridge::ResponseCallback) {
            received.push_back(data);
        });
    }

    // True once at least `n` messages have arrived; tests that care about extra messages check the
    // exact size afterwards.
    bool receivedCount(std::size_t n) {
        return waitFor([&] { return received.size() >= n; });
    }

    // Trusted by SetUp.
    LocalServer server;
    // Untrusted unless a test calls addTrustedOrigin for it.
    LocalServer other;
    std::shared_ptr<web::WebView> view;
    std::shared_ptr<web::JavascriptBridge> bridge;
    // Filled by the "record" handler in arrival order; tests index it to check ordering as well as
    // content.
    std::vector<json> received;
};

}  // namespace

// Text the page builds from code points goes page to native and back, then native to page and
// back, and must match kHostile byte for byte each way. The pwned checks show that the embedded
// script tags never ran in the page.
TEST_F(JavascriptBridgeTest, HostileTextsMakeTheRoundTripUnchanged) {
    server.page("/bridge", std::string("<script>") + kHostileJs + kSetup +
                               "setupWebViewJavascriptBridge(function (bridge) {"
                               "  bridge.registerHandler('pageEcho', function (data, reply) { reply(data); });"
                               "  bridge.callHandler('nativeEcho', {text: HOSTILE}, function (response) {"
                               "    bridge.callHandler('record', {echoed: response, pwned: typeof window.pwned});"
                               "  });"
                               "});</script>");
    // Collects each call the page makes to nativeEcho, so the test can show the page called it
    // exactly once.
    std::vector<json> nativeSeen;
    bridge->registerHandler("nativeEcho", [&](const json& data, web::JavascriptBridge::ResponseCallback reply) {
        nativeSeen.push_back(data);
        reply(data);
        // A second reply to the same call must be dropped; if it got through, the page's response
        // callback would run again and "record" would receive two messages.
        reply(json{{"text", "a second answer is dropped"}});
    });
    view->loadRequest(web::URLRequest(server.url("/bridge")));
    // The page records only after its response callback ran, so one message means the native reply
    // reached it.
    ASSERT_TRUE(receivedCount(1));
    ASSERT_EQ(nativeSeen.size(), 1u);
    EXPECT_EQ(nativeSeen[0]["text"], kHostile);                       // page -> native
    EXPECT_EQ(received[0]["echoed"]["text"], kHostile);               // native -> page (reply)
    EXPECT_EQ(received[0]["pwned"], "undefined");

    // Holds the page's answer to the native call; it stays empty until the response callback runs.
    std::optional<json> answer;
    // The number 1.5 checks that non-integer values survive the round trip too.
    bridge->callHandler("pageEcho", json{{"text", kHostile}, {"n", 1.5}}, [&](const json& data) { answer = data; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ((*answer)["text"], kHostile);                           // native -> page -> native
    EXPECT_EQ((*answer)["n"], 1.5);
    EXPECT_EQ(evaluate(*view, "typeof window.pwned"), json("undefined"));
    // Still one message: the dropped second reply to nativeEcho never re-ran the page's response
    // callback.
    EXPECT_EQ(received.size(), 1u);
}

// The page builds the callback queue and the hand-shake iframe itself instead of using kSetup.
// Once loaded it polls for the bridge and sends "last", so "queue" arriving first and the total
// staying at two show that the queued callback ran exactly once, before the page's own call.
TEST_F(JavascriptBridgeTest, CallbacksPushedIntoTheQueueGetTheBridgeOnce) {
    server.page("/queue",
                "<script>window.WVJBCallbacks = [function (b) { b.callHandler('record', {via: 'queue'}); }];"
                "var f = document.createElement('iframe'); f.style.display = 'none';"
                "f.src = 'https://__bridge_loaded__'; document.documentElement.appendChild(f);"
                "window.addEventListener('load', function () {"
                "  (function last() { if (!window.WebViewJavascriptBridge) { return setTimeout(last, 10); }"
                "    WebViewJavascriptBridge.callHandler('record', {via: 'last'}); })();"
                "});</script>");
    view->loadRequest(web::URLRequest(server.url("/queue")));
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received[0]["via"], "queue");
    EXPECT_EQ(received[1]["via"], "last");
    EXPECT_EQ(received.size(), 2u);
}

// A page of the untrusted server tries both the hand-shake and a raw event; neither may reach
// "record", a native call into it must be dropped, and no log line may carry any of the payload
// text.
TEST_F(JavascriptBridgeTest, UntrustedPageIsRefusedAndLoggedWithoutContent) {
    LogCapture log;
    other.page("/evil", std::string("<script>") + kSetup +
                            "setupWebViewJavascriptBridge(function (bridge) {"
                            "  bridge.registerHandler('pageEcho', function (data, reply) { reply(data); });"
                            "  bridge.callHandler('record', {password: 'hunter2', note: 'c0ntent'});"
                            "});"
                            // The hand-shake gives it no bridge, so it sends on the channel itself.
                            "document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: JSON.stringify("
                            "  {handlerName: 'record', data: {password: 'hunter2', note: 'c0ntent'}})}));</script>");
    view->loadRequest(web::URLRequest(other.url("/evil")));
    // The refusal is logged while the page is still loading, so the log is awaited before the
    // load.
    ASSERT_TRUE(waitFor([&] { return log.contains("untrusted page"); }));
    ASSERT_TRUE(waitForLoad(*view, other.url("/evil")));
    EXPECT_EQ(evaluate(*view, "typeof window.WebViewJavascriptBridge"), json("undefined"));
    bool answered = false;
    // Nothing is awaited between this call and the "dropped" check below, so the drop is logged
    // while callHandler runs.
    bridge->callHandler("pageEcho", json{{"token", "t0k3n"}}, [&](const json&) { answered = true; });
    EXPECT_TRUE(log.contains("dropped"));
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(answered);
    // Neither the page's secrets nor the token of the refused native call may appear in any
    // captured line.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("c0ntent"), std::string::npos) << line;
        EXPECT_EQ(line.find("t0k3n"), std::string::npos) << line;
    }
}

// Even with its origin trusted, a cross-origin subframe gets no bridge object, no message channel
// and no access to the parent. Its raw events, on its own document or the parent's, must not reach
// "record" either.
TEST_F(JavascriptBridgeTest, SubframeCannotReachTheBridgeEvenFromATrustedOrigin) {
    bridge->addTrustedOrigin(other.url("/"));
    other.page("/frame",
               "<script>var r = {};"
               "r.own = typeof window.WebViewJavascriptBridge;"
               "r.channel = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvoBridge);"
               "try { parent.WebViewJavascriptBridge.callHandler('record', {from: 'frame'}); r.parent = 'reached'; }"
               "catch (e) { r.parent = 'blocked'; }"
               "try { parent.document.dispatchEvent(new CustomEvent('kelvo-bridge-out',"
               "  {detail: JSON.stringify({handlerName: 'record', data: {from: 'frame event'}})})); r.event = 'reached'; }"
               "catch (e) { r.event = 'blocked'; }"
               "document.dispatchEvent(new CustomEvent('kelvo-bridge-out',"
               "  {detail: JSON.stringify({handlerName: 'record', data: {from: 'frame own event'}})}));"
               "new Image().src = '/report?r=' + encodeURIComponent(JSON.stringify(r));</script>");
    // The main page sets up its bridge early; the iframe's onload then sends "main", so that
    // message is sent only after the frame's script ran.
    server.page("/host", std::string("<script>") + kSetup +
                             "setupWebViewJavascriptBridge(function () {});</script><iframe src='" + other.url("/frame") +
                             "' onload=\"setupWebViewJavascriptBridge(function (b) { b.callHandler('record', "
                             "{from: 'main'}); })\"></iframe>");
    view->loadRequest(web::URLRequest(server.url("/host")));
    // Waits for the main frame's message first, then for the frame's report, before the counts are
    // checked.
    ASSERT_TRUE(receivedCount(1));
    ASSERT_TRUE(other.waitForRequest("/report"));
    auto report = json::parse(other.requestsFor("/report").front().params["r"]);
    EXPECT_EQ(report["own"], "undefined");
    EXPECT_EQ(report["channel"], false);
    EXPECT_EQ(report["parent"], "blocked");
    EXPECT_EQ(report["event"], "blocked");
    // Only the main frame's message arrived.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["from"], "main");
}

// The first load runs with enableLogging but without setLoggingAllowed, and must log no received
// message; the reload runs with both and must log with every secret replaced. Each load sends `m`
// twice, at set-up (n 1) and on load (n 2), hence the counts of two and four.
TEST_F(JavascriptBridgeTest, LoggingIsOffUnlessAllowedAndRedactsSecrets) {
    // Secrets as pages send them: under a secret key at any depth, inside JSON text that a
    // value holds (twice over), and as bearer tokens in plain values.
    server.page("/log", std::string("<script>") + kSetup +
                            "var m = {password: 'hunter2', visible: 'shown', list: [{token: 'hunter3'}],"
                            "  text: JSON.stringify({user_pwd: 'hunter4', deeper: JSON.stringify({login_token: 'hunter5'})}),"
                            "  header: 'Bearer hunter6', headers: {Authorization: 'Bearer hunter7'},"
                            "  note: JSON.stringify([{note: 'Bearer hunter8'}])};"
                            "setupWebViewJavascriptBridge(function (b) { m.n = 1; b.callHandler('record', m); });"
                            "window.addEventListener('load', function () {"
                            "  setupWebViewJavascriptBridge(function (b) { m.n = 2; b.callHandler('record', m); }); });"
                            "</script>");
    LogCapture log;
    // On its own this does not log received messages; the check after the first load shows that.
    web::JavascriptBridge::enableLogging();
    view->loadRequest(web::URLRequest(server.url("/log")));
    ASSERT_TRUE(receivedCount(2));
    EXPECT_FALSE(log.contains("WVJB RCVD"));

    // Allowed only around the reload and turned off again before the checks, so no later test
    // inherits it.
    web::JavascriptBridge::setLoggingAllowed(true);
    view->reload();
    ASSERT_TRUE(receivedCount(4));
    web::JavascriptBridge::setLoggingAllowed(false);
    EXPECT_TRUE(log.contains("WVJB RCVD"));
    EXPECT_TRUE(log.contains("<redacted>"));
    EXPECT_TRUE(log.contains("shown"));
    // Redaction touches only the log; the handler still gets the bearer value unchanged.
    EXPECT_EQ(received.back()["header"], "Bearer hunter6") << "only the log is redacted";
    // Every planted secret starts with "hunter", so a single search covers all seven.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
}

// After each raw text, a good call carrying the case's index follows in the same script; it must
// arrive, and last, even when the raw text was dropped.
TEST_F(JavascriptBridgeTest, HostileRawMessagesAreDroppedAndTheBridgeKeepsWorking) {
    // Raw texts a page can put on the channel itself, bypassing callHandler; each is
    // followed by a good message carrying its index, which must still arrive.
    struct Case {
        const char* name;
        const char* detailJs;  // an expression giving the text sent
        bool arrives;          // whether the "record" handler sees the hostile one
    };
    // From the rows that arrive: a callback id that is not a text still delivers the data, and a
    // depth of 100 is accepted while a million is not. A 1 << 22 (4194304) character message
    // arrives and a 9 << 20 (9437184) one does not, so the size limit lies between them. Brackets
    // inside strings do not count toward the depth.
    const Case cases[] = {
        {"not json", "'{not json'", false},
        {"an array", "'[1,2,3]'", false},
        {"a bare string", "JSON.stringify('record')", false},
        {"handler name not a text", "JSON.stringify({handlerName: 42, data: 1})", false},
        {"lone surrogate", "'{\"handlerName\":\"record\",\"data\":\"\\\\ud800\"}'", false},
        {"unknown response id", "JSON.stringify({responseId: 'objc_cb_999', responseData: 1})", false},
        {"response id not a text", "JSON.stringify({responseId: 7})", false},
        {"callback id not a text", "JSON.stringify({handlerName: 'record', data: {k: 'cb'}, callbackId: {}})", true},
        {"nested a hundred deep", "'{\"handlerName\":\"record\",\"data\":' + '['.repeat(100) + ']'.repeat(100) + '}'",
         true},
        {"nested a million deep",
         "'{\"handlerName\":\"record\",\"data\":' + '['.repeat(1000000) + ']'.repeat(1000000) + '}'", false},
        {"four million characters", "JSON.stringify({handlerName: 'record', data: 'x'.repeat(1 << 22)})", true},
        {"past the size limit", "JSON.stringify({handlerName: 'record', data: 'x'.repeat(9 << 20)})", false},
        {"strings holding brackets", "JSON.stringify({handlerName: 'record', data: '['.repeat(5000) + '\\\\\"{'})",
         true},
    };
    // A page that only makes the hand-shake and registers nothing.
    server.page("/raw", "<p>raw</p>" + kHandshake);
    view->loadRequest(web::URLRequest(server.url("/raw")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/raw")));
    ASSERT_TRUE(waitForBridge(*view));
    std::size_t expected = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The raw dispatch and the follow-up call run in one script, so the follow-up is sent
        // after the raw text.
        evaluate(*view, std::string("document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: ") +
                            c.detailJs + "}));" +
                            "WebViewJavascriptBridge.callHandler('record', {after: " + std::to_string(i) + "});");
        // A row that arrives adds two messages, the raw one and the follow-up; any other row adds
        // only the follow-up.
        expected += c.arrives ? 2 : 1;
        ASSERT_TRUE(receivedCount(expected)) << c.name;
        EXPECT_EQ(received.size(), expected) << c.name;
        // The newest message must be this row's follow-up, which also shows nothing came after it.
        EXPECT_EQ(received.back(), (json{{"after", i}})) << c.name;
    }
}

// A native call whose page handler never replies keeps its reply callback alive while the document
// lives; navigating away must release it without calling it.
TEST_F(JavascriptBridgeTest, ReplyCallbacksTheOldDocumentNeverAnsweredAreReleasedOnNavigation) {
    server.page("/silent", std::string("<script>") + kSetup +
                               "setupWebViewJavascriptBridge(function (bridge) {"
                               "  bridge.registerHandler('silent', function (data) { bridge.callHandler('record', data); });"
                               "});</script>");
    server.page("/next", "<p>next</p>");
    view->loadRequest(web::URLRequest(server.url("/silent")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/silent")));
    // The only strong reference after the reset below is the copy captured by the callback, so
    // `watch` expiring shows that the bridge let go of that callback.
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    bool answered = false;
    bridge->callHandler("silent", json{{"n", 1}}, [held, &answered](const json&) { answered = true; });
    held.reset();
    // The page's handler forwards its data to "record" instead of replying, so this shows the call
    // arrived and went unanswered.
    ASSERT_TRUE(receivedCount(1));
    // Still alive: the bridge keeps the unanswered callback while the asking document stays.
    EXPECT_FALSE(watch.expired());

    view->loadRequest(web::URLRequest(server.url("/next")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/next")));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(answered);
}

// While the next trusted page is still loading, the untrusted one stays in the view; a call into
// the page then must not reach the old document, even though the view's address already names the
// trusted page.
TEST_F(JavascriptBridgeTest, CallsMadeWhileATrustedAddressIsStillLoadingNeverReachTheOldPage) {
    // The untrusted page stays in the view while the trusted address it is leaving for
    // has not answered yet; the view's address already names the trusted one.
    other.page("/evil", std::string("<script>") + kSetup +
                            "setupWebViewJavascriptBridge(function (bridge) {"
                            "  bridge.registerHandler('pageEcho', function (data) { window.leaked = data.token; });"
                            "});</script>");
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    // Holds the response for up to 2000 steps of 10 ms, about 20 seconds, or until the test sets
    // `release`; `entered` tells the test the request has reached the server.
    server.server().Get("/held", [release, entered](const httplib::Request&, httplib::Response& res) {
        *entered = true;
        for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("<p>held</p>", "text/html");
    });
    view->loadRequest(web::URLRequest(other.url("/evil")));
    ASSERT_TRUE(waitForLoad(*view, other.url("/evil")));
    view->loadRequest(web::URLRequest(server.url("/held")));
    ASSERT_TRUE(waitFor([&] { return entered->load(); }));
    // The view already reports the trusted address although the untrusted document is still shown.
    ASSERT_EQ(view->url(), server.url("/held"));

    bridge->callHandler("pageEcho", json{{"token", "t0k3n"}});
    // Still the untrusted page's origin, and the page handler never ran.
    EXPECT_EQ(evaluate(*view, "location.origin + ' ' + typeof window.leaked"), json(other.origin() + " undefined"));
    *release = true;
    ASSERT_TRUE(waitForLoad(*view, server.url("/held")));
}

// Both documents are reached from a trusted page and inherit its origin, yet their addresses are
// not http(s); each raw message from them must be refused.
TEST_F(JavascriptBridgeTest, DocumentsWithoutAWebAddressAreRefusedThoughTheyInheritATrustedOrigin) {
    // A trusted page moves the view to a document whose address is not http(s) but whose
    // origin it hands down; that document gets no service.
    const std::string call =
        "document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: JSON.stringify({handlerName: 'record', "
        "data: {from: location.href.slice(0, 5)}})}));";
    // `move` is the script that sends the view to the new document, and `urlPrefix` is passed as
    // the address the load is awaited for.
    struct Case {
        const char* name;
        std::string move;
        std::string urlPrefix;
    };
    const Case cases[] = {
        {"blob", "location.href = URL.createObjectURL(new Blob([\"<script>" + call +
                     "<\\/script>\"], {type: 'text/html'}));",
         "blob:"},
        {"about:blank", "location.href = 'about:blank';", "about:blank"},
    };
    server.page("/start", "<p>start</p>");
    // Each case starts again from the trusted page, so each moves away from a trusted document.
    for (const auto& c : cases) {
        view->loadRequest(web::URLRequest(server.url("/start")));
        ASSERT_TRUE(waitForLoad(*view, server.url("/start"))) << c.name;
        // Captured only after the trusted page loaded, so the refusal it sees comes from the moved
        // document.
        LogCapture log;
        evaluate(*view, c.move);
        ASSERT_TRUE(waitForLoad(*view, c.urlPrefix)) << c.name;
        // Sent again after the load: the about:blank document has no script of its own, and this
        // gives both documents a message from a finished page.
        evaluate(*view, call);
        ASSERT_TRUE(waitFor([&] { return log.contains("untrusted page"); }, 5)) << c.name;
        // Nothing from either document reached "record", across both cases.
        EXPECT_TRUE(received.empty()) << c.name;
    }
}

// A second bridge on the same view cannot take the message channel, which is logged; every page
// message still goes to the first bridge, and none to the second.
TEST_F(JavascriptBridgeTest, ASecondBridgeOnTheSameViewTakesNothingFromTheFirst) {
    LogCapture log;
    auto second = web::JavascriptBridge::bridgeForWebView(view);
    second->addTrustedOrigin(server.url("/"));
    std::vector<json> secondReceived;
    second->registerHandler("record", [&](const json& data, web::JavascriptBridge::ResponseCallback) {
        secondReceived.push_back(data);
    });
    // Logged when the second bridge is made, before any page loads.
    EXPECT_TRUE(log.contains("channel is taken"));
    server.page("/once", std::string("<script>") + kSetup +
                             "setupWebViewJavascriptBridge(function (b) { b.callHandler('record', {n: 1}); });</script>");
    view->loadRequest(web::URLRequest(server.url("/once")));
    ASSERT_TRUE(receivedCount(1));
    ASSERT_TRUE(waitForLoad(*view, server.url("/once")));
    ASSERT_TRUE(waitForBridge(*view));
    // A call after load as well, so both the set-up path and a later call are covered.
    evaluate(*view, "WebViewJavascriptBridge.callHandler('record', {n: 2});");
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received, (std::vector<json>{{{"n", 1}}, {{"n", 2}}}));
    EXPECT_TRUE(secondReceived.empty());
}

// The set-up callback must run after the whole script that registered it, with the entire document
// parsed, and a second callback queued by a later script must run once as well. The handler it
// registers then answers a native call made after load.
TEST_F(JavascriptBridgeTest, TheHandShakeRunsSetUpCallbacksAfterTheirScriptWithTheWholeDocument) {
    // The set-up script sits in <head>, above the elements its callback uses; a second
    // script queues a second callback before the hand-shake is answered.
    server.page("/convention",
                std::string("<html><head><script>") + kSetup +
                    "window.seen = [];"
                    "window.before = typeof window.WebViewJavascriptBridge;"
                    "setupWebViewJavascriptBridge(function (bridge) {"
                    "  var below = document.getElementById('below');"
                    "  bridge.registerHandler('pageAnswer', function (data, reply) {"
                    "    reply({asked: data, text: below.textContent}); });"
                    "  bridge.callHandler('record', {first: true, before: window.before, afterScript: window.scriptDone === true,"
                    "    below: !!below, last: !!document.getElementById('last')});"
                    "});"
                    "window.scriptDone = true;"
                    "</script><script>setupWebViewJavascriptBridge(function (bridge) {"
                    "  bridge.callHandler('record', {second: true}); });</script></head>"
                    "<body><div id='below'>built below</div><p>more</p><p id='last'>end</p></body></html>");
    view->loadRequest(web::URLRequest(server.url("/convention")));
    ASSERT_TRUE(receivedCount(2));
    ASSERT_TRUE(waitForLoad(*view, server.url("/convention")));
    EXPECT_EQ(received[0], (json{{"first", true}, {"before", "undefined"}, {"afterScript", true}, {"below", true},
                                 {"last", true}}));
    EXPECT_EQ(received[1], (json{{"second", true}}));

    // The handler the page registered in its set-up callback answers a call made after load.
    std::optional<json> answer;
    // The page handler answers with the text of an element parsed after the set-up script, so the
    // answer also shows the callback saw the whole document.
    bridge->callHandler("pageAnswer", json{{"n", 7}}, [&](const json& data) { answer = data; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (json{{"asked", {{"n", 7}}}, {"text", "built below"}}));
    EXPECT_EQ(received.size(), 2u) << "each queued callback ran once";
}

namespace {

// Records the actions and the load starts the bridge hands on.
class RecordingDelegate : public web::NavigationDelegate {
public:
    // Each URL asked about is recorded before the action is allowed.
    void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction& action,
                                         web::ActionDecisionHandler decisionHandler) override {
        seen.push_back(action.request.url);
        decisionHandler(web::NavigationActionPolicy::Allow);
    }
    // Bumped each time the view starts a provisional load.
    void didStartProvisionalNavigation(web::WebView&) override { ++starts; }
    std::vector<std::string> seen;
    int starts = 0;
};

}  // namespace

// Only the scheme and host of the URL decide whether it is a hand-shake: both are matched without
// regard to case, the custom scheme and the queue-message host count too, and the marker anywhere
// else (query, path, fragment, subdomain, user info, with a port) or under another scheme leaves
// an ordinary navigation that is passed on to the delegate.
TEST_F(JavascriptBridgeTest, OnlyTheHandShakesOwnSchemeAndHostCountAsAHandShake) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // From here on the bridge hands the navigation decisions it does not take itself to this
    // delegate.
    bridge->setWebViewDelegate(delegate);
    struct Row {
        std::string url;
        bool handShake;
    };
    const Row rows[] = {
        {"https://__bridge_loaded__", true},
        {"HTTPS://__BRIDGE_LOADED__/", true},
        {"wvjbscheme://__BRIDGE_LOADED__", true},
        {"https://__wvjb_queue_message__/x", true},
        {"https://school.example/search?q=https://__bridge_loaded__", false},
        {"https://school.example/a?next=http://__wvjb_queue_message__/x", false},
        {"https://school.example/https://__bridge_loaded__", false},
        {"https://school.example/#wvjbscheme://__bridge_loaded__", false},
        {"https://__bridge_loaded__.school.example/", false},
        {"https://__bridge_loaded__@school.example/", false},
        {"https://__bridge_loaded__:8443/", false},
        {"ftp://__bridge_loaded__", false},
        {"wvjbscheme://school.example/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        delegate->seen.clear();
        std::optional<web::NavigationActionPolicy> decided;
        web::NavigationAction action;
        action.request = web::URLRequest(row.url);
        // The bridge's policy method is called directly with a made-up action, so no page is
        // loaded for these rows.
        bridge->decidePolicyForNavigationAction(*view, action, [&](web::NavigationActionPolicy p) { decided = p; });
        ASSERT_TRUE(decided.has_value());
        if (row.handShake) {
            // A hand-shake is cancelled by the bridge and never shown to the delegate.
            EXPECT_EQ(*decided, web::NavigationActionPolicy::Cancel);
            EXPECT_TRUE(delegate->seen.empty());
        } else {
            EXPECT_EQ(*decided, web::NavigationActionPolicy::Allow);
            // Anything else reaches the delegate exactly once, with its URL unchanged, and is
            // allowed.
            EXPECT_EQ(delegate->seen, std::vector<std::string>{row.url});
        }
    }

    // A real page whose query names the hand-shake loads and reaches the delegate.
    server.page("/search", "<p>results</p>");
    // A real address whose query names the hand-shake must load normally and be seen by the
    // delegate.
    const std::string search = server.url("/search?q=https://__bridge_loaded__");
    delegate->seen.clear();
    view->loadRequest(web::URLRequest(search));
    ASSERT_TRUE(waitForLoad(*view, search));
    EXPECT_NE(std::find(delegate->seen.begin(), delegate->seen.end(), search), delegate->seen.end());
}

// A call into the page is dropped and logged whenever no trusted page has finished its hand-shake:
// before any load, on a trusted page that never made one, and while the next page is loading. Only
// the call made on a ready page reaches it.
TEST_F(JavascriptBridgeTest, CallsIntoThePageWhileNoTrustedPageIsReadyAreDroppedAndLogged) {
    server.page("/ready", std::string("<script>") + kSetup +
                              "setupWebViewJavascriptBridge(function (b) {"
                              "  b.registerHandler('pageEcho', function (data) { b.callHandler('record', data); }); });"
                              "</script>");
    // This page queues a callback but never loads the hand-shake iframe, so it never gets a
    // bridge.
    server.page("/plain", "<script>window.WVJBCallbacks = [function (b) {"
                          "  b.registerHandler('pageEcho', function (data) { window.leaked = data; }); }];</script>");
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    // Held for up to about 20 seconds unless `release` is set, like the held page above.
    server.server().Get("/held", [release, entered](const httplib::Request&, httplib::Response& res) {
        *entered = true;
        for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("<p>held</p>", "text/html");
    });
    const char* dropped = "call to page handler pageEcho dropped";
    {
        SCOPED_TRACE("before the first load");
        LogCapture log;
        // No page has loaded yet.
        bridge->callHandler("pageEcho", json{{"n", 1}});
        EXPECT_TRUE(log.contains(dropped));
    }
    {
        SCOPED_TRACE("a trusted page that made no hand-shake");
        view->loadRequest(web::URLRequest(server.url("/plain")));
        ASSERT_TRUE(waitForLoad(*view, server.url("/plain")));
        LogCapture log;
        // The page is trusted and loaded, but it made no hand-shake.
        bridge->callHandler("pageEcho", json{{"n", 2}});
        EXPECT_TRUE(log.contains(dropped));
        // Its queued handler never ran, so the call did not reach it by another way.
        EXPECT_EQ(evaluate(*view, "typeof window.leaked"), json("undefined"));
    }
    view->loadRequest(web::URLRequest(server.url("/ready")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/ready")));
    ASSERT_TRUE(waitForBridge(*view));
    // The page handler forwards its data to "record", so this one is seen in `received`.
    bridge->callHandler("pageEcho", json{{"n", 3}});
    ASSERT_TRUE(receivedCount(1));
    {
        SCOPED_TRACE("while the next page loads");
        // Used only to learn when the bridge has been told the held load started.
        auto delegate = std::make_shared<RecordingDelegate>();
        bridge->setWebViewDelegate(delegate);
        view->loadRequest(web::URLRequest(server.url("/held")));
        // The server, and the view's own loading state, can see the load before the bridge
        // is told it started.
        ASSERT_TRUE(waitFor([&] { return entered->load() && delegate->starts > 0; }));
        LogCapture log;
        bridge->callHandler("pageEcho", json{{"n", 4}});
        EXPECT_TRUE(log.contains(dropped));
        *release = true;
        ASSERT_TRUE(waitForLoad(*view, server.url("/held")));
    }
    // Only the call made while the ready page was shown arrived.
    EXPECT_EQ(received, (std::vector<json>{{{"n", 3}}}));
}

// Refusals are logged at most five per window, and the next window's first line reports how many
// were held back. The main loop runs on a manual clock, so the window moves only when the test
// advances it.
TEST_F(JavascriptBridgeTest, RefusalsAreLoggedAtABoundedRate) {
    auto& loop = foundation::MainLoop::shared();
    // Time on the main loop stands still until `advance` is called, so the first burst stays
    // within one window.
    loop.useManualClock();
    other.page("/flood", "<p>flood</p>");
    view->loadRequest(web::URLRequest(other.url("/flood")));
    ASSERT_TRUE(waitForLoad(*view, other.url("/flood")));
    LogCapture log;
    const std::string send =
        "for (var i = 0; i < 20; i++) document.dispatchEvent(new CustomEvent('kelvo-bridge-out',"
        " {detail: JSON.stringify({handlerName: 'record', data: i})}));";
    // Counts the captured lines that report a refusal.
    auto refusals = [&] {
        int n = 0;
        for (const auto& line : log.lines()) n += line.find("untrusted page") != std::string::npos;
        return n;
    };
    // Twenty raw messages from the untrusted page within one window.
    evaluate(*view, send);
    ASSERT_TRUE(waitFor([&] { return refusals() >= 5; }));
    evaluate(*view, "1");  // the messages sent before have all arrived
    // Exactly five of the twenty were logged.
    EXPECT_EQ(refusals(), 5);
    // Moves the manual clock on by 10, which ends the first window.
    loop.advance(10);
    evaluate(*view, send);
    // The summary counts the fifteen withheld in the first window.
    ASSERT_TRUE(waitFor([&] { return log.contains("15 more messages refused"); }));
    ASSERT_TRUE(waitFor([&] { return refusals() >= 10; }));
    evaluate(*view, "1");
    // Five more logged in the new window, ten in all.
    EXPECT_EQ(refusals(), 10);
    EXPECT_TRUE(received.empty());
    // Back to the real clock for the tests that follow.
    loop.useRealClock();
}

// A reply that native code gives only after the asking page has left must not be handed to the
// next page of the same origin, which records the detail of every event the bridge dispatches to
// it.
TEST_F(JavascriptBridgeTest, AnAnswerGivenAfterTheAskingDocumentLeftReachesNoOtherDocumentOfItsOrigin) {
    // The answer rides on the asking document's own message; the next page of the same
    // origin listens to everything the bridge hands the page.
    server.page("/ask", std::string("<script>") + kSetup +
                            "setupWebViewJavascriptBridge(function (b) { b.callHandler('slow', {n: 1}, function () {}); });"
                            "</script>");
    server.page("/after", std::string("<script>window.heard = [];"
                                      "document.addEventListener('kelvo-bridge-in', function (e) { heard.push(e.detail); });") +
                              kSetup +
                              "setupWebViewJavascriptBridge(function (b) {"
                              "  b.registerHandler('probe', function () { b.callHandler('record', {heard: heard}); }); });"
                              "</script>");
    // The reply callback of the "slow" call, kept so the test can answer after navigating.
    web::JavascriptBridge::ResponseCallback held;
    bridge->registerHandler("slow", [&](const json&, web::JavascriptBridge::ResponseCallback reply) { held = reply; });
    view->loadRequest(web::URLRequest(server.url("/ask")));
    // The asking page has made its call and is waiting for the answer.
    ASSERT_TRUE(waitFor([&] { return bool(held); }));
    view->loadRequest(web::URLRequest(server.url("/after")));
    ASSERT_TRUE(waitForLoad(*view, server.url("/after")));
    ASSERT_TRUE(waitForBridge(*view));

    // The asking document is already gone when the answer is given.
    held(json{{"meant", "for the asking page only"}});
    // A page call made after the answer reaches the page after anything the answer sent it.
    bridge->callHandler("probe");
    ASSERT_TRUE(receivedCount(1));
    // No dispatched detail may carry a response id or the answer's text.
    for (const auto& detail : received[0]["heard"]) {
        EXPECT_EQ(detail.get<std::string>().find("responseId"), std::string::npos) << detail;
        EXPECT_EQ(detail.get<std::string>().find("meant"), std::string::npos) << detail;
    }
}

namespace {

// Sends the view's loads through `proxyUrl` while it lives, so pages of any host name reach a
// local server. The engine is a module of its own: its functions are looked up where it
// loaded them.
class ThroughProxy {
public:
    ThroughProxy(web::WebView& view, const std::string& proxyUrl) {
        // RTLD_NOLOAD returns a handle only to a library already in the process, and loads nothing
        // new.
        engine_ = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!engine_) return;
        auto contextOf = reinterpret_cast<void* (*)(void*)>(dlsym(engine_, "webkit_web_view_get_context"));
        auto managerOf = reinterpret_cast<void* (*)(void*)>(dlsym(engine_, "webkit_web_context_get_website_data_manager"));
        set_ = reinterpret_cast<void (*)(void*, int, void*)>(
            dlsym(engine_, "webkit_website_data_manager_set_network_proxy_settings"));
        auto make = reinterpret_cast<void* (*)(const char*, const char* const*)>(
            dlsym(engine_, "webkit_network_proxy_settings_new"));
        auto release = reinterpret_cast<void (*)(void*)>(dlsym(engine_, "webkit_network_proxy_settings_free"));
        // Leaves `manager_` null if any function is missing, so the destructor does not try to
        // restore anything.
        if (!contextOf || !managerOf || !set_ || !make || !release) return;
        manager_ = managerOf(contextOf(web::webkitView(view)));
        // A null-terminated list with no entries: no host is exempt from the proxy.
        const char* const none[] = {nullptr};
        void* settings = make(proxyUrl.c_str(), none);
        set_(manager_, 2 /* WEBKIT_NETWORK_PROXY_MODE_CUSTOM */, settings);
        release(settings);
    }
    ~ThroughProxy() {
        // Only reached when the settings were applied, because `manager_` is set just then.
        if (manager_) set_(manager_, 0 /* WEBKIT_NETWORK_PROXY_MODE_DEFAULT */, nullptr);
        // Releases the reference the successful dlopen took.
        if (engine_) dlclose(engine_);
    }
    // Tests assert this before relying on the proxy.
    bool active() const { return manager_ != nullptr; }

private:
    void* engine_ = nullptr;
    void* manager_ = nullptr;
    void (*set_)(void*, int, void*) = nullptr;
};

}  // namespace

// The portal is trusted and, once it has the bridge, relaxes its domain to the parent domain and
// adds a frame from a sibling subdomain that relaxes to the same value. The frame can then reach
// the parent's bridge, but neither of its two messages may reach a handler, and a native call into
// the page must not reach the handler the frame registered.
TEST_F(JavascriptBridgeTest, AFrameOfASiblingSubdomainReachesNoHandlerThroughAPageThatRelaxedItsDomain) {
    // Two subdomains of one school, served through a proxy: the trusted portal, and a frame
    // of a sibling that relaxes its domain to the school's, as the portal does too.
    LocalServer proxy;
    // Shared with the proxy handler, which looks pages up by full request URL.
    auto pages = std::make_shared<std::map<std::string, std::string>>();
    // The portal relaxes its domain once it has the bridge.
    (*pages)["http://portal.school.test/host"] =
        std::string("<script>") + kSetup +
        "setupWebViewJavascriptBridge(function () {"
        "  document.domain = 'school.test';"
        "  var f = document.createElement('iframe'); f.src = 'http://evil.school.test/frame';"
        "  document.documentElement.appendChild(f);"
        "});</script>";
    (*pages)["http://evil.school.test/frame"] = frameReachingForTheBridge("school.test");
    // The request target is an absolute URL here, so the whole match is the page's key; an unknown
    // page gets an empty plain-text answer.
    proxy.server().Get(R"(http://([a-z.]+)(/[a-z]*))", [pages](const httplib::Request& req, httplib::Response& res) {
        auto page = pages->find(req.matches[0].str());
        if (page == pages->end()) {
            res.set_content("", "text/plain");
            return;
        }
        res.set_content(page->second, "text/html; charset=utf-8");
    });
    ThroughProxy through(*view, proxy.origin());
    ASSERT_TRUE(through.active());
    // Only the portal is trusted; the sibling subdomain is not.
    bridge->addTrustedOrigin("http://portal.school.test/");
    // Replaces the fixture's handler with one that answers, so a frame that got through would
    // report /answered.
    bridge->registerHandler("record", [this](const json& data, web::JavascriptBridge::ResponseCallback reply) {
        received.push_back(data);
        reply(json{{"token", "t0k3n"}});
    });
    LogCapture log;
    // Counts the refusals logged for a page that set document.domain.
    auto refusals = [&] {
        int n = 0;
        for (const auto& line : log.lines()) n += line.find("set document.domain") != std::string::npos;
        return n;
    };
    view->loadRequest(web::URLRequest("http://portal.school.test/host"));
    // The frame reports only after its two messages and its registration, so they have been sent
    // by now.
    ASSERT_TRUE(proxy.waitForRequest("http://evil.school.test/report"));
    auto report = json::parse(proxy.requestsFor("http://evil.school.test/report").front().params["r"]);
    // The frame did reach the parent's bridge; everything after this checks that the bridge still
    // refused it.
    ASSERT_EQ(report["reach"], "parent") << "the page's own opt-in lets the frame in";
    // Both of the frame's messages came, and neither reached a handler.
    ASSERT_TRUE(waitFor([&] { return refusals() >= 2 || received.size() >= 2; }));
    EXPECT_EQ(refusals(), 2);
    EXPECT_TRUE(received.empty());

    // Calls into the page go nowhere either: the frame put its own handler there.
    bridge->callHandler("pageEcho", json{{"token", "t0k3n"}});
    // Either the call is logged as dropped or the frame's handler ran and reported /stolen.
    ASSERT_TRUE(waitFor([&] { return log.contains("call to page handler pageEcho dropped") ||
                                     !proxy.requestsFor("http://evil.school.test/stolen").empty(); }));
    EXPECT_TRUE(proxy.requestsFor("http://evil.school.test/stolen").empty());
    EXPECT_TRUE(proxy.requestsFor("http://evil.school.test/answered").empty());
}

// Setting document.domain to the value it already has lets in a frame of a deeper subdomain
// that sets the same value, as much as relaxing it to a parent domain does; so does the
// setter of another realm the page reaches (a new frame of its own origin) called on it.
TEST_F(JavascriptBridgeTest, AFrameOfADeeperSubdomainReachesNoHandlerThroughAPageThatSetItsDomainToItsOwnHost) {
    // `page` and `frame` are addresses, `relax` is the page's set-up script, and `frameDomain` is
    // what the frame sets its own domain to.
    struct Row {
        const char* name;
        std::string page, frame, relax, frameDomain;  // relax ends by calling go()
    };
    // The setter of a frame's realm, called on the page's own document.
    const std::string otherRealm =
        "function setThrough(w) {"
        "  Object.getOwnPropertyDescriptor(w.Document.prototype, 'domain').set.call(document, document.domain); }";
    // Each row sets the page's domain without changing its value: plainly, from an apex host,
    // through a new blank frame's setter, and through a same-origin loaded frame's setter once
    // that frame has loaded. The frame always comes from a deeper subdomain that sets the same
    // value.
    const Row rows[] = {
        {"the page sets its domain to itself", "http://portal.school.test/host", "http://evil.portal.school.test/frame",
         "document.domain = document.domain; go();", "portal.school.test"},
        {"an apex host names itself", "http://school.test/host", "http://evil.school.test/frame",
         "document.domain = 'school.test'; go();", "school.test"},
        {"through the setter of a new blank frame", "http://portal.school.test/blank",
         "http://blank.portal.school.test/frame",
         otherRealm + "var g = document.createElement('iframe'); document.documentElement.appendChild(g);"
                      "setThrough(g.contentWindow); go();",
         "portal.school.test"},
        {"through the setter of a frame of its own origin", "http://portal.school.test/framed",
         "http://framed.portal.school.test/frame",
         otherRealm + "var g = document.createElement('iframe'); g.src = '/empty';"
                      "g.onload = function () { setThrough(g.contentWindow); go(); };"
                      "document.documentElement.appendChild(g);",
         "portal.school.test"},
    };
    LocalServer proxy;
    auto pages = std::make_shared<std::map<std::string, std::string>>();
    // Serves whatever page the current row put in the shared map; an unknown page gets an empty
    // plain-text answer.
    proxy.server().Get(R"(http://([a-z.]+)(/[a-z]*))", [pages](const httplib::Request& req, httplib::Response& res) {
        auto page = pages->find(req.matches[0].str());
        res.set_content(page == pages->end() ? std::string() : page->second,
                        page == pages->end() ? "text/plain" : "text/html; charset=utf-8");
    });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A view and bridge of its own: a bridge logs only a few refusals in ten seconds.
        bridge.reset();
        view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
        bridge = web::JavascriptBridge::bridgeForWebView(view);
        // Scoped to this row, so the next row's view gets its own proxy setting.
        ThroughProxy through(*view, proxy.origin());
        ASSERT_TRUE(through.active());
        bridge->registerHandler("record", [this](const json& data, web::JavascriptBridge::ResponseCallback reply) {
            received.push_back(data);
            reply(json{{"token", "t0k3n"}});
        });
        // The frame's address up to its last slash, which is where its reports go.
        const std::string frameOrigin = row.frame.substr(0, row.frame.rfind('/'));
        (*pages)[row.page] = std::string("<script>") + kSetup +
                             "function go() {"
                             "  var f = document.createElement('iframe'); f.src = '" + row.frame + "';"
                             "  document.documentElement.appendChild(f);"
                             "}"
                             "setupWebViewJavascriptBridge(function () {" + row.relax + "});</script>";
        (*pages)[row.frame] = frameReachingForTheBridge(row.frameDomain);
        // Replaces the trusted set with this row's page alone.
        bridge->setTrustedOrigins({row.page});
        // Clears what earlier rows received.
        received.clear();
        LogCapture log;
        auto refusals = [&] {
            int n = 0;
            for (const auto& line : log.lines()) n += line.find("set document.domain") != std::string::npos;
            return n;
        };
        // Each row loads a page of its own, so reports from earlier rows do not satisfy the waits
        // below.
        view->loadRequest(web::URLRequest(row.page));
        ASSERT_TRUE(proxy.waitForRequest(frameOrigin + "/report"));
        auto report = json::parse(proxy.requestsFor(frameOrigin + "/report").front().params["r"]);
        ASSERT_EQ(report["reach"], "parent") << "the page's own setting lets the frame in";
        // As in the sibling test, whichever comes first ends the wait.
        ASSERT_TRUE(waitFor([&] { return refusals() >= 2 || received.size() >= 2; }));
        EXPECT_EQ(refusals(), 2);
        EXPECT_TRUE(received.empty());

        bridge->callHandler("pageEcho", json{{"token", "t0k3n"}});
        ASSERT_TRUE(waitFor([&] { return log.contains("call to page handler pageEcho dropped") ||
                                         !proxy.requestsFor(frameOrigin + "/stolen").empty(); }));
        EXPECT_TRUE(proxy.requestsFor(frameOrigin + "/stolen").empty());
        EXPECT_TRUE(proxy.requestsFor(frameOrigin + "/answered").empty());
    }
}

// An answer the page asked for before it set document.domain no longer reaches it: any frame
// let in by the setting could listen for it on the page's document.
TEST_F(JavascriptBridgeTest, AnAnswerArrivingAfterThePageSetItsDomainIsNotHandedToThePage) {
    // `relax` runs just before `domain` is read back, and must leave that value.
    struct Row {
        const char* name;
        const char* relax;
        const char* domain;  // what the page's document.domain says then
    };
    // The first row keeps the domain and shows the answer arriving normally; the other two set it,
    // to its own host and to its parent domain, and the answer must then neither be dispatched nor
    // reach the callback.
    const Row rows[] = {
        {"the domain kept: the answer arrives", "", "portal.school.test"},
        {"set to its own host", "document.domain = document.domain;", "portal.school.test"},
        {"set to its parent domain", "document.domain = 'school.test';", "school.test"},
    };
    LocalServer proxy;
    // The page records only dispatched details that carry a response id, so `heard` holds answers
    // and nothing else.
    proxy.server().Get(R"(http://portal\.school\.test/ask)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("<script>window.heard = [];"
                                    "document.addEventListener('kelvo-bridge-in', function (e) {"
                                    "  if (e.detail.indexOf('responseId') >= 0) { heard.push(e.detail); } });") +
                            kSetup +
                            "setupWebViewJavascriptBridge(function (b) {"
                            "  b.callHandler('slow', {n: 1}, function (a) { window.answered = a; }); });</script>",
                        "text/html; charset=utf-8");
    });
    ThroughProxy through(*view, proxy.origin());
    ASSERT_TRUE(through.active());
    // Replaces the fixture's trusted set with the portal alone.
    bridge->setTrustedOrigins({"http://portal.school.test/"});
    web::JavascriptBridge::ResponseCallback held;
    bridge->registerHandler("slow", [&](const json&, web::JavascriptBridge::ResponseCallback reply) { held = reply; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared so the wait below sees the call from this row's freshly loaded document.
        held = nullptr;
        view->loadRequest(web::URLRequest("http://portal.school.test/ask"));
        ASSERT_TRUE(waitFor([&] { return bool(held); }));
        // The domain is set, when the row does so, before the answer is given.
        ASSERT_EQ(evaluate(*view, std::string(row.relax) + " document.domain"), json(row.domain));
        held(json{{"token", "t0k3n"}});
        // The row that keeps the domain: the answer arrives once, and the test moves on.
        if (!*row.relax) {
            ASSERT_TRUE(waitFor([&] { return evaluate(*view, "window.answered !== undefined") == json(true); }));
            EXPECT_EQ(evaluate(*view, "heard.length"), json(1));
            continue;
        }
        // The answer reaches the page's process before a script asked for after it, and is
        // handed on (or not) before the page's next task.
        evaluate(*view, "window.turned = false; setTimeout(function () { window.turned = true; }, 0); true");
        ASSERT_TRUE(waitFor([&] { return evaluate(*view, "window.turned") == json(true); }));
        // Nothing was heard and the response callback never ran.
        EXPECT_EQ(evaluate(*view, "JSON.stringify([window.heard, window.answered === undefined])"), json("[[],true]"));
    }
}
