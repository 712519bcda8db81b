#include "platform/web/WebView.h"

#include <algorithm>
#include <clocale>

#include <libsoup/soup.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/net/SoupAccess.h"
#include "platform/web/Origin.h"
#include "platform/web/WebPrivate.h"

namespace web {

void ensureToolkit() {
    static bool ready = false;
    if (ready) return;
    ready = gtk_init_check(nullptr, nullptr);
    // GTK applied the user's locale; numbers the app reads and writes keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    if (!ready) foundation::log("web: no display, web views cannot be created");
}

struct WebView::Impl : std::enable_shared_from_this<WebView::Impl> {
    WebView* owner = nullptr;
    WebViewConfiguration configuration;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitSettings* settings = nullptr;
    GCancellable* cancellable = nullptr;
    std::weak_ptr<NavigationDelegate> delegate;
    std::shared_ptr<graphics::Image> lastSnapshot;
    std::string userAgent;
    bool allowsGestures = true;
    bool scrollEnabled = true;
    bool bounces = true;
    WebKitUserStyleSheet* scrollSheet = nullptr;
    int pendingCookieCopies = 0;
    std::vector<std::function<void()>> waitingLoads;
    // Cookie removals in flight, and the copies asked for meanwhile, issued after them.
    int pendingDeletions = 0;
    std::vector<std::function<void()>> afterDeletions;
    bool committed = false;
    bool failed = false;

    WebKitUserContentManager* manager() const { return configuration.userContentController->impl().manager; }

    void applyFrame() {
        if (!owner) return;
        int w = std::max(1, static_cast<int>(owner->bounds().width()));
        int h = std::max(1, static_cast<int>(owner->bounds().height()));
        gtk_widget_set_size_request(GTK_WIDGET(view), w, h);
        gtk_window_resize(GTK_WINDOW(window), w, h);
    }

    void applyScrollSheet() {
        if (scrollSheet) {
            webkit_user_content_manager_remove_style_sheet(manager(), scrollSheet);
            webkit_user_style_sheet_unref(scrollSheet);
            scrollSheet = nullptr;
        }
        std::string css;
        if (!scrollEnabled) css += "html, body { overflow: hidden !important; }\n";
        if (!bounces) css += "html, body { overscroll-behavior: none !important; }\n";
        if (css.empty()) return;
        scrollSheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager(), scrollSheet);
    }

    // Runs now, or after the cookie copies in flight.
    void whenCookiesCopied(std::function<void()> load) {
        if (pendingCookieCopies > 0) {
            waitingLoads.push_back(std::move(load));
        } else {
            load();
        }
    }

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
};

namespace {

// Answers a WebKit policy decision exactly once; "allow" when dropped unanswered.
struct PolicyAnswer {
    WebKitPolicyDecision* decision;
    bool newWindow;
    bool answered = false;

    PolicyAnswer(WebKitPolicyDecision* d, bool nw)
        : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))), newWindow(nw) {}
    ~PolicyAnswer() {
        answer(true);
        g_object_unref(decision);
    }
    void answer(bool allow) {
        if (answered) return;
        answered = true;
        // This view never opens a second window: the delegate has seen the request and
        // may load it here itself.
        if (allow && !newWindow) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
    }
};

NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

