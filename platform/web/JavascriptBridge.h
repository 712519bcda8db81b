#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/NavigationDelegate.h"
#include "platform/web/Origin.h"

namespace web {

class WebView;
namespace engine {
class Reply;
}

// Named handlers between native code and the page of one web view.
//
// Page side (top frame only), as the common convention has it: a page pushes its set-up
// callback into `window.WVJBCallbacks` and asks for the hidden frame
// "https://__bridge_loaded__"; that address loads nothing and reaches no network. Only an
// address whose scheme (https, or the older "wvjbscheme") and host are the hand-shake's own
// counts; one that merely names it, in a query or a path, is an ordinary navigation. The
// hand-shake (from a trusted page; an untrusted one's is refused and logged by its origin)
// makes `window.WebViewJavascriptBridge` appear, with
// `callHandler(name, data, responseCallback)` and `registerHandler(name, handler)` (a
// handler is called as handler(data, responseCallback)), and then runs the queued
// callbacks with it, after the script that asked. Before the hand-shake the page has no
// bridge.
//
// Values cross only as JSON text, through a script-message channel of an isolated script
// world, as that channel's replies and as function arguments, never pasted into script
// source. The answer to a page's call rides back on the call's own message, so it reaches
// only the document that asked. Messages are served
// only from the main frame of a page whose origin is trusted and that has not set
// `document.domain`, to any value, its own included (which would let frames of other
// subdomains that set the same value call through it), in
// either direction; the origin is checked
// before anything of the message is read, messages longer than 8 Mi characters are
// refused, and refusals are logged without their content, a few per ten seconds. The
// bridge is the web view's navigation delegate and hands every navigation callback on to
// its own web-view delegate.
class JavascriptBridge : public NavigationDelegate, public std::enable_shared_from_this<JavascriptBridge> {
public:
    using ResponseCallback = std::function<void(const nlohmann::json& responseData)>;
    using Handler = std::function<void(const nlohmann::json& data, ResponseCallback responseCallback)>;

    // Adds the page-side interface to the view's user content (so the view's next load
    // gets it) and becomes the view's navigation delegate.
    static std::shared_ptr<JavascriptBridge> bridgeForWebView(const std::shared_ptr<WebView>& webView);
    ~JavascriptBridge() override;

    // Asks for message logging. Lines are written only while the setting "bridgeLogging"
    // is on (or setLoggingAllowed(true)). Values of secret keys are always redacted, at
    // any depth and also inside JSON text a value holds, and so are bearer tokens.
    static void enableLogging();
    static void setLoggingAllowed(bool allowed);
    static bool isLogging();

    // Held weakly.
    void setWebViewDelegate(std::weak_ptr<NavigationDelegate> delegate);

    // The handler runs on the main thread, in the order of the page's calls. The reply
    // callback answers the page at most once; later calls are ignored.
    void registerHandler(const std::string& handlerName, Handler handler);
    void removeHandler(const std::string& handlerName);
    // Calls a page handler. Dropped, and logged, while no trusted page is ready: before
    // the page showing has made the hand-shake, while another page loads, or when the
    // page changed on the way. A reply callback that the page has not called when the
    // view moves to another document is dropped.
    void callHandler(const std::string& handlerName, const nlohmann::json& data = nullptr,
                     ResponseCallback responseCallback = {});

    // Trusted origins, from addresses. Nothing is trusted until added.
    bool addTrustedOrigin(const std::string& url);
    void setTrustedOrigins(const std::vector<std::string>& urls);
    const TrustedOrigins& trustedOrigins() const { return trusted_; }

    // NavigationDelegate: the bridge's own hand-shake addresses stop here.
    void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                         ActionDecisionHandler decisionHandler) override;
    void decidePolicyForNavigationResponse(WebView& webView, const NavigationResponse& response,
                                           ResponseDecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(WebView& webView) override;
    void didCommitNavigation(WebView& webView) override;
    void didFinishNavigation(WebView& webView) override;
    void didFailProvisionalNavigation(WebView& webView, const WebError& error) override;
    void didFailNavigation(WebView& webView, const WebError& error) override;

    struct Impl;

private:
    // The sender's origin when this bridge serves it; a refusal is logged otherwise.
    std::optional<Origin> servedOrigin(const std::string& senderOrigin);
    // One message from the channel: the sender's origin line, its effective domain line, the
    // text's length line, the text.
    void receiveEnvelope(const std::optional<std::string>& envelope, std::shared_ptr<engine::Reply> reply);
    // `reply`, when there is one, answers the page's message itself.
    void receiveMessageText(std::string_view body, const Origin& origin, std::shared_ptr<engine::Reply> reply);
    // Logs a refused message at a bounded rate.
    void refuse(const std::string& line);
    explicit JavascriptBridge(const std::shared_ptr<WebView>& webView);
    void install();
    void dispatch(const nlohmann::json& message, const Origin& origin, std::shared_ptr<engine::Reply> pageReply);
    void send(const nlohmann::json& message, const Origin& origin);

    std::weak_ptr<WebView> webView_;
    std::weak_ptr<NavigationDelegate> delegate_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, ResponseCallback> responseCallbacks_;
    TrustedOrigins trusted_;
    long long nextCallbackId_ = 1;
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
