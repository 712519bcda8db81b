#include "platform/web/JavascriptBridge.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/JsonDepth.h"
#include "platform/settings/Settings.h"
#include "platform/web/UserContentController.h"
#include "platform/web/WebPrivate.h"
#include "platform/web/WebView.h"

namespace web {

namespace {

constexpr const char* kWorld = "kelvo-bridge";
constexpr const char* kChannel = "kelvoBridge";

// The page's interface, in the page's own world of the top frame. It talks to the
// isolated world only through events on the document carrying JSON text.
constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  var OUT = 'kelvo-bridge-out', IN = 'kelvo-bridge-in';
  var doc = document, Evt = window.CustomEvent, stringify = JSON.stringify, parse = JSON.parse;
  var dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  var handlers = {}, callbacks = {}, nextId = 1;
  function rethrow(e) { setTimeout(function () { throw e; }, 0); }
  function send(message) { dispatch.call(doc, new Evt(OUT, {detail: stringify(message)})); }
  function callHandler(handlerName, data, responseCallback) {
    if (arguments.length === 2 && typeof data === 'function') { responseCallback = data; data = null; }
    var message = {handlerName: String(handlerName)};
    if (data !== undefined) { message.data = data; }
    if (typeof responseCallback === 'function') {
      var callbackId = 'cb_' + (nextId++) + '_' + Date.now();
      callbacks[callbackId] = responseCallback;
      message.callbackId = callbackId;
    }
    send(message);
  }
  function registerHandler(handlerName, handler) { handlers[handlerName] = handler; }
  var bridge = {
    registerHandler: registerHandler,
    callHandler: callHandler,
    disableJavscriptAlertBoxSafetyTimeout: function () {}
  };
  function flushCallbacks() {
    var queued = window.WVJBCallbacks;
    if (!queued || typeof queued.length !== 'number') { return; }
    try { delete window.WVJBCallbacks; } catch (e) {}
    if (window.WVJBCallbacks) { window.WVJBCallbacks = []; }
    for (var i = 0; i < queued.length; i++) {
      try { queued[i](bridge); } catch (e) { rethrow(e); }
    }
  }
  // The hand-shake answer: the interface appears now, as the convention's injected
  // script makes it appear, and the callbacks the page queued meanwhile get it.
  function appear() {
    if (window.WebViewJavascriptBridge && window.WebViewJavascriptBridge !== bridge) { return; }
    window.WebViewJavascriptBridge = bridge;
    flushCallbacks();
  }
  function receive(message) {
    if (message.flush === true) { appear(); return; }
    if (typeof message.responseId === 'string') {
      var callback = callbacks[message.responseId];
      if (callback) { delete callbacks[message.responseId]; callback(message.responseData); }
      return;
    }
    var handler = handlers[message.handlerName];
    if (typeof handler !== 'function') {
      console.log('WebViewJavascriptBridge: no handler for ' + message.handlerName);
      return;
    }
    var responseCallback = function () {};
    if (typeof message.callbackId === 'string') {
      var callbackId = message.callbackId, answered = false;
      responseCallback = function (responseData) {
        if (answered) { return; }
        answered = true;
        send({responseId: callbackId, responseData: responseData});
      };
    }
    handler(message.data, responseCallback);
  }
  listen.call(doc, IN, function (event) {
    if (typeof event.detail !== 'string') { return; }
    var message;
    try { message = parse(event.detail); } catch (e) { return; }
    try { receive(message); } catch (e) { rethrow(e); }
  });
})();)JS";

// In the page's world of every frame, blank ones included. Setting document.domain, even to
// the value it has, lets frames of other subdomains that set the same value into the
// document: the document is told before it happens, so the top frame's isolated world hears
// it whichever realm's setter the page called on it.
constexpr const char* kDomainScript = R"JS((function () {
  'use strict';
  var dispatch = EventTarget.prototype.dispatchEvent, Evt = window.CustomEvent;
  var holder = Object.getPrototypeOf(document), domain;
  while (holder && !(domain = Object.getOwnPropertyDescriptor(holder, 'domain'))) { holder = Object.getPrototypeOf(holder); }
  if (!domain || !domain.set || !domain.configurable) { return; }
  var setDomain = domain.set;
  Object.defineProperty(holder, 'domain', {
    configurable: true, enumerable: domain.enumerable, get: domain.get,
    set: function (value) {
      try { dispatch.call(this, new Evt('kelvo-bridge-relaxed')); } catch (e) {}
      return setDomain.call(this, value);
    }
  });
})();)JS";

