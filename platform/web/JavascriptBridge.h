#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web/NavigationDelegate.h"
#include "platform/web/Origin.h"

namespace web {

class WebView;

// Named handlers between native code and the page of one web view.
//
// Page side (injected at document start, top frame only): `window.WebViewJavascriptBridge`
// with `callHandler(name, data, responseCallback)` and `registerHandler(name, handler)`,
// where a handler is called as handler(data, responseCallback); a page that pushed
// callbacks into `window.WVJBCallbacks` gets them called with the bridge.
//
// Values cross only as JSON text, through a script-message channel of an isolated script
// world and as function arguments, never pasted into script source. Messages are served
// only from the main frame of a page whose origin is trusted; the others are dropped
// and logged without their content. The bridge is the web view's navigation delegate and
// hands every navigation callback on to its own web-view delegate.
class JavascriptBridge : public NavigationDelegate, public std::enable_shared_from_this<JavascriptBridge> {
public:
    using ResponseCallback = std::function<void(const nlohmann::json& responseData)>;
    using Handler = std::function<void(const nlohmann::json& data, ResponseCallback responseCallback)>;

    // Adds the page-side interface to the view's user content (so the view's next load
    // gets it) and becomes the view's navigation delegate.
    static std::shared_ptr<JavascriptBridge> bridgeForWebView(const std::shared_ptr<WebView>& webView);
    ~JavascriptBridge() override;

    // Asks for message logging. Lines are written only while the setting "bridgeLogging"
    // is on (or setLoggingAllowed(true)), and values of secret keys are always redacted.
    static void enableLogging();
    static void setLoggingAllowed(bool allowed);
    static bool isLogging();

    // Held weakly.
    void setWebViewDelegate(std::weak_ptr<NavigationDelegate> delegate);

    // The handler runs on the main thread, in the order of the page's calls. The reply
    // callback answers the page at most once; later calls are ignored.
    void registerHandler(const std::string& handlerName, Handler handler);
    void removeHandler(const std::string& handlerName);
    // Calls a page handler; dropped when the page showing is not trusted. A reply callback
    // that the page has not called when the view moves to another document is dropped.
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

    // Called with the text the isolated world posted (platform use).
    void receiveScriptMessage(const std::string& text);

    struct Impl;

private:
    explicit JavascriptBridge(const std::shared_ptr<WebView>& webView);
    void install();
    void dispatch(const nlohmann::json& message, const Origin& origin);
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
