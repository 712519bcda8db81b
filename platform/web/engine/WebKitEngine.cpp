// The web engine on WebKitGTK: the only code that calls WebKit. Built as a module of its
// own and loaded on first use, so it calls nothing of the program either; what it reports
// goes through the interfaces it was handed.
#include <map>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/web/WebEngine.h"

namespace web::engine {
namespace {

// Each pool has its own WebKit context over an in-memory website data manager, so its cookies live
// only as long as the pool and are separate from other pools'. The context keeps its own reference
// to the data manager, so the local one is dropped. The document-viewer cache model keeps caching
// to a minimum.
class WebKitPool final : public Pool {
public:
    WebKitPool() {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    ~WebKitPool() override { g_object_unref(context); }

    // Looked up through the context on each call rather than stored.
    WebKitCookieManager* cookies() const {
        return webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
    }

    // The callback moves to the heap and travels as user data. onCookieDone takes it back into a
    // unique_ptr, so it is freed once, when the async call completes.
    void addCookie(SoupCookie* cookie, CookieDone done) override {
        webkit_cookie_manager_add_cookie(cookies(), cookie, nullptr, onCookieDone<webkit_cookie_manager_add_cookie_finish>,
                                         new CookieDone(std::move(done)));
    }

    void deleteCookie(SoupCookie* cookie, CookieDone done) override {
        webkit_cookie_manager_delete_cookie(cookies(), cookie, nullptr,
                                            onCookieDone<webkit_cookie_manager_delete_cookie_finish>,
                                            new CookieDone(std::move(done)));
    }

    void readCookies(CookiesRead done) override {
        webkit_cookie_manager_get_all_cookies(cookies(), nullptr, onCookiesRead, new CookiesRead(std::move(done)));
    }

    WebKitWebContext* context = nullptr;

private:
    // One template serves add and delete because both finish functions share a signature. The
    // callback gets empty text on success. On failure it gets the error message, or "failed" when
    // there is none.
    template <gboolean (*finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
    static void onCookieDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CookieDone> done(static_cast<CookieDone*>(data));
        GError* error = nullptr;
        std::string text;
        if (!finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) text = error && error->message ? error->message : "failed";
        g_clear_error(&error);
        if (*done) (*done)(text);
    }

    // The cookies in the list pass to the callback, which then owns them. Only the list cells are
    // freed here, or the cookies too when the callback is empty. On error the list is empty and
    // the text holds the message.
    static void onCookiesRead(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CookiesRead> done(static_cast<CookiesRead*>(data));
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        std::string text = error && error->message ? error->message : "";
        g_clear_error(&error);
        std::vector<SoupCookie*> cookies;
        for (GList* item = list; item; item = item->next) cookies.push_back(static_cast<SoupCookie*>(item->data));
        g_list_free(list);
        if (*done) {
            (*done)(std::move(cookies), text);
        } else {
            for (SoupCookie* c : cookies) soup_cookie_free(c);
        }
    }
};

// Takes its own references on the reply and the script context, so a handler can answer after
// onMessage has returned. Both are released when this object is destroyed.
class WebKitReply final : public Reply {
public:
    WebKitReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~WebKitReply() override {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // Built from bytes with an explicit length, so text with embedded NULs reaches the page whole
    // as a string value.
    void returnText(const std::string& text) override {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// Owns one user content manager, which every view made from it also references. Scripts are kept
// by id for one-by-one removal, and channels by their (name, world) pair.
class WebKitContent final : public Content {
public:
    WebKitContent() : manager(webkit_user_content_manager_new()) {}
    // Channels are disconnected before anything is released, so no message handler runs with a
    // freed Channel.
    ~WebKitContent() override {
        for (auto& [key, channel] : channels) disconnect(key, *channel);
        for (auto& [id, script] : scripts) {
            webkit_user_content_manager_remove_script(manager, script);
            webkit_user_script_unref(script);
        }
        g_object_unref(manager);
    }

    // Ids start at 1 and only grow, so a removed script's id is never handed out again. An empty
    // world puts the script in the page's own world.
    std::uint64_t addScript(const std::string& source, UserScriptInjectionTime time, bool mainFrameOnly,
                            const std::string& world) override {
        const auto frames = mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        const auto when = time == UserScriptInjectionTime::AtDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                           : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        WebKitUserScript* script =
            world.empty() ? webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr)
                          : webkit_user_script_new_for_world(source.c_str(), frames, when, world.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        const std::uint64_t id = nextId++;
        scripts[id] = script;
        return id;
    }

    // An unknown id, or one already removed, is ignored.
    void removeScript(std::uint64_t id) override {
        auto it = scripts.find(id);
        if (it == scripts.end()) return;
        webkit_user_content_manager_remove_script(manager, it->second);
        webkit_user_script_unref(it->second);
        scripts.erase(it);
    }

    // The manager drops all its scripts at once, then the references held here are released.
    void removeAllScripts() override {
        webkit_user_content_manager_remove_all_scripts(manager);
        for (auto& [id, script] : scripts) webkit_user_script_unref(script);
        scripts.clear();
    }

    // If WebKit refuses the registration, false is returned and nothing is stored. The signal is
    // detailed by channel name, so each handler sees only its own messages. The Channel's address
    // is the signal's user data, and it stays fixed because the map holds the Channel by
    // unique_ptr.
    bool registerChannel(const std::string& name, const std::string& world, ChannelHandler handler) override {
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                                    world.c_str())) {
            return false;
        }
        auto channel = std::make_unique<Channel>();
        channel->handler = std::move(handler);
        channel->signal = g_signal_connect(manager, ("script-message-with-reply-received::" + name).c_str(),
                                           G_CALLBACK(onMessage), channel.get());
        channels[{name, world}] = std::move(channel);
        return true;
    }

    void unregisterChannel(const std::string& name, const std::string& world) override {
        auto it = channels.find({name, world});
        if (it == channels.end()) return;
        disconnect(it->first, *it->second);
        channels.erase(it);
    }

    WebKitUserContentManager* manager;

private:
    struct Channel {
        ChannelHandler handler;
        gulong signal = 0;
    };

    // The signal is disconnected before the handler is unregistered, so no message reaches a
    // Channel that is about to go.
    void disconnect(const std::pair<std::string, std::string>& key, Channel& channel) {
        g_signal_handler_disconnect(manager, channel.signal);
        webkit_user_content_manager_unregister_script_message_handler_in_world(manager, key.first.c_str(),
                                                                              key.second.c_str());
    }

    // A missing or non-string value reaches the handler as nullopt. A string arrives as its bytes.
    // Returning TRUE tells WebKit the reply will be given later, through the WebKitReply handed to
    // the handler, which keeps the reply alive until then.
    static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) {
        auto* channel = static_cast<Channel*>(data);
        std::optional<std::string> text;
        if (value && jsc_value_is_string(value)) {
            // As bytes: a NUL in the text would cut a C string short.
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            gsize size = 0;
            const char* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
            text = raw ? std::string(raw, size) : std::string();
            if (bytes) g_bytes_unref(bytes);
        }
        // A copy: the handler may unregister its own channel.
        ChannelHandler handler = channel->handler;
        handler(std::move(text), std::make_unique<WebKitReply>(reply, jsc_value_get_context(value)));
        return TRUE;
    }

