// Bridge round trips page -> native -> page against a bare WebKitGTK round trip (a
// script-message handler in, call_async_javascript_function out) in the same run: how
// many per second and the median of one. The page sends its next call as soon as the
// reply to the last one arrives, so the time between two calls reaching native code is
// one full round trip; only those intervals are counted, so rate and median agree.
// The bare anchor runs first and alone, in a process of its own (this program started
// again with --bare-anchor), so no web view or web process of the bridge lives beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace {

const char* kPage = R"HTML(<script>
function setupWebViewJavascriptBridge(callback) {
  if (window.WebViewJavascriptBridge) { return callback(WebViewJavascriptBridge); }
  if (window.WVJBCallbacks) { return window.WVJBCallbacks.push(callback); }
  window.WVJBCallbacks = [callback];
  var f = document.createElement('iframe'); f.style.display = 'none'; f.src = 'https://__bridge_loaded__';
  document.documentElement.appendChild(f);
  setTimeout(function () { document.documentElement.removeChild(f); }, 0);
}
setupWebViewJavascriptBridge(function (bridge) {
  bridge.registerHandler('runBatch', function (data) {
    var n = data.n, i = 0, payload = {text: 'q"\\ \u2028 <\/script>', list: [1, 2, 3]};
    function next() {
      if (i === n) { bridge.callHandler('batchDone'); return; }
      bridge.callHandler('ping', payload, function () {
        i++;
        next();
      });
    }
    next();
  });
  bridge.callHandler('ready');
});
</script>)HTML";

// The same traffic without the bridge: the page posts the payload, native code hands its
// JSON back as an argument of a function call in the page.
const char* kBarePage = R"HTML(<script>
var payload = {text: 'q"\\ \u2028 <\/script>', list: [1, 2, 3]}, left = 0;
function post() { window.webkit.messageHandlers.bare.postMessage(payload); }
function receive(data) { if (--left > 0) { post(); } else { window.webkit.messageHandlers.bare.postMessage('done'); } }
function runBatch(n) { left = n; post(); }
window.webkit.messageHandlers.bare.postMessage('ready');
</script>)HTML";

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Round trips per second and the median of one, from the arrival times of each batch.
struct Measure {
    double total = 0;
    std::size_t count = 0;
    std::vector<double> intervals;
    void addBatch(const std::vector<double>& arrivals) {
        for (std::size_t i = 1; i < arrivals.size(); ++i) intervals.push_back(arrivals[i] - arrivals[i - 1]);
        if (arrivals.size() > 1) {
            total += arrivals.back() - arrivals.front();
            count += arrivals.size() - 1;
        }
    }
    double rate() const { return total > 0 ? static_cast<double>(count) / total : 0; }
    double medianMs() {
        if (intervals.empty()) return 0;
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
        return intervals[intervals.size() / 2] * 1000;
    }
};

double bridgeRate = 0;
double bareRate = 0;

struct Fixture {
    httplib::Server server;
    std::thread thread;
    std::shared_ptr<web::WebView> view;
    std::shared_ptr<web::JavascriptBridge> bridge;
    bool ready = false;
    bool batchDone = false;
    std::vector<double> arrivals;  // seconds, steady clock

    Fixture() {
        server.Get("/bench", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
        int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bench";
        view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 667), web::WebViewConfiguration{});
        bridge = web::JavascriptBridge::bridgeForWebView(view);
        bridge->addTrustedOrigin(url);
        bridge->registerHandler("ready", [this](const nlohmann::json&, auto) { ready = true; });
        bridge->registerHandler("ping", [this](const nlohmann::json& data, auto reply) {
            arrivals.push_back(nowSeconds());
            reply(data);
        });
        bridge->registerHandler("batchDone", [this](const nlohmann::json&, auto) { batchDone = true; });
        view->loadRequest(web::URLRequest(url));
        foundation::MainLoop::shared().runUntil([this] { return ready; }, 30);
    }
    ~Fixture() {
        bridge.reset();
        view.reset();
        server.stop();
        thread.join();
    }
};