NavigationAction actionOf(WebKitNavigationAction* action, bool newWindow) {
    NavigationAction result;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    result.request.url = uri ? uri : "";
    if (SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) result.request.headers.emplace_back(name, value);
    }
    result.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    result.targetFrameIsNull = newWindow;
    result.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    return result;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto impl = static_cast<WebView::Impl*>(data)->shared_from_this();
    if (!impl->owner) return FALSE;
    auto delegate = impl->delegate.lock();
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
        NavigationResponse r;
        const char* uri = webkit_uri_response_get_uri(response);
        r.url = uri ? uri : "";
        r.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
        const char* mime = webkit_uri_response_get_mime_type(response);
        r.mimeType = mime ? mime : "";
        r.isForMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
        auto answer = std::make_shared<PolicyAnswer>(decision, false);
        ResponseDecisionHandler handler = [answer](NavigationResponsePolicy p) {
            answer->answer(p == NavigationResponsePolicy::Allow);
        };
        if (delegate) {
            delegate->decidePolicyForNavigationResponse(*impl->owner, r, std::move(handler));
        } else {
            handler(NavigationResponsePolicy::Allow);
        }
        return TRUE;
    }
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationAction action = actionOf(navigation, newWindow);
    auto answer = std::make_shared<PolicyAnswer>(decision, newWindow);
    ActionDecisionHandler handler = [answer](NavigationActionPolicy p) {
        answer->answer(p == NavigationActionPolicy::Allow);
    };
    if (delegate) {
        delegate->decidePolicyForNavigationAction(*impl->owner, action, std::move(handler));
    } else {
        handler(NavigationActionPolicy::Allow);
    }
    return TRUE;
}

// The phone shows no callout on a press in a page, so the desktop's own menu ("Save
// Image As", "Open Link in New Window") stays away too; the page still gets its event.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// window.open: no policy decision comes first, so the delegate sees the request here.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
    auto impl = static_cast<WebView::Impl*>(data)->shared_from_this();
    auto delegate = impl->delegate.lock();
    if (impl->owner && delegate) {
        delegate->decidePolicyForNavigationAction(*impl->owner, actionOf(navigation, true),
                                                  [](NavigationActionPolicy) {});
    }
    return nullptr;
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
        // Leaving a page is never held up by a question nobody sees.
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
        default: break;
    }
    return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto impl = static_cast<WebView::Impl*>(data)->shared_from_this();
    if (!impl->owner) return;
    auto delegate = impl->delegate.lock();
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            impl->committed = false;
            impl->failed = false;
            if (delegate) delegate->didStartProvisionalNavigation(*impl->owner);
            break;
        case WEBKIT_LOAD_COMMITTED:
            impl->committed = true;
            if (delegate) delegate->didCommitNavigation(*impl->owner);
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!impl->failed && delegate) delegate->didFinishNavigation(*impl->owner);
            break;
        default: break;
    }
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto impl = static_cast<WebView::Impl*>(data)->shared_from_this();
    if (!impl->owner) return TRUE;
    impl->failed = true;
    WebError e{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
    if (auto delegate = impl->delegate.lock()) {
        if (impl->committed) {
            delegate->didFailNavigation(*impl->owner, e);
        } else {
            delegate->didFailProvisionalNavigation(*impl->owner, e);
        }
    }
    // No error page: the view stays as it was.
    return TRUE;
}

std::optional<nlohmann::json> jsonOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nlohmann::json();
    char* text = jsc_value_to_json(value, 0);
    if (!text) return nlohmann::json();
    if (jsonNestsDeeperThan(text, kMaxJsonDepth)) {
        g_free(text);
        return nlohmann::json();
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (parsed.is_discarded()) return nlohmann::json();
    return parsed;
}

struct ScriptCall {
    std::weak_ptr<WebView::Impl> impl;
    WebView::ScriptCompletion completion;
    bool async;
};

void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = call->async
                          ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
                          : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    auto impl = call->impl.lock();
    if (impl && impl->owner && call->completion) {
        if (error) {
            call->completion(std::nullopt, std::string(error->message ? error->message : "script error"));
        } else {
            call->completion(jsonOf(value), std::nullopt);
        }
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
}

struct CookieCopy {
    std::weak_ptr<WebView::Impl> impl;
    std::shared_ptr<int> remaining;
    std::shared_ptr<std::function<void()>> done;
    std::string name;
};

void onCookieAdded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CookieCopy> copy(static_cast<CookieCopy*>(data));
    GError* error = nullptr;
    if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
        foundation::logf("web: cookie %s was not copied: %s", copy->name.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
    auto impl = copy->impl.lock();
    if (!impl || !impl->owner) return;
    if (--*copy->remaining == 0 && *copy->done) (*copy->done)();
    if (impl->owner) impl->cookieCopyFinished();
}

