#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/CookieStorage.h"
#include "platform/ui/View.h"
#include "platform/web/NavigationDelegate.h"
#include "platform/web/WebTypes.h"
#include "platform/web/WebViewConfiguration.h"

// The cookie type of the HTTP layer; the web view's store takes the same objects.
typedef struct _SoupCookie SoupCookie;

namespace web {

// A web view on WebKitGTK, laid out like any view: its frame sizes the engine's page. Script
// dialogs never show (alert, confirm and prompt return at once; confirm answers no) and
// the page never opens a second window: a request for one is handed to the navigation
// delegate as an action without a target frame. Held by std::shared_ptr like every view.
class WebView : public ui::View {
public:
    using ScriptCompletion =
        std::function<void(const std::optional<nlohmann::json>& result, const std::optional<std::string>& error)>;

    WebView(const ui::Rect& frame, WebViewConfiguration configuration);
    ~WebView() override;
    std::string className() const override { return "WKWebView"; }

    const WebViewConfiguration& configuration() const;
    // The whole user agent that requests carry.
    std::string userAgent() const;

    // Held weakly.
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate);
    std::shared_ptr<NavigationDelegate> navigationDelegate() const;

    void setAllowsBackForwardNavigationGestures(bool allows);
    bool allowsBackForwardNavigationGestures() const;
    // The page's own scrolling by the user (wheel, keys, touch); scripts may still scroll.
    void setScrollEnabled(bool enabled);
    bool isScrollEnabled() const;
    void setBounces(bool bounces);
    bool bounces() const;
    // Also the colour the page draws on before its own background.
    void setBackgroundColor(std::optional<ui::Color> color);

    // Loads only http and https addresses; anything else is refused (logged, false).
    // Loads asked for while cookies are being copied in start once the copies are done;
    // `issued` runs when the engine has been given the load (`url()` then names it).
    bool loadRequest(const URLRequest& request, std::function<void()> issued = {});
    // Shown as static text: the page's own scripts do not run. An empty or missing base
    // address means none (about:blank).
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL = std::nullopt);
    void reload();
    void stopLoading();
    // The main frame's address; empty before the first load.
    std::string url() const;
    std::string title() const;
    bool isLoading() const;

    // Evaluates in the page's own script world of the main frame; the completion gets
    // the value as JSON, or an error text.
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
    // Runs `body` as the body of an async function whose named arguments are the given
    // texts: values travel as arguments, never as script source. `world` empty: the
    // page's own world.
    void callAsyncJavaScript(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                             const std::string& world, ScriptCompletion completion = {});

    // Copies cookies into this view's own store (the store of its process pool). Loads
    // asked for before `done` wait for it, so the first request carries them.
    void addCookies(const std::vector<SoupCookie*>& cookies, std::function<void()> done = {});
    // Copies every cookie of the shared cookie storage, the same way.
    void copySharedCookies(std::function<void()> done = {});
    // Copies these cookies in, the same way.
    void copyCookies(const std::vector<net::Cookie>& cookies, std::function<void()> done = {});
    // Removes every cookie with one of these names from this view's own store. Loads
    // and cookie copies asked for before `done` wait for it, so a copy made after the
    // removal is never removed by it.
    void deleteCookies(const std::vector<std::string>& names, std::function<void()> done = {});
    bool isCopyingCookies() const;

    // The visible area as PNG bytes; nullopt when it could not be taken. The last one
    // taken is what the view draws when a window is rendered.
    void takeSnapshot(std::function<void(std::optional<std::vector<std::uint8_t>> png)> completion);

    void layoutSubviews() override;
    void draw(graphics::Canvas& canvas, const ui::Rect& bounds) const override;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace web