    std::map<std::uint64_t, WebKitUserScript*> scripts;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Channel>> channels;
    std::uint64_t nextId = 1;
};

// Answers a WebKit policy decision exactly once; "allow" when dropped unanswered.
class WebKitPolicyAnswer final : public PolicyAnswer {
public:
    // Holds a reference on the decision so it can be answered after decide-policy has returned.
    // The signal handler returns TRUE, so WebKit waits for the answer.
    WebKitPolicyAnswer(WebKitPolicyDecision* d, bool nw) : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))), newWindow(nw) {}
    ~WebKitPolicyAnswer() override {
        answer(true);
        g_object_unref(decision);
    }
    // Only the first call counts, so the destructor's allow after a real answer does nothing. A
    // delegate that answers Cancel gives ignore. A dropped handler for a link click gives use. A
    // new-window action is ignored whatever the answer.
    void answer(bool allow) override {
        if (answered) return;
        answered = true;
        // This view never opens a second window: the client has seen the request and
        // may load it here itself.
        if (allow && !newWindow) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
    }

private:
    WebKitPolicyDecision* decision;
    bool newWindow;
    bool answered = false;
};

// WebKit types without a counterpart, such as plain navigations, become Other.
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

// Copies the address and headers out of WebKit's request, in the order the iterator gives them. A
// missing request gives an empty address and no headers. `newWindow` comes from the caller,
// because the action itself does not say.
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