struct SnapshotCall {
    std::weak_ptr<WebView::Impl> impl;
    std::function<void(std::optional<std::vector<std::uint8_t>>)> completion;
};

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::vector<std::uint8_t>> png;
    if (surface) {
        std::vector<std::uint8_t> bytes;
        if (cairo_surface_write_to_png_stream(surface, appendPng, &bytes) == CAIRO_STATUS_SUCCESS) png = std::move(bytes);
        cairo_surface_destroy(surface);
    }
    g_clear_error(&error);
    auto impl = call->impl.lock();
    if (!impl || !impl->owner) return;
    if (png) impl->lastSnapshot = graphics::Image::fromData(std::string(png->begin(), png->end()));
    if (call->completion) call->completion(std::move(png));
}

}  // namespace

void WebView::Impl::teardown() {
    owner = nullptr;
    g_cancellable_cancel(cancellable);
    g_signal_handlers_disconnect_by_data(view, this);
    if (scrollSheet) {
        webkit_user_content_manager_remove_style_sheet(manager(), scrollSheet);
        webkit_user_style_sheet_unref(scrollSheet);
        scrollSheet = nullptr;
    }
    webkit_web_view_stop_loading(view);
    g_object_unref(view);
    gtk_widget_destroy(window);
    g_object_unref(settings);
    g_object_unref(cancellable);
    waitingLoads.clear();
}

WebView::WebView(const ui::Rect& frame, WebViewConfiguration configuration)
    : ui::View(frame), impl_(std::make_shared<Impl>()) {
    ensureToolkit();
    Impl& d = *impl_;
    d.owner = this;
    if (!configuration.processPool) configuration.processPool = ProcessPool::create();
    if (!configuration.userContentController) configuration.userContentController = UserContentController::create();
    d.configuration = std::move(configuration);
    d.cancellable = g_cancellable_new();

    d.settings = webkit_settings_new();
    std::string standard = webkit_settings_get_user_agent(d.settings);
    const std::string& name = d.configuration.applicationNameForUserAgent;
    // The engine would add a version of its own after an application name, so the whole
    // text is set.
    d.userAgent = name.empty() ? standard : standard + " " + name;
    webkit_settings_set_user_agent(d.settings, d.userAgent.c_str());
    webkit_settings_set_media_playback_requires_user_gesture(d.settings,
                                                             d.configuration.mediaPlaybackRequiresUserAction);
    webkit_settings_set_media_playback_allows_inline(d.settings, d.configuration.allowsInlineMediaPlayback);
    webkit_settings_set_javascript_can_open_windows_automatically(d.settings, FALSE);

    d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                          d.configuration.processPool->impl().context, "user-content-manager",
                                          d.manager(), "settings", d.settings, nullptr));
    g_object_ref_sink(d.view);
    d.window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
    d.applyFrame();
    gtk_widget_show_all(d.window);

    g_signal_connect(d.view, "decide-policy", G_CALLBACK(onDecidePolicy), &d);
    g_signal_connect(d.view, "create", G_CALLBACK(onCreate), &d);
    g_signal_connect(d.view, "script-dialog", G_CALLBACK(onScriptDialog), &d);
    g_signal_connect(d.view, "context-menu", G_CALLBACK(onContextMenu), &d);
    g_signal_connect(d.view, "load-changed", G_CALLBACK(onLoadChanged), &d);
    g_signal_connect(d.view, "load-failed", G_CALLBACK(onLoadFailed), &d);
}

WebView::~WebView() { impl_->teardown(); }

const WebViewConfiguration& WebView::configuration() const { return impl_->configuration; }
std::string WebView::userAgent() const { return impl_->userAgent; }

void WebView::layoutSubviews() { impl_->applyFrame(); }

void WebView::draw(graphics::Canvas& canvas, const ui::Rect& bounds) const {
    if (impl_->lastSnapshot) canvas.drawImage(*impl_->lastSnapshot, bounds);
}