// The isolated world of the top frame: the only holder of the message channel. It puts
// the origin of the document the message came from and its effective domain, which the
// page cannot fake, and the text's length in front of the text, one line each; a text
// longer than the cap stays behind, so it is never copied out. A document that has set
// `document.domain`, whatever the value, shares itself with every frame of another
// subdomain that sets the same, and such a frame can send through it: the native side
// serves no such document (its domain line is then empty). Once told by the page world
// that the document set it, the isolated world holds it relaxed for good; a domain other
// than the host says so too. A reply comes back on the same message, to the same document,
// and goes to the page as it is while the document still keeps its own domain.
constexpr const char* kChannelScript = R"JS((function () {
  var channel = window.webkit.messageHandlers.kelvoBridge, MAX = %MAX%, doc = document, Evt = CustomEvent;
  var relaxed = false;
  doc.addEventListener('kelvo-bridge-relaxed', function () { relaxed = true; }, true);
  // document.domain may give an IPv6 host without the brackets of its address.
  function ownDomain() {
    var d = doc.domain, h = location.hostname;
    return !relaxed && (d === h || '[' + d + ']' === h);
  }
  Object.defineProperty(window, 'kelvoBridgeOwnDomain', {value: ownDomain});
  function deliver(reply) {
    if (typeof reply === 'string' && ownDomain()) {
      doc.dispatchEvent(new Evt('kelvo-bridge-in', {detail: reply}));
    }
  }
  function ignore() {}
  doc.addEventListener('kelvo-bridge-out', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') { return; }
    var size = text.length;
    channel.postMessage(location.origin + '\n' + (ownDomain() ? doc.domain : '') + '\n' + size + '\n' +
                        (size <= MAX ? text : '')).then(deliver, ignore);
  });
})();)JS";

// Delivers one message to the page, only while the document is still the one meant and
// has not shared itself with other subdomains' frames by setting `document.domain`.
// The origin and the message come as one argument, the origin's line first: WebKit
// converts each argument on its own, at over ten microseconds each.
constexpr const char* kDeliverBody = R"JS(var cut = delivery.indexOf('\n');
if (cut < 0 || location.origin !== delivery.slice(0, cut) || typeof kelvoBridgeOwnDomain !== 'function' ||
    !kelvoBridgeOwnDomain()) {
  return false;
}
document.dispatchEvent(new CustomEvent('kelvo-bridge-in', {detail: delivery.slice(cut + 1)}));
return true;)JS";

// A portal message is a few kilobytes; a photo sent as text may reach a few megabytes.
constexpr std::size_t kMaxMessageLength = 8u << 20;  // UTF-16 units, as the page counts
// Refusals are logged at most this many times per window; the rest are counted.
constexpr int kRefusalLines = 5;
constexpr double kRefusalWindow = 10;  // seconds on the run loop's clock

std::atomic<bool> loggingRequested{false};
std::atomic<bool> loggingAllowed{false};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The hand-shake addresses of the common bridge convention ("wvjbscheme://__BRIDGE_LOADED__",
// "https://__bridge_loaded__"): a page without the interface asks for it this way. Only the
// scheme and the host decide; the names elsewhere in an address (a search query, a path)
// belong to an ordinary navigation.
bool isBridgeURL(const std::string& url) {
    std::string u = lower(url);
    auto colon = u.find(':');
    if (colon == std::string::npos) return false;
    std::string_view scheme(u.data(), colon);
    if (scheme != "https" && scheme != "wvjbscheme") return false;
    std::string_view rest = std::string_view(u).substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials or a port make it another address, not the hand-shake.
    return host == "__bridge_loaded__" || host == "__wvjb_queue_message__";
}

}  // namespace