void BM_BridgeRoundTrip(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("page did not load");
        return;
    }
    const int perBatch = 100;
    Measure measure;
    for (auto _ : state) {
        fixture.batchDone = false;
        fixture.arrivals.clear();
        fixture.bridge->callHandler("runBatch", {{"n", perBatch}});
        foundation::MainLoop::shared().runUntil([] { return fixture.batchDone; }, 60);
        if (!fixture.batchDone) {
            state.SkipWithError("batch did not finish");
            return;
        }
        measure.addBatch(fixture.arrivals);
    }
    bridgeRate = measure.rate();
    state.counters["round_trips_per_s"] = bridgeRate;
    state.counters["median_ms"] = measure.medianMs();
}
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

struct BareFixture {
    httplib::Server server;
    std::thread thread;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool ready = false;
    bool batchDone = false;
    std::vector<double> arrivals;

    static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<BareFixture*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            if (g_strcmp0(text, "ready") == 0) self->ready = true;
            if (g_strcmp0(text, "done") == 0) self->batchDone = true;
            g_free(text);
            return;
        }
        self->arrivals.push_back(nowSeconds());
        char* json = jsc_value_to_json(value, 0);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(json));
        g_free(json);
        webkit_web_view_call_async_javascript_function(self->view, "receive(JSON.parse(m));", -1,
                                                       g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

    BareFixture() {
        server.Get("/bare", [](const httplib::Request&, httplib::Response& res) { res.set_content(kBarePage, "text/html"); });
        int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(manager, "bare");
        g_signal_connect(manager, "script-message-received::bare", G_CALLBACK(onMessage), this);
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, nullptr));
        g_object_unref(data);
        g_object_unref(context);
        g_object_unref(manager);
        window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view), 375, 667);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bare";
        webkit_web_view_load_uri(view, url.c_str());
        foundation::MainLoop::shared().runUntil([this] { return ready; }, 30);
    }
    ~BareFixture() {
        gtk_widget_destroy(window);
        server.stop();
        thread.join();
    }
};

// The anchor's process: batches of 100 bare round trips after two to warm up; prints
// "bare <round trips per second> <median ms>".
int runBareAnchor(int batches) {
    BareFixture fixture;
    if (!fixture.ready) {
        std::fprintf(stderr, "bare page did not load\n");
        return 1;
    }
    Measure measure;
    for (int b = -2; b < batches; ++b) {
        fixture.batchDone = false;
        fixture.arrivals.clear();
        webkit_web_view_evaluate_javascript(fixture.view, "runBatch(100)", -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        foundation::MainLoop::shared().runUntil([&] { return fixture.batchDone; }, 60);
        if (!fixture.batchDone) {
            std::fprintf(stderr, "bare batch did not finish\n");
            return 1;
        }
        if (b >= 0) measure.addBatch(fixture.arrivals);
    }
    std::printf("bare %f %f\n", measure.rate(), measure.medianMs());
    return 0;
}

// This program's own file: the shell that popen starts would read /proc/self/exe as itself.
std::string ownPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
}

// Runs the anchor's process to its end and reads its figures.
bool measureBareAlone(double& rate, double& medianMs) {
    FILE* child = popen(("'" + ownPath() + "' --bare-anchor").c_str(), "r");
    if (!child) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "bare %lf %lf", &rate, &medianMs) == 2) found = true;
    return pclose(child) == 0 && found;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init_check(nullptr, nullptr);
    foundation::MainLoop::shared();
    if (argc > 1 && std::string(argv[1]) == "--bare-anchor") return runBareAnchor(30);
    double bareMedianMs = 0;
    const bool bareMeasured = measureBareAlone(bareRate, bareMedianMs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!bareMeasured) {
        std::printf("the bare anchor's process failed: no ratio\n");
        return 1;
    }
    std::printf("anchor (own process, run first): bare WebKitGTK, a script-message handler receives the payload and "
                "native code hands its JSON back through call_async_javascript_function: %.0f round trips/s, "
                "median %.3f ms\n",
                bareRate, bareMedianMs);
    if (bridgeRate > 0 && bareRate > 0) {
        std::printf("bridge: %.0f round trips/s; bridge / bare WebKitGTK round trips: %.2fx (goal: at least 0.8x)\n",
                    bridgeRate, bridgeRate / bareRate);
    }
    return 0;
}