void WebView::setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { impl_->delegate = std::move(delegate); }
std::shared_ptr<NavigationDelegate> WebView::navigationDelegate() const { return impl_->delegate.lock(); }

void WebView::setAllowsBackForwardNavigationGestures(bool allows) {
    impl_->allowsGestures = allows;
    webkit_settings_set_enable_back_forward_navigation_gestures(impl_->settings, allows);
}
bool WebView::allowsBackForwardNavigationGestures() const { return impl_->allowsGestures; }

void WebView::setScrollEnabled(bool enabled) {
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

void WebView::setBackgroundColor(std::optional<ui::Color> color) {
    ui::View::setBackgroundColor(color);
    ui::Color c = color.value_or(ui::Color::white());
    GdkRGBA rgba{c.red, c.green, c.blue, c.alpha};
    webkit_web_view_set_background_color(impl_->view, &rgba);
}

bool WebView::loadRequest(const URLRequest& request) {
    if (!isWebURL(request.url)) {
        foundation::log("web: refused to load an address that is not http or https");
        return false;
    }
    std::weak_ptr<Impl> weak = impl_;
    impl_->whenCookiesCopied([weak, request] {
        auto d = weak.lock();
        if (!d || !d->owner) return;
        WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r)) {
            for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_settings_set_enable_javascript_markup(d->settings, TRUE);
        webkit_web_view_load_request(d->view, r);
        g_object_unref(r);
    });
    return true;
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    std::weak_ptr<Impl> weak = impl_;
    std::optional<std::string> base;
    if (baseURL && isWebURL(*baseURL)) base = baseURL;
    impl_->whenCookiesCopied([weak, html, base] {
        auto d = weak.lock();
        if (!d || !d->owner) return;
        webkit_settings_set_enable_javascript_markup(d->settings, FALSE);
        webkit_web_view_load_html(d->view, html.c_str(), base ? base->c_str() : nullptr);
    });
}

void WebView::reload() {
    std::weak_ptr<Impl> weak = impl_;
    impl_->whenCookiesCopied([weak] {
        auto d = weak.lock();
        if (d && d->owner) webkit_web_view_reload(d->view);
    });
}

void WebView::stopLoading() { webkit_web_view_stop_loading(impl_->view); }

std::string WebView::url() const {
    const char* uri = webkit_web_view_get_uri(impl_->view);
    return uri ? uri : "";
}

std::string WebView::title() const {
    const char* t = webkit_web_view_get_title(impl_->view);
    return t ? t : "";
}

bool WebView::isLoading() const { return webkit_web_view_is_loading(impl_->view); }

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    auto* call = new ScriptCall{impl_, std::move(completion), false};
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, impl_->cancellable, onScriptDone, call);
}

void WebView::callAsyncJavaScript(const std::string& body,
                                  const std::vector<std::pair<std::string, std::string>>& arguments,
                                  const std::string& world, ScriptCompletion completion) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : arguments) {
        if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
            g_variant_builder_clear(&builder);
            if (completion) completion(std::nullopt, std::string("argument is not UTF-8 text"));
            return;
        }
        g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    GVariant* args = g_variant_builder_end(&builder);
    if (!completion) {
        // Nobody waits for the result: it is not turned into a value on this side.
        webkit_web_view_call_async_javascript_function(impl_->view, body.c_str(), static_cast<gssize>(body.size()),
                                                       args, world.empty() ? nullptr : world.c_str(), nullptr,
                                                       impl_->cancellable, nullptr, nullptr);
        return;
    }
    auto* call = new ScriptCall{impl_, std::move(completion), true};
    webkit_web_view_call_async_javascript_function(impl_->view, body.c_str(), static_cast<gssize>(body.size()), args,
                                                   world.empty() ? nullptr : world.c_str(), nullptr,
                                                   impl_->cancellable, onScriptDone, call);
}