bool jsonNestsDeeperThan(std::string_view text, int limit) { return foundation::textNestsDeeperThan(text, limit); }

namespace {

std::string dumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct JavascriptBridge::Impl {
    // Keeps the scripts' and the channel's owner alive while they are in it.
    std::shared_ptr<UserContentController> controller;
    std::uint64_t pageScript = 0;
    std::uint64_t domainScript = 0;
    std::uint64_t channelScript = 0;
    bool registered = false;
    // A main-frame load is under way: the document showing is being left.
    bool loading = false;
    // The document showing is trusted and has made the hand-shake.
    bool pageReady = false;
    // Refusal lines in the current window, and those left out of it.
    double windowStart = -1e300;
    int linesInWindow = 0;
    long long withheld = 0;

    engine::Content& content() { return *controller->impl().content; }
};

namespace {

// Secret keys redacted at any depth, also inside JSON text that a string value holds
// (a page may send a stringified object), and bearer tokens anywhere in a text.
constexpr int kMaxTextNesting = 4;

std::string redactBearer(std::string text) {
    static const std::string_view word = "bearer";
    std::size_t from = 0;
    for (;;) {
        std::size_t at = std::string::npos;
        for (std::size_t i = from; i + word.size() < text.size(); ++i) {
            bool match = true;
            for (std::size_t k = 0; k < word.size() && match; ++k) {
                match = std::tolower(static_cast<unsigned char>(text[i + k])) == word[k];
            }
            if (match) {
                at = i;
                break;
            }
        }
        if (at == std::string::npos) return text;
        std::size_t v = at + word.size();
        std::size_t spaces = v;
        while (spaces < text.size() && (text[spaces] == ' ' || text[spaces] == '\t')) ++spaces;
        std::size_t end = spaces;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     std::string_view("-._~+/=").find(text[end]) != std::string_view::npos)) {
            ++end;
        }
        if (spaces > v && end > spaces) {
            text.replace(spaces, end - spaces, "<redacted>");
            end = spaces + 10;
        }
        from = std::max(end, v);
    }
}

nlohmann::json redactForLog(const nlohmann::json& value, int textNesting);

std::string redactText(const std::string& text, int textNesting) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
        // JSON text inside a value: its secrets are redacted like those of the value.
        if (textNesting >= kMaxTextNesting || jsonNestsDeeperThan(text, kMaxJsonDepth)) return "<redacted>";
        auto inner = nlohmann::json::parse(text, nullptr, false);
        if (!inner.is_discarded()) {
            return redactForLog(inner, textNesting + 1).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return redactBearer(text);
}

nlohmann::json redactForLog(const nlohmann::json& value, int textNesting) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[it.key()] = foundation::isSecretKey(it.key()) ? nlohmann::json("<redacted>")
                                                               : redactForLog(it.value(), textNesting);
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value) out.push_back(redactForLog(v, textNesting));
        return out;
    }
    if (value.is_string()) return redactText(value.get_ref<const std::string&>(), textNesting);
    return value;
}

std::string logDescription(const nlohmann::json& message) { return dumpJson(redactForLog(message, 0)); }

}  // namespace

