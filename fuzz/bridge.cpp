// Messages of a trusted page through the bridge, in real WebKit: a page served on
// 127.0.0.1 makes the hand-shake once, and each input then crosses the script-message
// channel (envelope, origin and size checks), is parsed, logged redacted (logging on) and
// dispatched, and answers go back into the page. The first byte picks the way in:
//   0  the rest is the raw text a page puts on the channel
//   1  the page calls the native "handler" with the rest as data, and gets its answer
//   2  the native side calls the page's "echo" handler with the rest (as JSON when it is)
//   3  a raw text longer than the bridge takes, its length from the rest
//   4  the page reloads: a call while it loads is dropped, then the hand-shake again
// Every input ends with a mark the page sends after it, so its effects are done before
// the next one starts. Run under a display (xvfb-run): the view is real.

#include <httplib.h>

#include <thread>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

// A page's reply callback id, so raw responses can answer a native call.
namespace fuzz {
struct Callbacks {
    using type = std::map<std::string, web::JavascriptBridge::ResponseCallback> web::JavascriptBridge::*;
    friend type member(Callbacks);
};
}  // namespace fuzz
template struct fuzz::Reach<fuzz::Callbacks, &web::JavascriptBridge::responseCallbacks_>;

namespace {

// The hand-shake of the common convention, and a page handler that answers with its data.
const char* const kPage =
    "<html><head><script>"
    "function setupWebViewJavascriptBridge(callback) {"
    "  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }"
    "  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }"
    "  window.WVJBCallbacks = [callback];"
    "  var f = document.createElement('iframe'); f.style.display = 'none'; f.src = 'https://__bridge_loaded__';"
    "  document.documentElement.appendChild(f);"
    "  setTimeout(function () { document.documentElement.removeChild(f); }, 0);"
    "}"
    "setupWebViewJavascriptBridge(function (bridge) {"
    "  bridge.registerHandler('echo', function (data, reply) { reply(data); });"
    "});"
    "</script></head><body><p>page</p></body></html>";

// One page for the whole run, served from a thread that ends with the process.
struct Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    Server() {
        http.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) std::abort();
        // The socket listens from the bind on: a request before the loop runs waits for it.
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    ~Server() {
        http.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The bytes as a JavaScript string literal: UTF-8 sequences become their UTF-16 units
// (lone surrogates included), any other byte the unit of the same value.
std::string jsString(std::string_view bytes) {
    std::string out = "\"";
    auto unit = [&out](unsigned u) {
        if (u >= 0x20 && u < 0x7f && u != '"' && u != '\\') {
            out.push_back(static_cast<char>(u));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        }
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        auto cont = [&](std::size_t k) {
            return i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
        };
        auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k]) & 0x3f); };
        if (b >= 0xc2 && b < 0xe0 && cont(1)) {
            unit(((b & 0x1fu) << 6) | at(1));
            i += 2;
        } else if (b >= 0xe0 && b < 0xf0 && cont(1) && cont(2) && (b != 0xe0 || at(1) >= 0x20)) {
            unit(((b & 0x0fu) << 12) | (at(1) << 6) | at(2));
            i += 3;
        } else if (b >= 0xf0 && b < 0xf5 && cont(1) && cont(2) && cont(3) && (b != 0xf0 || at(1) >= 0x10) &&
                   (b != 0xf4 || at(1) < 0x10)) {
            const unsigned c = (((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3)) - 0x10000;
            unit(0xd800 + (c >> 10));
            unit(0xdc00 + (c & 0x3ff));
            i += 4;
        } else {
            unit(b);
            i += 1;
        }
    }
    return out + "\"";
}

// Values that go out and come back inside a message stay within the bridge's depth.
constexpr int kEchoDepth = 500;

struct Page {
    Server server;
    std::shared_ptr<web::WebView> view;
    std::shared_ptr<web::JavascriptBridge> bridge;
    long long marked = -1;
    long long sequence = 0;

