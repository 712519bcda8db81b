/*
 * Helpers for GUI web tests: a loopback HTTP server, waits that spin the main loop, script
 * evaluation, load waits, a synthetic click and a log sink. The server runs on its own thread and
 * records each request under a mutex; the test side reads copies of that list. The waits iterate
 * the main loop until a predicate holds, so engine callbacks keep running while a test waits.
 * evaluate and waitForLoad are built on waitFor, and waitForLoad calls evaluate inside its own
 * predicate. LogCapture collects log lines for as long as it exists.
 */
#include "tests/platform/web/WebTestSupport.h"

#include <gtk/gtk.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/WebPrivate.h"

namespace webtest {

// The logger runs on the server's thread for each request it handles. It copies the fields it
// needs into a SeenRequest and appends it under mutex_, the same lock requests() takes.
LocalServer::LocalServer() {
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        SeenRequest r;
        r.path = req.path;
        r.userAgent = req.get_header_value("User-Agent");
        r.cookie = req.get_header_value("Cookie");
        // params is a std::map, so a query key given twice keeps only its last value; headers
        // below stay a multimap and keep every value.
        for (const auto& [k, v] : req.params) r.params[k] = v;
        for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(r));
    });
    // One request per connection: the engine's idle keep-alive connections would hold
    // up stopping the server.
    server_.set_keep_alive_max_count(1);
    // The engine opens connections ahead of need; an idle one would hold up stopping too.
    server_.set_read_timeout(1, 0);
    server_.set_keep_alive_timeout(1);
    server_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Binding before the listener thread starts fixes port_ before url() or origin() can be
    // called, and binding to any port gives each server its own port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
}

// stop() makes listen_after_bind return on the server thread, and the join waits for that. The
// short keep-alive and read timeouts set in the constructor keep idle engine connections from
// delaying it.
LocalServer::~LocalServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

// The handler captures html by value, so the caller's string need not outlive the call.
void LocalServer::page(const std::string& path, const std::string& html) {
    server_.Get(path, [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html; charset=utf-8");
    });
}

std::string LocalServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LocalServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Returns a copy made under the lock, so callers can iterate it while the server thread keeps
// appending.
std::vector<SeenRequest> LocalServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Matches on the path alone, and httplib keeps the query out of req.path, so a request for
// "/kept?again" is counted under "/kept".
std::vector<SeenRequest> LocalServer::requestsFor(const std::string& path) const {
    std::vector<SeenRequest> out;
    for (auto& r : requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

bool LocalServer::waitForRequest(const std::string& path, double seconds) {
    return waitFor([&] { return !requestsFor(path).empty(); }, seconds);
}

// The static flag turns every call after the first into a no-op, so each suite's setup can call
// it.
void initToolkit() {
    static bool done = false;
    if (done) return;
    done = true;
    gtk_init_check(nullptr, nullptr);
}

bool waitFor(const std::function<bool()>& pred, double seconds) {
    return foundation::MainLoop::shared().runUntil(pred, seconds);
}

// waitFor's result is ignored. If the limit passes before the callback, value is still empty and
// nullopt comes back, the same as for a script error. The callback's error text is dropped.
std::optional<nlohmann::json> evaluate(web::WebView& view, const std::string& script) {
    // Shared with the callback: an answer that comes after the wait gave up lands here.
    struct Answer {
        bool done = false;
        std::optional<nlohmann::json> value;
    };
    auto answer = std::make_shared<Answer>();
    view.evaluateJavaScript(script, [answer](const std::optional<nlohmann::json>& result, const std::optional<std::string>&) {
        answer->value = result;
        answer->done = true;
    });
    waitFor([&] { return answer->done; });
    return answer->value;
}

bool waitForLoad(web::WebView& view, const std::string& urlPrefix) {
    return waitFor([&] {
        if (view.isLoading() || view.isCopyingCookies()) return false;
        if (!urlPrefix.empty() && view.url().rfind(urlPrefix, 0) != 0) return false;
        auto state = evaluate(view, "document.readyState");
        return state && *state == "complete";
    });
}

// Sends a press and then a release of button 1 at (x, y) in the web widget's window, each straight
// through gtk_main_do_event, so the engine takes it as a user gesture. The release carries the
// button-1 state mask, as a real release does. Each event takes its own reference on the window,
// and gdk_event_free drops it.
void click(web::WebView& view, double x, double y) {
    GtkWidget* widget = GTK_WIDGET(web::webkitView(view));
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
        gdk_event_set_device(event, pointer);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// The sink lambda holds its own reference to the mutex and the line list, so the list it writes to
// stays alive even if the sink is called while this object is being destroyed. The mutex covers
// lines logged from other threads.
LogCapture::LogCapture() : state_(std::make_shared<std::pair<std::mutex, std::vector<std::string>>>()) {
    auto state = state_;
    foundation::setLogSink([state](const std::string& line) {
        std::lock_guard lock(state->first);
        state->second.push_back(line);
    });
}

// Clears the sink by passing an empty function.
LogCapture::~LogCapture() { foundation::setLogSink({}); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(state_->first);
    return state_->second;
}

// Plain substring search over a copy of the lines taken under the lock.
bool LogCapture::contains(const std::string& text) const {
    for (const auto& line : lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace webtest