void JavascriptBridge::receiveEnvelope(const std::optional<std::string>& envelope, std::shared_ptr<engine::Reply> reply) {
    const std::string_view text = envelope ? std::string_view(*envelope) : std::string_view();
    const auto originEnd = text.find('\n');
    const auto domainEnd = originEnd == std::string_view::npos ? originEnd : text.find('\n', originEnd + 1);
    const auto sizeEnd = domainEnd == std::string_view::npos ? domainEnd : text.find('\n', domainEnd + 1);
    if (sizeEnd == std::string_view::npos) {
        refuse("WVJB: malformed message dropped");
        return;
    }
    // Who sent it is settled first: nothing of the message is read before that.
    auto sender = servedOrigin(std::string(text.substr(0, originEnd)));
    if (!sender) return;
    // Once the page has set document.domain, a frame of another subdomain may be the one
    // calling through it: no handler is served to anyone then.
    std::string domain = lower(std::string(text.substr(originEnd + 1, domainEnd - originEnd - 1)));
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') domain = domain.substr(1, domain.size() - 2);
    if (domain != sender->host) {
        refuse("WVJB: message from a page that set document.domain (" + sender->serialized() + ") dropped");
        return;
    }
    const std::string_view sizeText = text.substr(domainEnd + 1, sizeEnd - domainEnd - 1);
    long long size = -1;
    if (!sizeText.empty() && sizeText.size() <= 12 &&
        std::all_of(sizeText.begin(), sizeText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        size = std::stoll(std::string(sizeText));
    }
    if (size < 0 || size > static_cast<long long>(kMaxMessageLength)) {
        refuse("WVJB: message of " + std::to_string(size) + " characters dropped: larger than the limit");
        return;
    }
    const std::string_view message = text.substr(sizeEnd + 1);
    // Three UTF-8 bytes at most for each UTF-16 unit the page counted.
    if (message.size() > 3 * kMaxMessageLength) {
        refuse("WVJB: malformed message dropped");
        return;
    }
    receiveMessageText(message, *sender, std::move(reply));
}

JavascriptBridge::JavascriptBridge(const std::shared_ptr<WebView>& webView)
    : webView_(webView), impl_(std::make_unique<Impl>()) {}

JavascriptBridge::~JavascriptBridge() {
    if (!impl_->controller) return;
    if (impl_->registered) impl_->content().unregisterChannel(kChannel, kWorld);
    impl_->content().removeScript(impl_->pageScript);
    impl_->content().removeScript(impl_->domainScript);
    impl_->content().removeScript(impl_->channelScript);
}

std::shared_ptr<JavascriptBridge> JavascriptBridge::bridgeForWebView(const std::shared_ptr<WebView>& webView) {
    std::shared_ptr<JavascriptBridge> bridge(new JavascriptBridge(webView));
    bridge->install();
    return bridge;
}

void JavascriptBridge::install() {
    auto view = webView_.lock();
    if (!view) return;
    impl_->controller = view->configuration().userContentController;
    std::weak_ptr<JavascriptBridge> weak = weak_from_this();
    impl_->registered = impl_->content().registerChannel(
        kChannel, kWorld, [weak](std::optional<std::string> envelope, std::unique_ptr<engine::Reply> reply) {
            if (auto self = weak.lock()) self->receiveEnvelope(envelope, std::move(reply));
        });
    if (!impl_->registered) {
        // Another bridge serves this view: listening or adding the scripts again would
        // hand every message to both, twice.
        foundation::log("WVJB: the message channel is taken; this bridge gets no messages");
        return;
    }
    std::string channel = kChannelScript;
    channel.replace(channel.find("%MAX%"), 5, std::to_string(kMaxMessageLength));
    impl_->channelScript =
        impl_->content().addScript(channel, UserScriptInjectionTime::AtDocumentStart, true, kWorld);
    impl_->domainScript = impl_->content().addScript(kDomainScript, UserScriptInjectionTime::AtDocumentStart, false, "");
    impl_->pageScript = impl_->content().addScript(kPageScript, UserScriptInjectionTime::AtDocumentStart, true, "");
    view->setNavigationDelegate(weak_from_this());
}

void JavascriptBridge::enableLogging() { loggingRequested = true; }
void JavascriptBridge::setLoggingAllowed(bool allowed) { loggingAllowed = allowed; }
bool JavascriptBridge::isLogging() {
    if (!loggingRequested) return false;
    if (loggingAllowed) return true;
    auto setting = settings::Settings::shared().value("bridgeLogging");
    return setting && (*setting == "1" || *setting == "true" || *setting == "yes");
}

void JavascriptBridge::setWebViewDelegate(std::weak_ptr<NavigationDelegate> delegate) { delegate_ = std::move(delegate); }

void JavascriptBridge::registerHandler(const std::string& handlerName, Handler handler) {
    handlers_[handlerName] = std::move(handler);
}

void JavascriptBridge::removeHandler(const std::string& handlerName) { handlers_.erase(handlerName); }

bool JavascriptBridge::addTrustedOrigin(const std::string& url) { return trusted_.add(url); }

void JavascriptBridge::setTrustedOrigins(const std::vector<std::string>& urls) {
    trusted_.clear();
    for (const auto& url : urls) trusted_.add(url);
}

void JavascriptBridge::callHandler(const std::string& handlerName, const nlohmann::json& data,
                                   ResponseCallback responseCallback) {
    auto view = webView_.lock();
    if (!view) return;
    auto origin = Origin::fromURL(view->url());
    if (impl_->loading || !impl_->pageReady || !origin || !trusted_.contains(*origin)) {
        foundation::logf("WVJB: call to page handler %s dropped: no trusted page is ready", handlerName.c_str());
        return;
    }
    nlohmann::json message = {{"handlerName", handlerName}, {"data", data}};
    if (responseCallback) {
        std::string callbackId = "objc_cb_" + std::to_string(nextCallbackId_++);
        responseCallbacks_[callbackId] = std::move(responseCallback);
        message["callbackId"] = callbackId;
    }
    send(message, *origin);
}

void JavascriptBridge::send(const nlohmann::json& message, const Origin& origin) {
    auto view = webView_.lock();
    if (!view) return;
    if (isLogging()) foundation::log("WVJB SEND: " + logDescription(message));
    WebView::ScriptCompletion delivered;
    if (message.contains("handlerName")) {
        // The document changed on the way there: the call goes nowhere, and says so.
        delivered = [name = message["handlerName"].get<std::string>()](const std::optional<nlohmann::json>& result,
                                                                        const std::optional<std::string>&) {
            if (!result || *result != nlohmann::json(true)) {
                foundation::logf("WVJB: call to page handler %s dropped: the page changed", name.c_str());
            }
        };
    }
    view->callAsyncJavaScript(kDeliverBody, {{"delivery", origin.serialized() + '\n' + dumpJson(message)}}, kWorld,
                              std::move(delivered));
}

std::optional<Origin> JavascriptBridge::servedOrigin(const std::string& senderOrigin) {
    auto view = webView_.lock();
    if (!view) return std::nullopt;
    auto origin = Origin::fromURL(senderOrigin);
    auto shown = Origin::fromURL(view->url());
    if (!origin || !shown || !(*origin == *shown) || !trusted_.contains(*origin)) {
        refuse(std::string("WVJB: message from an untrusted page (") +
               (origin ? origin->serialized() : std::string("no origin")) + ") dropped");
        return std::nullopt;
    }
    return origin;
}

void JavascriptBridge::refuse(const std::string& line) {
    // A hostile page can send without end; the log says so a few times per window.
    const double now = foundation::MainLoop::shared().now();
    if (now - impl_->windowStart >= kRefusalWindow) {
        if (impl_->withheld > 0) foundation::logf("WVJB: %lld more messages refused", impl_->withheld);
        impl_->windowStart = now;
        impl_->linesInWindow = 0;
        impl_->withheld = 0;
    }
    if (impl_->linesInWindow < kRefusalLines) {
        ++impl_->linesInWindow;
        foundation::log(line);
    } else {
        ++impl_->withheld;
    }
}

void JavascriptBridge::receiveMessageText(std::string_view body, const Origin& origin,
                                          std::shared_ptr<engine::Reply> reply) {
    // Copying or printing a value recurses once per level: a page could overflow the stack.
    if (jsonNestsDeeperThan(body, kMaxJsonDepth)) {
        refuse("WVJB: message nested too deeply dropped");
        return;
    }
    auto message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object()) {
        refuse("WVJB: malformed message dropped");
        return;
    }
    dispatch(message, origin, std::move(reply));
}