// undefined has no JSON form and gives nullopt, as does a value for which jsc_value_to_json
// returns nothing. The web view turns both into JSON null. Indent 0 gives compact text.
std::optional<std::string> jsonTextOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return std::nullopt;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
}

// Made on the heap for each call and passed as user data. `async` picks the finish function that
// matches the call that was started.
struct ScriptCall {
    ScriptDone done;
    bool async;
};

// Cancelled calls also end here, with an error, when the view's cancellable is cancelled on
// destruction. An error wins over any value. The value's reference is released after the callback
// has copied it out as JSON text.
void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value = call->async
                          ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
                          : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        call->done(std::nullopt, std::string(error->message ? error->message : "script error"));
    } else {
        call->done(jsonTextOf(value), std::nullopt);
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
}

// cairo calls this once per chunk of PNG output. Each chunk is appended, and writing never reports
// failure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A failed snapshot and a failed PNG encoding both give nullopt. Bytes from a failed encoding are
// discarded.
void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotDone> done(static_cast<SnapshotDone*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::vector<std::uint8_t>> png;
    if (surface) {
        std::vector<std::uint8_t> bytes;
        if (cairo_surface_write_to_png_stream(surface, appendPng, &bytes) == CAIRO_STATUS_SUCCESS) png = std::move(bytes);
        cairo_surface_destroy(surface);
    }
    g_clear_error(&error);
    if (*done) (*done)(std::move(png));
}