namespace {

WebKitCookieManager* cookieManagerOf(const WebViewConfiguration& configuration) {
    return webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(configuration.processPool->impl().context));
}

// Hands the cookies to WebKit; the caller has counted them as pending copies.
void issueCookieAdds(const std::shared_ptr<WebView::Impl>& impl, const std::vector<SoupCookie*>& cookies,
                     std::function<void()> done) {
    WebKitCookieManager* manager = cookieManagerOf(impl->configuration);
    auto remaining = std::make_shared<int>(static_cast<int>(cookies.size()));
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (SoupCookie* cookie : cookies) {
        auto* copy = new CookieCopy{impl, remaining, shared, soup_cookie_get_name(cookie)};
        webkit_cookie_manager_add_cookie(manager, cookie, nullptr, onCookieAdded, copy);
    }
}

// Copies of cookies kept until a removal in flight has finished.
struct HeldCookies {
    std::vector<SoupCookie*> cookies;
    ~HeldCookies() {
        for (SoupCookie* c : cookies) soup_cookie_free(c);
    }
};

struct CookieDeletion {
    std::weak_ptr<WebView::Impl> impl;
    std::vector<std::string> names;
    std::function<void()> done;
    int remaining = 0;
};

void finishDeletion(CookieDeletion* op) {
    std::unique_ptr<CookieDeletion> owned(op);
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

void onCookieDeleted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<CookieDeletion*>(data);
    GError* error = nullptr;
    if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
        foundation::logf("web: a cookie was not removed: %s", error ? error->message : "");
        g_clear_error(&error);
    }
    if (--op->remaining == 0) finishDeletion(op);
}

void onAllCookies(GObject* source, GAsyncResult* result, gpointer data) {
    auto* op = static_cast<CookieDeletion*>(data);
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) {
        foundation::logf("web: cookies could not be read for removal: %s", error->message);
        g_clear_error(&error);
    }
    std::vector<SoupCookie*> doomed;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (std::find(op->names.begin(), op->names.end(), soup_cookie_get_name(cookie)) != op->names.end()) {
            doomed.push_back(cookie);
        }
    }
    // One extra count so the last answer cannot finish the removal while it is issued.
    op->remaining = static_cast<int>(doomed.size()) + 1;
    for (SoupCookie* cookie : doomed) {
        webkit_cookie_manager_delete_cookie(WEBKIT_COOKIE_MANAGER(source), cookie, nullptr, onCookieDeleted, op);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (--op->remaining == 0) finishDeletion(op);
}

}  // namespace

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

void WebView::copyCookies(const std::vector<net::Cookie>& cookies, std::function<void()> done) {
    std::vector<SoupCookie*> soup;
    for (const auto& cookie : cookies) soup.push_back(net::cookieToSoup(cookie));
    addCookies(soup, std::move(done));
    for (SoupCookie* cookie : soup) soup_cookie_free(cookie);
}

void WebView::deleteCookies(const std::vector<std::string>& names, std::function<void()> done) {
    ++impl_->pendingCookieCopies;
    ++impl_->pendingDeletions;
    auto* op = new CookieDeletion{impl_, names, std::move(done), 0};
    webkit_cookie_manager_get_all_cookies(cookieManagerOf(impl_->configuration), nullptr, onAllCookies, op);
}

void WebView::copySharedCookies(std::function<void()> done) {
    copyCookies(net::CookieStorage::shared().cookies(), std::move(done));
}

bool WebView::isCopyingCookies() const { return impl_->pendingCookieCopies > 0; }

void WebView::takeSnapshot(std::function<void(std::optional<std::vector<std::uint8_t>>)> completion) {
    auto* call = new SnapshotCall{impl_, std::move(completion)};
    webkit_web_view_get_snapshot(impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 impl_->cancellable, onSnapshot, call);
}

WebKitWebView* webkitView(WebView& view) { return view.impl().view; }
GtkWidget* hostWindow(WebView& view) { return view.impl().window; }

}  // namespace web
