/*
 * Implements the web view over the engine interfaces. The view owns an Impl through shared_ptr,
 * and that Impl is also the engine's ViewClient. Engine callbacks hold it alive for the length of
 * a call and check `owner`, which teardown clears when the view goes. Loads, reloads and HTML
 * loads go through whenCookiesCopied and wait while pendingCookieCopies is above zero; cookie adds
 * and deletions raise that count and lower it as they finish, and adds asked for during a deletion
 * are queued in afterDeletions until no deletion is left. Script results arrive as JSON text and
 * are depth-checked and parsed before the caller sees them.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <clocale>

#include <libsoup/soup.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/net/SoupAccess.h"
#include "platform/web/Origin.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebPrivate.h"

namespace web {

// After a successful gtk_init_check later calls return at once. A failure leaves `ready` false, so
// each later call tries again, resets the numeric locale again and logs again.
void ensureToolkit() {
    static bool ready = false;
    if (ready) return;
    ready = gtk_init_check(nullptr, nullptr);
    // GTK applied the user's locale; numbers the app reads and writes keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    if (!ready) foundation::log("web: no display, web views cannot be created");
}

// Every callback first takes a shared reference through shared_from_this. A delegate may destroy
// the WebView during the call, and the Impl must still be alive when control comes back here. Weak
// references to this object are held by queued loads and engine completions, so none of them keeps
// a destroyed view's state alive.
struct WebView::Impl : engine::ViewClient, std::enable_shared_from_this<WebView::Impl> {
    WebView* owner = nullptr;
    WebViewConfiguration configuration;
    std::unique_ptr<engine::View> view;
    std::weak_ptr<NavigationDelegate> delegate;
    std::shared_ptr<graphics::Image> lastSnapshot;
    bool allowsGestures = true;
    bool scrollEnabled = true;
    bool bounces = true;
    // One count per cookie add in flight plus one per deletion in flight. Loads asked for while it
    // is above zero are queued.
    int pendingCookieCopies = 0;
    // Loads queued by whenCookiesCopied, run in the order they were asked for once the count
    // reaches zero.
    std::vector<std::function<void()>> waitingLoads;
    // Cookie removals in flight, and the copies asked for meanwhile, issued after them.
    int pendingDeletions = 0;
    std::vector<std::function<void()>> afterDeletions;
    // State of the current load. `committed` chooses which failure callback the delegate gets.
    // `failed` keeps didFinishNavigation from following a failure of the same load.
    bool committed = false;
    bool failed = false;

    // The constructor fills in a missing pool before the configuration is stored, so this
    // dereference always has a pool after construction.
    engine::Pool& pool() const { return *configuration.processPool->impl().pool; }

    void applyFrame() {
        if (!owner) return;
        // Each side is at least 1 pixel and fractions are cut off: a 0.5 by 300.7 frame gives 1 by
        // 300.
        int w = std::max(1, static_cast<int>(owner->bounds().width()));
        int h = std::max(1, static_cast<int>(owner->bounds().height()));
        view->setSize(w, h);
    }

    // The whole sheet is rebuilt from both flags because setStyleSheet replaces the previous one.
    // With scrolling and bouncing both on, the text is empty and the old sheet is only removed.
    void applyScrollSheet() {
        std::string css;
        if (!scrollEnabled) css += "html, body { overflow: hidden !important; }\n";
        if (!bounces) css += "html, body { overscroll-behavior: none !important; }\n";
        view->setStyleSheet(css);
    }

    // Runs now, or after the cookie copies in flight.
    void whenCookiesCopied(std::function<void()> load) {
        if (pendingCookieCopies > 0) {
            waitingLoads.push_back(std::move(load));
        } else {
            load();
        }
    }

    // The count is lowered first, and nothing runs until it reaches zero. The queue is moved out
    // and the member cleared, so the member is definitely empty. If a load destroys the view, the
    // `owner` check drops the loads still in the moved-out list.
    void cookieCopyFinished() {
        if (--pendingCookieCopies > 0) return;
        auto loads = std::move(waitingLoads);
        waitingLoads.clear();
        for (auto& load : loads) {
            if (!owner) return;
            load();
        }
    }

    void teardown();

    // The handler captures the answer object. If the delegate drops the handler without calling
    // it, the WebKit answer allows when it is released. With no delegate the action is allowed at
    // once. After teardown nothing answers here, and release of the answer decides.
    void decideAction(const NavigationAction& action, std::shared_ptr<engine::PolicyAnswer> answer) override {
        auto keep = shared_from_this();
        if (!owner) return;
        ActionDecisionHandler handler = [answer](NavigationActionPolicy p) {
            answer->answer(p == NavigationActionPolicy::Allow);
        };
        if (auto d = delegate.lock()) {
            d->decidePolicyForNavigationAction(*owner, action, std::move(handler));
        } else {
            handler(NavigationActionPolicy::Allow);
        }
    }

    // Same flow as decideAction, for responses.
    void decideResponse(const NavigationResponse& response, std::shared_ptr<engine::PolicyAnswer> answer) override {
        auto keep = shared_from_this();
        if (!owner) return;
        ResponseDecisionHandler handler = [answer](NavigationResponsePolicy p) {
            answer->answer(p == NavigationResponsePolicy::Allow);
        };
        if (auto d = delegate.lock()) {
            d->decidePolicyForNavigationResponse(*owner, response, std::move(handler));
        } else {
            handler(NavigationResponsePolicy::Allow);
        }
    }

    // The delegate is told of the request as an action with targetFrameIsNull set. Its decision
    // goes to a handler that does nothing, because the engine creates no second window either way.
    void newWindowRequested(const NavigationAction& action) override {
        auto keep = shared_from_this();
        auto d = delegate.lock();
        if (owner && d) d->decidePolicyForNavigationAction(*owner, action, [](NavigationActionPolicy) {});
    }

    // Started resets both flags for the new load. Finished reaches the delegate only when no
    // failure came first, because WebKit sends a finished event after a failed load as well.
    void loadEvent(engine::LoadEvent event) override {
        auto keep = shared_from_this();
        if (!owner) return;
        auto d = delegate.lock();
        switch (event) {
            case engine::LoadEvent::Started:
                committed = false;
                failed = false;
                if (d) d->didStartProvisionalNavigation(*owner);
                break;
            case engine::LoadEvent::Committed:
                committed = true;
                if (d) d->didCommitNavigation(*owner);
                break;
            case engine::LoadEvent::Finished:
                if (!failed && d) d->didFinishNavigation(*owner);
                break;
        }
    }

    // The choice depends on whether the load had committed. An error before any content arrived,
    // such as a host that cannot be resolved, comes with `committed` false and goes to
    // didFailProvisionalNavigation.
    void loadFailed(const WebError& error) override {
        auto keep = shared_from_this();
        if (!owner) return;
        failed = true;
        if (auto d = delegate.lock()) {
            if (committed) {
                d->didFailNavigation(*owner, error);
            } else {
                d->didFailProvisionalNavigation(*owner, error);
            }
        }
    }
};

namespace {

// Missing text, text nested deeper than kMaxJsonDepth, and text that does not parse all give a
// null JSON value. The depth check runs before parsing. Parsing with exceptions off gives a
// discarded value on bad input instead of throwing.
nlohmann::json jsonOf(const std::optional<std::string>& text) {
    if (!text || jsonNestsDeeperThan(*text, kMaxJsonDepth)) return nlohmann::json();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return nlohmann::json();
    return parsed;
}

// A script's answer for its caller, while the view is still there.
engine::ScriptDone scriptDone(const std::shared_ptr<WebView::Impl>& impl, WebView::ScriptCompletion completion) {
    // The Impl is held weakly. Results that arrive after teardown, or when there is no completion,
    // are dropped. An error text wins over any value, and a missing value becomes JSON null.
    return [weak = std::weak_ptr<WebView::Impl>(impl), completion = std::move(completion)](
               std::optional<std::string> json, std::optional<std::string> error) {
        auto impl = weak.lock();
        if (!impl || !impl->owner || !completion) return;
        if (error) {
            completion(std::nullopt, error);
        } else {
            completion(jsonOf(json), std::nullopt);
        }
    };
}

}  // namespace

// `owner` is cleared first, so callbacks that fire while the engine view is destroyed see no
// owner. Destroying the engine view cancels its async calls and disconnects its signals. Queued
// loads are dropped unrun.
void WebView::Impl::teardown() {
    owner = nullptr;
    view.reset();
    waitingLoads.clear();
}

// A missing pool or controller is filled in before the configuration is moved in, so
// configuration() reports the ones in use. The engine view is made last, with the Impl as its
// client, and is sized to the frame at once.
WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : ui::View(frame), impl_(std::make_shared<Impl>()) {
    Impl& d = *impl_;
    d.owner = this;
    // Opaque and white, as the page's engine draws it, until someone says otherwise.
    ui::View::setBackgroundColor(ui::Color::white());
    if (!configuration.processPool) configuration.processPool = ProcessPool::create();
    if (!configuration.userContentController) configuration.userContentController = UserContentController::create();
    d.configuration = std::move(configuration);
    engine::ViewSettings settings;
    settings.applicationNameForUserAgent = d.configuration.applicationNameForUserAgent;
    settings.mediaPlaybackRequiresUserAction = d.configuration.mediaPlaybackRequiresUserAction;
    settings.allowsInlineMediaPlayback = d.configuration.allowsInlineMediaPlayback;
    d.view = engine::shared().makeView(d.pool(), *d.configuration.userContentController->impl().content, settings, d);
    d.applyFrame();
}

WebView::~WebView() { impl_->teardown(); }

const WebViewConfiguration& WebView::configuration() const { return impl_->configuration; }
std::string WebView::userAgent() const { return impl_->view->userAgent(); }

void WebView::layoutSubviews() { impl_->applyFrame(); }

// Draws the last snapshot stretched into bounds. Before the first successful snapshot, only what
// ui::View draws is shown.
void WebView::draw(graphics::Canvas& canvas, const ui::Rect& bounds) const {
    if (impl_->lastSnapshot) canvas.drawImage(*impl_->lastSnapshot, bounds);
}

void WebView::setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { impl_->delegate = std::move(delegate); }
std::shared_ptr<NavigationDelegate> WebView::navigationDelegate() const { return impl_->delegate.lock(); }

// The flag is kept here so the getter does not have to ask the engine.
void WebView::setAllowsBackForwardNavigationGestures(bool allows) {
    impl_->allowsGestures = allows;
    impl_->view->setBackForwardGestures(allows);
}
bool WebView::allowsBackForwardNavigationGestures() const { return impl_->allowsGestures; }

void WebView::setScrollEnabled(bool enabled) {
    // An unchanged value returns early, so the style sheet is not rebuilt.
    if (impl_->scrollEnabled == enabled) return;
    impl_->scrollEnabled = enabled;
    impl_->applyScrollSheet();
}
bool WebView::isScrollEnabled() const { return impl_->scrollEnabled; }

void WebView::setBounces(bool bounces) {
    if (impl_->bounces == bounces) return;
    impl_->bounces = bounces;
    impl_->applyScrollSheet();
}
bool WebView::bounces() const { return impl_->bounces; }

// nullopt clears the view's own colour, but the engine still gets white, matching the default set
// in the constructor.
void WebView::setBackgroundColor(std::optional<ui::Color> color) {
    ui::View::setBackgroundColor(color);
    ui::Color c = color.value_or(ui::Color::white());
    impl_->view->setBackgroundColor(c.red, c.green, c.blue, c.alpha);
}

// True means only that the address was accepted; the load may start later. If the view is
// destroyed while cookie copies are still pending, neither the load nor `issued` ever runs.
bool WebView::loadRequest(const URLRequest& request, std::function<void()> issued) {
    if (!isWebURL(request.url)) {
        foundation::log("web: refused to load an address that is not http or https");
        return false;
    }
    std::weak_ptr<Impl> weak = impl_;
    impl_->whenCookiesCopied([weak, request, issued = std::move(issued)] {
        auto d = weak.lock();
        if (!d || !d->owner) return;
        d->view->load(request);
        if (issued) issued();
    });
    return true;
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    std::weak_ptr<Impl> weak = impl_;
    std::optional<std::string> base;
    // A base address that is not http or https is dropped without a log, so the HTML loads with no
    // base instead of being refused.
    if (baseURL && isWebURL(*baseURL)) base = baseURL;
    impl_->whenCookiesCopied([weak, html, base] {
        auto d = weak.lock();
        if (d && d->owner) d->view->loadHTML(html, base);
    });
}

// Waits for pending cookie copies, like a new load.
void WebView::reload() {
    std::weak_ptr<Impl> weak = impl_;
    impl_->whenCookiesCopied([weak] {
        auto d = weak.lock();
        if (d && d->owner) d->view->reload();
    });
}

// These act on the engine at once. stopLoading does not touch a load still queued behind cookie
// copies, which starts later.
void WebView::stopLoading() { impl_->view->stopLoading(); }
std::string WebView::url() const { return impl_->view->url(); }
std::string WebView::title() const { return impl_->view->title(); }
bool WebView::isLoading() const { return impl_->view->isLoading(); }

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    impl_->view->evaluate(script, scriptDone(impl_, std::move(completion)));
}

// Argument texts become GVariant strings, which must be valid UTF-8, so they are checked first.
// The first bad one sends an error to the completion and nothing runs. Without a completion the
// engine gets an empty callback and skips the result.
void WebView::callAsyncJavaScript(const std::string& body,
                                  const std::vector<std::pair<std::string, std::string>>& arguments,
                                  const std::string& world, ScriptCompletion completion) {
    for (const auto& [name, value] : arguments) {
        if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
            if (completion) completion(std::nullopt, std::string("argument is not UTF-8 text"));
            return;
        }
    }
    // Nobody waits for the result: it is not turned into a value on this side.
    impl_->view->callAsync(body, arguments, world, completion ? scriptDone(impl_, std::move(completion)) : nullptr);
}

namespace {

// Hands the cookies to the engine; the caller has counted them as pending copies.
void issueCookieAdds(const std::shared_ptr<WebView::Impl>& impl, const std::vector<SoupCookie*>& cookies,
                     std::function<void()> done) {
    // `remaining` counts this batch so `done` runs once, after the last answer. Each answer also
    // releases one pending copy. With three cookies, the first two answers only call
    // cookieCopyFinished; the third runs `done` and then cookieCopyFinished, which may start
    // queued loads. A failed add is logged and still counts as finished.
    auto remaining = std::make_shared<int>(static_cast<int>(cookies.size()));
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (SoupCookie* cookie : cookies) {
        impl->pool().addCookie(cookie, [weak = std::weak_ptr<WebView::Impl>(impl), remaining, shared,
                                        name = std::string(soup_cookie_get_name(cookie))](const std::string& error) {
            if (!error.empty()) foundation::logf("web: cookie %s was not copied: %s", name.c_str(), error.c_str());
            auto impl = weak.lock();
            if (!impl || !impl->owner) return;
            if (--*remaining == 0 && *shared) (*shared)();
            // `done` may destroy the view, so `owner` is checked again.
            if (impl->owner) impl->cookieCopyFinished();
        });
    }
}

// Copies of cookies kept until a removal in flight has finished.
struct HeldCookies {
    std::vector<SoupCookie*> cookies;
    ~HeldCookies() {
        for (SoupCookie* c : cookies) soup_cookie_free(c);
    }
};

// Shared by the read callback and every delete callback. `remaining` counts deletes still
// outstanding plus one for the read callback itself.
struct CookieDeletion {
    std::weak_ptr<WebView::Impl> impl;
    std::vector<std::string> names;
    std::function<void()> done;
    int remaining = 0;
};

// Queued adds are issued only when the last deletion in flight ends. Their cookies were already
// counted as pending copies, so the single release at the end cannot start loads before they
// finish. With one deletion and a queued add of two cookies, the count goes from 3 to 2 here, and
// loads wait for both adds.
void finishDeletion(const std::shared_ptr<CookieDeletion>& op) {
    auto impl = op->impl.lock();
    if (!impl || !impl->owner) return;
    if (--impl->pendingDeletions == 0) {
        auto queued = std::move(impl->afterDeletions);
        impl->afterDeletions.clear();
        for (auto& issue : queued) issue();
    }
    if (op->done) op->done();
    if (impl->owner) impl->cookieCopyFinished();
}

// Cookies are matched by name alone, so a matching name is removed whatever its domain or path. A
// read error is logged; with no cookies read, nothing is removed and the deletion still finishes.
void onAllCookies(const std::shared_ptr<CookieDeletion>& op, engine::Pool& pool, std::vector<SoupCookie*> cookies,
                  const std::string& error) {
    if (!error.empty()) foundation::logf("web: cookies could not be read for removal: %s", error.c_str());
    std::vector<SoupCookie*> doomed;
    for (SoupCookie* cookie : cookies) {
        if (std::find(op->names.begin(), op->names.end(), soup_cookie_get_name(cookie)) != op->names.end()) {
            doomed.push_back(cookie);
        }
    }
    // One extra count so the last answer cannot finish the removal while it is issued.
    op->remaining = static_cast<int>(doomed.size()) + 1;
    for (SoupCookie* cookie : doomed) {
        pool.deleteCookie(cookie, [op](const std::string& error) {
            if (!error.empty()) foundation::logf("web: a cookie was not removed: %s", error.c_str());
            if (--op->remaining == 0) finishDeletion(op);
        });
    }
    // Every cookie read is freed here, matched or not, after all deletes have been issued.
    for (SoupCookie* cookie : cookies) soup_cookie_free(cookie);
    if (--op->remaining == 0) finishDeletion(op);
}

}  // namespace

// An empty list runs `done` at once without touching the counts. Otherwise the count rises before
// anything else, so loads asked for from now on wait even while this add is queued behind a
// deletion. The queued path works on copies because the caller may free its cookies as soon as
// this returns, as copyCookies does.
void WebView::addCookies(const std::vector<SoupCookie*>& cookies, std::function<void()> done) {
    if (cookies.empty()) {
        if (done) done();
        return;
    }
    impl_->pendingCookieCopies += static_cast<int>(cookies.size());
    if (impl_->pendingDeletions > 0) {
        auto held = std::make_shared<HeldCookies>();
        for (SoupCookie* cookie : cookies) held->cookies.push_back(soup_cookie_copy(cookie));
        std::weak_ptr<Impl> weak = impl_;
        impl_->afterDeletions.push_back([weak, held, done = std::move(done)]() mutable {
            if (auto impl = weak.lock()) issueCookieAdds(impl, held->cookies, std::move(done));
        });
        return;
    }
    issueCookieAdds(impl_, cookies, std::move(done));
}

// The converted cookies are freed right after addCookies returns. Both paths of addCookies allow
// that: they issue the adds at once or queue copies.
void WebView::copyCookies(const std::vector<net::Cookie>& cookies, std::function<void()> done) {
    std::vector<SoupCookie*> soup;
    for (const auto& cookie : cookies) soup.push_back(net::cookieToSoup(cookie));
    addCookies(soup, std::move(done));
    for (SoupCookie* cookie : soup) soup_cookie_free(cookie);
}

// Both counts rise before the read starts, so loads and adds asked for from now on wait. An empty
// name list still reads the store and finishes with nothing removed.
void WebView::deleteCookies(const std::vector<std::string>& names, std::function<void()> done) {
    ++impl_->pendingCookieCopies;
    ++impl_->pendingDeletions;
    auto op = std::make_shared<CookieDeletion>(CookieDeletion{impl_, names, std::move(done), 0});
    // The pool outlives the reading: the deletion's view holds it through its configuration.
    auto pool = impl_->configuration.processPool;
    pool->impl().pool->readCookies([op, pool](std::vector<SoupCookie*> cookies, const std::string& error) {
        onAllCookies(op, *pool->impl().pool, std::move(cookies), error);
    });
}

void WebView::copySharedCookies(std::function<void()> done) {
    copyCookies(net::CookieStorage::shared().cookies(), std::move(done));
}

// Also true while a deletion is in flight, since each deletion holds one count.
bool WebView::isCopyingCookies() const { return impl_->pendingCookieCopies > 0; }

// A successful snapshot also replaces what draw shows. A failed one keeps the previous image, and
// the completion gets nullopt. After teardown the completion is not called.
void WebView::takeSnapshot(std::function<void(std::optional<std::vector<std::uint8_t>>)> completion) {
    impl_->view->snapshot([weak = std::weak_ptr<Impl>(impl_), completion = std::move(completion)](
                              std::optional<std::vector<std::uint8_t>> png) {
        auto impl = weak.lock();
        if (!impl || !impl->owner) return;
        if (png) impl->lastSnapshot = graphics::Image::fromData(std::string(png->begin(), png->end()));
        if (completion) completion(std::move(png));
    });
}

GtkWidget* webkitView(WebView& view) { return view.impl().view->widget(); }
GtkWidget* hostWindow(WebView& view) { return view.impl().view->offscreenWindow(); }

}  // namespace web
