#include "platform/web/JavascriptBridge.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/foundation/Log.h"
#include "platform/settings/Settings.h"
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
  if (window.WebViewJavascriptBridge) { return; }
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
  function receive(message) {
    if (message.flush === true) { flushCallbacks(); return; }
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
  window.WebViewJavascriptBridge = bridge;
  flushCallbacks();
  listen.call(doc, 'DOMContentLoaded', flushCallbacks);
})();)JS";

// The isolated world of the top frame: the only holder of the message channel. It adds
// the address of the document the message came from, which the page cannot fake.
constexpr const char* kChannelScript = R"JS((function () {
  var channel = window.webkit.messageHandlers.kelvoBridge;
  document.addEventListener('kelvo-bridge-out', function (event) {
    if (typeof event.detail !== 'string') { return; }
    channel.postMessage(JSON.stringify({origin: location.origin, message: event.detail}));
  });
})();)JS";

// Delivers one message to the page, only while the document is still the one meant.
constexpr const char* kDeliverBody = R"JS(if (location.origin !== origin) { return false; }
document.dispatchEvent(new CustomEvent('kelvo-bridge-in', {detail: message}));
return true;)JS";

std::atomic<bool> loggingRequested{false};
std::atomic<bool> loggingAllowed{false};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The hand-shake addresses of the common bridge convention ("wvjbscheme://__BRIDGE_LOADED__",
// "https://__bridge_loaded__"): a page without the interface asks for it this way.
bool isBridgeURL(const std::string& url) {
    std::string u = lower(url);
    return u.rfind("wvjbscheme:", 0) == 0 || u.find("://__bridge_loaded__") != std::string::npos ||
           u.find("://__wvjb_queue_message__") != std::string::npos;
}

}  // namespace

bool jsonNestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

namespace {

std::string dumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct JavascriptBridge::Impl {
    WebKitUserContentManager* manager = nullptr;
    WebKitUserScript* pageScript = nullptr;
    WebKitUserScript* channelScript = nullptr;
    gulong signal = 0;
    bool registered = false;
};

namespace {

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* bridge = static_cast<JavascriptBridge*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    auto keep = bridge->shared_from_this();
    keep->receiveScriptMessage(message);
}

}  // namespace

JavascriptBridge::JavascriptBridge(const std::shared_ptr<WebView>& webView)
    : webView_(webView), impl_(std::make_unique<Impl>()) {}

JavascriptBridge::~JavascriptBridge() {
    if (impl_->signal) g_signal_handler_disconnect(impl_->manager, impl_->signal);
    if (impl_->registered) {
        webkit_user_content_manager_unregister_script_message_handler_in_world(impl_->manager, kChannel, kWorld);
    }
    if (impl_->pageScript) {
        webkit_user_content_manager_remove_script(impl_->manager, impl_->pageScript);
        webkit_user_script_unref(impl_->pageScript);
    }
    if (impl_->channelScript) {
        webkit_user_content_manager_remove_script(impl_->manager, impl_->channelScript);
        webkit_user_script_unref(impl_->channelScript);
    }
    if (impl_->manager) g_object_unref(impl_->manager);
}

std::shared_ptr<JavascriptBridge> JavascriptBridge::bridgeForWebView(const std::shared_ptr<WebView>& webView) {
    std::shared_ptr<JavascriptBridge> bridge(new JavascriptBridge(webView));
    bridge->install();
    return bridge;
}

void JavascriptBridge::install() {
    auto view = webView_.lock();
    if (!view) return;
    impl_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(view->configuration().userContentController->impl().manager));
    impl_->registered =
        webkit_user_content_manager_register_script_message_handler_in_world(impl_->manager, kChannel, kWorld);
    if (!impl_->registered) {
        // Another bridge serves this view: listening or adding the scripts again would
        // hand every message to both, twice.
        foundation::log("WVJB: the message channel is taken; this bridge gets no messages");
        return;
    }
    impl_->signal = g_signal_connect(impl_->manager, "script-message-received::kelvoBridge",
                                     G_CALLBACK(onScriptMessage), this);
    impl_->pageScript = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    impl_->channelScript =
        webkit_user_script_new_for_world(kChannelScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl_->manager, impl_->channelScript);
    webkit_user_content_manager_add_script(impl_->manager, impl_->pageScript);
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
    if (!origin || !trusted_.contains(*origin)) {
        foundation::logf("WVJB: call to page handler %s dropped: the page showing is not trusted", handlerName.c_str());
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
    if (isLogging()) foundation::log("WVJB SEND: " + foundation::redactedDescription(message));
    view->callAsyncJavaScript(kDeliverBody, {{"message", dumpJson(message)}, {"origin", origin.serialized()}}, kWorld);
}

void JavascriptBridge::receiveScriptMessage(const std::string& text) {
    auto view = webView_.lock();
    if (!view) return;
    auto envelope = nlohmann::json::parse(text, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("origin") || !envelope["origin"].is_string() ||
        !envelope.contains("message") || !envelope["message"].is_string()) {
        foundation::log("WVJB: malformed message dropped");
        return;
    }
    auto origin = Origin::fromURL(envelope["origin"].get<std::string>());
    auto shown = Origin::fromURL(view->url());
    if (!origin || !shown || !(*origin == *shown) || !trusted_.contains(*origin)) {
        foundation::logf("WVJB: message from an untrusted page (%s) dropped",
                         origin ? origin->serialized().c_str() : "no origin");
        return;
    }
    const auto& body = envelope["message"].get_ref<const std::string&>();
    // Copying or printing a value recurses once per level: a page could overflow the stack.
    if (jsonNestsDeeperThan(body, kMaxJsonDepth)) {
        foundation::log("WVJB: message nested too deeply dropped");
        return;
    }
    auto message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object()) {
        foundation::log("WVJB: malformed message dropped");
        return;
    }
    dispatch(message, *origin);
}

void JavascriptBridge::dispatch(const nlohmann::json& message, const Origin& origin) {
    if (isLogging()) foundation::log("WVJB RCVD: " + foundation::redactedDescription(message));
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
        reply = [weak, answered, id, origin](const nlohmann::json& responseData) {
            if (*answered) return;
            *answered = true;
            if (auto self = weak.lock()) self->send({{"responseId", id}, {"responseData", responseData}}, origin);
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
        decisionHandler(NavigationActionPolicy::Cancel);
        auto origin = Origin::fromURL(webView.url());
        if (origin && trusted_.contains(*origin)) send({{"flush", true}}, *origin);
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
    if (auto delegate = delegate_.lock()) delegate->didStartProvisionalNavigation(webView);
}

void JavascriptBridge::didCommitNavigation(WebView& webView) {
    // The document that could answer is gone: its callbacks (and what they hold) go too.
    auto unanswerable = std::move(responseCallbacks_);
    responseCallbacks_.clear();
    if (auto delegate = delegate_.lock()) delegate->didCommitNavigation(webView);
}

void JavascriptBridge::didFinishNavigation(WebView& webView) {
    if (auto delegate = delegate_.lock()) delegate->didFinishNavigation(webView);
}

void JavascriptBridge::didFailProvisionalNavigation(WebView& webView, const WebError& error) {
    if (auto delegate = delegate_.lock()) delegate->didFailProvisionalNavigation(webView, error);
}

void JavascriptBridge::didFailNavigation(WebView& webView, const WebError& error) {
    if (auto delegate = delegate_.lock()) delegate->didFailNavigation(webView, error);
}

}  // namespace web