    Page() {
        web::JavascriptBridge::setLoggingAllowed(true);
        web::JavascriptBridge::enableLogging();
        view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 600), web::WebViewConfiguration{});
        bridge = web::JavascriptBridge::bridgeForWebView(view);
        bridge->addTrustedOrigin(server.url());
        bridge->registerHandler("handler", [](const nlohmann::json& value, web::JavascriptBridge::ResponseCallback reply) {
            reply(value);
            reply(nullptr);
        });
        bridge->registerHandler("mark", [this](const nlohmann::json& value, web::JavascriptBridge::ResponseCallback) {
            if (value.is_number_integer()) marked = value.get<long long>();
        });
        view->loadRequest(web::URLRequest(server.url()));
        waitForHandShake();
    }

    void wait(const std::function<bool()>& done) {
        // A page that stops answering is a hang of the bridge, not of the input.
        if (!foundation::MainLoop::shared().runUntil(done, 20)) __builtin_trap();
    }

    void evaluate(const std::string& script) {
        auto done = std::make_shared<bool>(false);
        view->evaluateJavaScript(script, [done](const std::optional<nlohmann::json>&, const std::optional<std::string>&) {
            *done = true;
        });
        wait([&] { return *done; });
    }

    // Until the document showing (not one being left, marked "fuzzLeft") has the bridge.
    void waitForHandShake() {
        wait([&] {
            if (view->isLoading()) return false;
            auto answer = std::make_shared<std::optional<nlohmann::json>>();
            auto done = std::make_shared<bool>(false);
            view->evaluateJavaScript("typeof window.WebViewJavascriptBridge + (window.fuzzLeft ? ' left' : '')",
                                     [answer, done](const std::optional<nlohmann::json>& v, const std::optional<std::string>&) {
                                         *answer = v;
                                         *done = true;
                                     });
            foundation::MainLoop::shared().runUntil([&] { return *done; }, 20);
            return *answer && **answer == "object";
        });
    }

    // What the page says after the input; waits until it has arrived.
    void mark(const std::string& scriptBefore = "") {
        const long long n = ++sequence;
        evaluate(scriptBefore + "WebViewJavascriptBridge.callHandler('mark', " + std::to_string(n) + ");");
        wait([&] { return marked == n; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::home();
    static Page page;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        ((*page.bridge).*member(fuzz::Callbacks{}))["cb_1"] = [](const nlohmann::json&) {};
        page.mark("document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: " + jsString(rest) + "}));");
        ((*page.bridge).*member(fuzz::Callbacks{})).erase("cb_1");
        break;
    case 1: {
        // JSON text goes as the value. A call the bridge refuses (a lone surrogate, say)
        // is never answered, so the mark does not wait for the answer.
        const auto value = fuzz::parse(rest, kEchoDepth);
        page.mark("WebViewJavascriptBridge.callHandler('handler', " +
                  (value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : jsString(rest)) +
                  ", function () {});");
        break;
    }
    case 2: {
        auto value = fuzz::parse(rest, kEchoDepth);
        auto answered = std::make_shared<bool>(false);
        page.bridge->callHandler("echo", value ? *value : nlohmann::json(std::string(rest)),
                                 [answered](const nlohmann::json&) { *answered = true; });
        page.wait([&] { return *answered; });
        break;
    }
    case 3: {
        // Past the cap by a little or a lot: such a text never leaves the page.
        std::size_t over = 0;
        for (std::size_t i = 0; i < rest.size() && i < 2; ++i) over = over << 8 | static_cast<unsigned char>(rest[i]);
        page.mark("document.dispatchEvent(new CustomEvent('kelvo-bridge-out', {detail: 'x'.repeat(" +
                  std::to_string((8u << 20) + over) + ")}));");
        break;
    }
    case 4:
        page.evaluate("window.fuzzLeft = true;");
        page.view->reload();
        page.bridge->callHandler("echo", nlohmann::json(std::string(rest)), [](const nlohmann::json&) {});
        page.waitForHandShake();
        page.mark();
        break;
    }
    return 0;
}