void JavascriptBridge::dispatch(const nlohmann::json& message, const Origin& origin,
                                std::shared_ptr<engine::Reply> pageReply) {
    if (isLogging()) foundation::log("WVJB RCVD: " + logDescription(message));
    auto responseId = message.find("responseId");
    if (responseId != message.end()) {
        if (!responseId->is_string()) return;
        auto it = responseCallbacks_.find(responseId->get<std::string>());
        if (it == responseCallbacks_.end()) return;
        auto callback = std::move(it->second);
        responseCallbacks_.erase(it);
        auto data = message.find("responseData");
        callback(data != message.end() ? *data : nlohmann::json());
        return;
    }
    auto name = message.find("handlerName");
    if (name == message.end() || !name->is_string()) {
        foundation::log("WVJB: message without a handler name dropped");
        return;
    }
    auto handler = handlers_.find(name->get<std::string>());
    if (handler == handlers_.end()) {
        foundation::logf("WVJB: no handler for message from JS: %s", name->get<std::string>().c_str());
        return;
    }
    ResponseCallback reply = [](const nlohmann::json&) {};
    auto callbackId = message.find("callbackId");
    if (callbackId != message.end() && callbackId->is_string()) {
        auto answered = std::make_shared<bool>(false);
        std::weak_ptr<JavascriptBridge> weak = weak_from_this();
        std::string id = callbackId->get<std::string>();
        reply = [weak, answered, id, origin, pageReply](const nlohmann::json& responseData) {
            if (*answered) return;
            *answered = true;
            auto self = weak.lock();
            if (!self) return;
            nlohmann::json response = {{"responseId", id}, {"responseData", responseData}};
            if (!pageReply) {
                self->send(response, origin);
                return;
            }
            // The answer rides back on the page's own message, to the document that sent it.
            if (isLogging()) foundation::log("WVJB SEND: " + logDescription(response));
            pageReply->returnText(dumpJson(response));
        };
    }
    auto data = message.find("data");
    // A copy: the handler may remove itself.
    Handler run = handler->second;
    run(data != message.end() ? *data : nlohmann::json(), std::move(reply));
}