// Wraps one WebKitWebView inside a GTK offscreen window, so the page lays out and paints without
// being on screen. It holds its own references on the shared content manager, its settings, the
// view, and one cancellable shared by every async call, so destroying it cancels all of them at
// once. Engine events reach `client` through static signal handlers whose user data is this
// object.
class WebKitView final : public View {
public:
    WebKitView(WebKitPool& pool, WebKitContent& content, const ViewSettings& s, ViewClient& c)
        : client(c), manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content.manager))), cancellable(g_cancellable_new()) {
        settings = webkit_settings_new();
        std::string standard = webkit_settings_get_user_agent(settings);
        const std::string& name = s.applicationNameForUserAgent;
        // The engine would add a version of its own after an application name, so the
        // whole text is set.
        agent = name.empty() ? standard : standard + " " + name;
        // With an application name such as "App/2", the agent is the standard text, one blank,
        // then "App/2". The stored copy is what userAgent() returns.
        webkit_settings_set_user_agent(settings, agent.c_str());
        webkit_settings_set_media_playback_requires_user_gesture(settings, s.mediaPlaybackRequiresUserAction);
        webkit_settings_set_media_playback_allows_inline(settings, s.allowsInlineMediaPlayback);
        // window.open without a user gesture opens nothing.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pool.context, "user-content-manager",
                                            manager, "settings", settings, nullptr));
        // Sinks the floating reference, so the view lives until the destructor's unref, not only
        // as long as the window holds it.
        g_object_ref_sink(view);
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        // Shown so the window and view are mapped and drawn offscreen.
        gtk_widget_show_all(window);

        g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
        g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
        g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
        g_signal_connect(view, "query-tooltip", G_CALLBACK(onQueryTooltip), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    }

    // The order has reasons. Cancelling first makes pending script, snapshot and cookie calls
    // finish with an error. Disconnecting by `this` keeps handlers from reaching a half-destroyed
    // object. Removing the style sheet takes it off the content manager, which outlives this view.
    ~WebKitView() override {
        g_cancellable_cancel(cancellable);
        g_signal_handlers_disconnect_by_data(view, this);
        setStyleSheet("");
        webkit_web_view_stop_loading(view);
        g_object_unref(view);
        gtk_widget_destroy(window);
        g_object_unref(settings);
        g_object_unref(cancellable);
        g_object_unref(manager);
    }

    std::string userAgent() const override { return agent; }

    // Both the widget's request and the window are resized, so the page lays out at exactly this
    // size.
    void setSize(int width, int height) override {
        gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
        gtk_window_resize(GTK_WINDOW(window), width, height);
    }

    void setBackForwardGestures(bool allows) override {
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, allows);
    }

    // At most one sheet per view, replaced whole on each call. Empty text only removes the old
    // one. The sheet applies at user level, in the top frame only.
    void setStyleSheet(const std::string& css) override {
        if (sheet) {
            webkit_user_content_manager_remove_style_sheet(manager, sheet);
            webkit_user_style_sheet_unref(sheet);
            sheet = nullptr;
        }
        if (css.empty()) return;
        sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
    }

    void setBackgroundColor(double red, double green, double blue, double alpha) override {
        GdkRGBA rgba{red, green, blue, alpha};
        webkit_web_view_set_background_color(view, &rgba);
    }

    // Headers are appended in the given order, so a name given twice is sent twice. Script markup
    // is switched back on here because loadHTML turns it off. The setting is per view, so the kind
    // of the latest load decides.
    void load(const URLRequest& request) override {
        WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r)) {
            for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_settings_set_enable_javascript_markup(settings, TRUE);
        webkit_web_view_load_request(view, r);
        g_object_unref(r);
    }

    // With markup scripts off, script elements and attributes are removed while the HTML is
    // parsed, so the given text shows as static content. A null base loads it as about:blank.
    void loadHTML(const std::string& html, const std::optional<std::string>& baseURL) override {
        webkit_settings_set_enable_javascript_markup(settings, FALSE);
        webkit_web_view_load_html(view, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
    }

    void reload() override { webkit_web_view_reload(view); }
    void stopLoading() override { webkit_web_view_stop_loading(view); }

    std::string url() const override {
        const char* uri = webkit_web_view_get_uri(view);
        return uri ? uri : "";
    }
    std::string title() const override {
        const char* t = webkit_web_view_get_title(view);
        return t ? t : "";
    }
    bool isLoading() const override { return webkit_web_view_is_loading(view); }

    // The length is passed, so the script is not cut at a NUL. With no world and no source
    // address, it runs in the page's own world of the main frame.
    void evaluate(const std::string& script, ScriptDone done) override {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            cancellable, onScriptDone, new ScriptCall{std::move(done), false});
    }

    // Arguments become an a{sv} dictionary of strings, which WebKit gives the body as named
    // parameters, so values never enter the source text. An empty world is passed as null, the
    // page's own world. Without a callback the call starts and its result is dropped. With one, a
    // ScriptCall marked async selects the matching finish function.
    void callAsync(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                   const std::string& world, ScriptDone done) override {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : arguments) {
            g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
        }
        GVariant* args = g_variant_builder_end(&builder);
        const char* worldName = world.empty() ? nullptr : world.c_str();
        if (!done) {
            webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), args,
                                                           worldName, nullptr, cancellable, nullptr, nullptr);
            return;
        }
        webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), args,
                                                       worldName, nullptr, cancellable, onScriptDone,
                                                       new ScriptCall{std::move(done), true});
    }

    // Only the visible region is captured.
    void snapshot(SnapshotDone done) override {
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
                                     onSnapshot, new SnapshotDone(std::move(done)));
    }

    GtkWidget* widget() override { return GTK_WIDGET(view); }
    GtkWidget* offscreenWindow() override { return window; }

