/*
 * Declares the callbacks a web view's owner gets for each navigation: two policy questions, each
 * answered through the handler passed in, and five load events, so a subclass overrides only what
 * it needs.
 */
#pragma once

#include "platform/web/WebTypes.h"

namespace web {

class WebView;

// What a web view reports about its navigations. Every method has a default: allow every
// action and response, ignore the load events.
class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;

    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 ActionDecisionHandler decisionHandler) {
        (void)webView;
        (void)action;
        // The default answers before returning, so a subclass that leaves the method alone never
        // holds a decision open; an override takes on calling the handler itself.
        decisionHandler(NavigationActionPolicy::Allow);
    }
    virtual void decidePolicyForNavigationResponse(WebView& webView, const NavigationResponse& response,
                                                   ResponseDecisionHandler decisionHandler) {
        (void)webView;
        (void)response;
        decisionHandler(NavigationResponsePolicy::Allow);
    }
    virtual void didStartProvisionalNavigation(WebView& webView) { (void)webView; }
    virtual void didCommitNavigation(WebView& webView) { (void)webView; }
    virtual void didFinishNavigation(WebView& webView) { (void)webView; }
    virtual void didFailProvisionalNavigation(WebView& webView, const WebError& error) {
        (void)webView;
        (void)error;
    }
    virtual void didFailNavigation(WebView& webView, const WebError& error) {
        (void)webView;
        (void)error;
    }
};

}  // namespace web