void JavascriptBridge::decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                       ActionDecisionHandler decisionHandler) {
    if (isBridgeURL(action.request.url)) {
        // Loads nothing: the address only asks for the interface.
        decisionHandler(NavigationActionPolicy::Cancel);
        auto origin = Origin::fromURL(webView.url());
        if (!impl_->loading && origin && trusted_.contains(*origin)) {
            impl_->pageReady = true;
            send({{"flush", true}}, *origin);
        } else if (!impl_->loading) {
            // Said without the address: its path and query may carry a session.
            refuse(std::string("WVJB: hand-shake from an untrusted page (") +
                   (origin ? origin->serialized() : std::string("no origin")) + ") refused");
        }
        return;
    }
    if (auto delegate = delegate_.lock()) {
        delegate->decidePolicyForNavigationAction(webView, action, std::move(decisionHandler));
    } else {
        decisionHandler(NavigationActionPolicy::Allow);
    }
}

void JavascriptBridge::decidePolicyForNavigationResponse(WebView& webView, const NavigationResponse& response,
                                                         ResponseDecisionHandler decisionHandler) {
    if (auto delegate = delegate_.lock()) {
        delegate->decidePolicyForNavigationResponse(webView, response, std::move(decisionHandler));
    } else {
        decisionHandler(NavigationResponsePolicy::Allow);
    }
}

void JavascriptBridge::didStartProvisionalNavigation(WebView& webView) {
    impl_->loading = true;
    if (auto delegate = delegate_.lock()) delegate->didStartProvisionalNavigation(webView);
}

void JavascriptBridge::didCommitNavigation(WebView& webView) {
    // The document that could answer is gone: its callbacks (and what they hold) go too.
    auto unanswerable = std::move(responseCallbacks_);
    responseCallbacks_.clear();
    impl_->loading = false;
    impl_->pageReady = false;
    if (auto delegate = delegate_.lock()) delegate->didCommitNavigation(webView);
}

void JavascriptBridge::didFinishNavigation(WebView& webView) {
    if (auto delegate = delegate_.lock()) delegate->didFinishNavigation(webView);
}

void JavascriptBridge::didFailProvisionalNavigation(WebView& webView, const WebError& error) {
    // The document showing stays, and so does whether it is ready.
    impl_->loading = false;
    if (auto delegate = delegate_.lock()) delegate->didFailProvisionalNavigation(webView, error);
}

void JavascriptBridge::didFailNavigation(WebView& webView, const WebError& error) {
    if (auto delegate = delegate_.lock()) delegate->didFailNavigation(webView, error);
}

}  // namespace web