private:
    // Every decision is taken over by returning TRUE and answered later through a
    // WebKitPolicyAnswer. Response decisions go to decideResponse. Navigation and new-window
    // actions go to decideAction; a new-window action's answer can only ignore.
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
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
            self->client.decideResponse(r, std::make_shared<WebKitPolicyAnswer>(decision, false));
            return TRUE;
        }
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        WebKitNavigationAction* navigation =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        self->client.decideAction(actionOf(navigation, newWindow), std::make_shared<WebKitPolicyAnswer>(decision, newWindow));
        return TRUE;
    }

    // Returning null tells WebKit no view was made, so nothing opens; the client only hears of the
    // request.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
        static_cast<WebKitView*>(data)->client.newWindowRequested(actionOf(navigation, true));
        return nullptr;
    }

    // Returning TRUE marks every dialog as handled, so none is shown. Confirm answers no; alert
    // and prompt are left as they are.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
            // Leaving a page is never held up by a question nobody sees.
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
            default: break;
        }
        return TRUE;
    }

    // The phone shows no callout on a press in a page, so the desktop's own menu ("Save
    // Image As", "Open Link in New Window") stays away too; the page still gets its event.
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;
    }

    // A phone shows no tooltips: a title under the pointer puts no desktop tooltip over the
    // screen. WebKit's own handler runs after this one, so the emission stops here.
    static gboolean onQueryTooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
        g_signal_stop_emission_by_name(widget, "query-tooltip");
        return FALSE;
    }

    // Redirect events are not passed on; the client sees only started, committed and finished.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        switch (event) {
            case WEBKIT_LOAD_STARTED: self->client.loadEvent(LoadEvent::Started); break;
            case WEBKIT_LOAD_COMMITTED: self->client.loadEvent(LoadEvent::Committed); break;
            case WEBKIT_LOAD_FINISHED: self->client.loadEvent(LoadEvent::Finished); break;
            default: break;
        }
    }

    // The error domain is sent as its quark's string.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        static_cast<WebKitView*>(data)->client.loadFailed(
            WebError{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""});
        // No error page: the view stays as it was.
        return TRUE;
    }

    // The Impl that owns this view through a unique_ptr, so it is alive for the whole life of the
    // view.
    ViewClient& client;
    WebKitUserContentManager* manager;
    GCancellable* cancellable;
    WebKitSettings* settings = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    WebKitUserStyleSheet* sheet = nullptr;
    std::string agent;
};

// The casts in makeView and contextOf hold because this engine makes every pool and content as
// WebKitPool and WebKitContent.
class WebKitEngine final : public Engine {
public:
    std::unique_ptr<Pool> makePool() override { return std::make_unique<WebKitPool>(); }
    std::unique_ptr<Content> makeContent() override { return std::make_unique<WebKitContent>(); }
    std::unique_ptr<View> makeView(Pool& pool, Content& content, const ViewSettings& settings,
                                   ViewClient& client) override {
        return std::make_unique<WebKitView>(static_cast<WebKitPool&>(pool), static_cast<WebKitContent&>(content),
                                            settings, client);
    }
    // Gives out the pool's WebKit context as a plain GObject, with no WebKit type in the
    // signature.
    GObject* contextOf(Pool& pool) override { return G_OBJECT(static_cast<WebKitPool&>(pool).context); }
};

}  // namespace
}  // namespace web::engine

// Exported with C linkage and default visibility so it can be looked up by name. Every call
// returns the same engine, made on the first call and kept until the process exits.
extern "C" __attribute__((visibility("default"))) web::engine::Engine* kelvo_web_engine_create() {
    static web::engine::WebKitEngine engine;
    return &engine;
}
