// Bridge round trips page -> native -> page, against two bare WebKitGTK round trips:
//  - through an isolated script world, the way the bridge keeps its channel from the page:
//    the page hands the payload's JSON text to a script of its own world by an event,
//    that script posts it to native code, which reads the text and answers it on the same
//    message; the answer goes back to the page by an event and is parsed there. This is
//    the floor for a bridge that keeps the isolation.
//  - plain, in the page's own world: a script-message handler receives the payload and
//    native code hands its JSON back through call_async_javascript_function.
// Each side runs in a process of its own (this program started again with --side), so no
// web view or web process of another lives beside it; the sides take turns, round after
// round, and each round's ratios are taken from that round's figures. The page sends its
// next call as soon as the reply to the last one arrives, so the time between two calls
// reaching native code is one full round trip; only those intervals are counted.
// Each side's whole process is timed too, start to exit, as a timer of the whole command
// sees it: that figure also holds the start, the web process and the page load, which
// take about as long on every side and so pull the whole-process ratio toward 1.
// The isolated floor runs at one of two speeds from one process to the next, as its threads
// happen to stay awake or not; the rounds are taken a second time with every process of a
// side on one processor, where the ratio is that of the CPU time a round trip costs.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include "bench/support/Rounds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace {

int roundTrips = 20000;  // per side and round

const char* kBridgePage = R"HTML(<script>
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

// The page's world of the isolated anchor: the payload goes out as JSON text in an event
// and comes back the same way, parsed before the next call.
const char* kIsolatedPage = R"HTML(<script>
var payload = {text: 'q"\\ \u2028 <\/script>', list: [1, 2, 3]}, left = 0;
function post() { document.dispatchEvent(new CustomEvent('floor-out', {detail: JSON.stringify(payload)})); }
document.addEventListener('floor-in', function (event) {
  var data = JSON.parse(event.detail);
  if (data && --left > 0) { post(); }
});
function runBatch(n) { left = n; post(); }
</script>)HTML";

// The isolated world's script of that anchor: the only holder of its channel.
const char* kIsolatedChannel = R"JS(
var channel = window.webkit.messageHandlers.floor;
document.addEventListener('floor-out', function (event) {
  channel.postMessage(event.detail).then(function (reply) {
    document.dispatchEvent(new CustomEvent('floor-in', {detail: reply}));
  });
});
)JS";

const char* kPlainPage = R"HTML(<script>
var payload = {text: 'q"\\ \u2028 <\/script>', list: [1, 2, 3]}, left = 0;
function post() { window.webkit.messageHandlers.bare.postMessage(payload); }
function receive(data) { if (--left > 0) { post(); } }
function runBatch(n) { left = n; post(); }
</script>)HTML";

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Round trips per second and the median of one, from the arrival times of one batch.
struct Figures {
    double rate = 0;
    double medianMs = 0;
};

Figures figuresOf(const std::vector<double>& arrivals) {
    Figures f;
    if (arrivals.size() < 2) return f;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < arrivals.size(); ++i) intervals.push_back(arrivals[i] - arrivals[i - 1]);
    f.rate = double(intervals.size()) / (arrivals.back() - arrivals.front());
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    f.medianMs = intervals[intervals.size() / 2] * 1000;
    return f;
}

struct Server {
    httplib::Server server;
    std::thread thread;
    std::string url;
    explicit Server(const char* page) {
        // One request per connection: a kept-alive connection would hold the side's exit
        // for the server's keep-alive wait, seconds that are no part of any round trip.
        server.set_keep_alive_max_count(1);
        server.Get("/bench", [page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
        int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        url = "http://127.0.0.1:" + std::to_string(port) + "/bench";
    }
    ~Server() {
        server.stop();
        thread.join();
    }
};

// --- the bridge ---------------------------------------------------------------------

int runBridge(int count) {
    Server server(kBridgePage);
    auto view = std::make_shared<web::WebView>(ui::Rect(0, 0, 375, 667), web::WebViewConfiguration{});
    auto bridge = web::JavascriptBridge::bridgeForWebView(view);
    bridge->addTrustedOrigin(server.url);
    bool ready = false, batchDone = false;
    std::vector<double> arrivals;
    bridge->registerHandler("ready", [&](const nlohmann::json&, auto) { ready = true; });
    bridge->registerHandler("ping", [&](const nlohmann::json& data, auto reply) {
        arrivals.push_back(nowSeconds());
        reply(data);
    });
    bridge->registerHandler("batchDone", [&](const nlohmann::json&, auto) { batchDone = true; });
    view->loadRequest(web::URLRequest(server.url));
    auto& loop = foundation::MainLoop::shared();
    if (!loop.runUntil([&] { return ready; }, 60)) return 1;
    for (int n : {200, count}) {  // the first batch warms up
        batchDone = false;
        arrivals.clear();
        bridge->callHandler("runBatch", {{"n", n}});
        if (!loop.runUntil([&] { return batchDone; }, 600)) return 1;
    }
    Figures f = figuresOf(arrivals);
    std::printf("side %f %f\n", f.rate, f.medianMs);
    return 0;
}

// --- the bare anchors ---------------------------------------------------------------

struct Bare {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;
    std::vector<double> arrivals;
    int expected = 0;

    void make() {
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, nullptr));
        g_object_unref(data);
        g_object_unref(context);
        window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(view), 375, 667);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
    }

    // Loads the page and runs a warm-up batch and the measured one.
    int run(const std::string& url, int count) {
        auto& loop = foundation::MainLoop::shared();
        webkit_web_view_load_uri(view, url.c_str());
        if (!loop.runUntil([&] { return !webkit_web_view_is_loading(view); }, 60)) return 1;
        for (int n : {200, count}) {
            arrivals.clear();
            expected = n;
            const std::string call = "runBatch(" + std::to_string(n) + ")";
            webkit_web_view_evaluate_javascript(view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!loop.runUntil([&] { return int(arrivals.size()) >= expected; }, 600)) return 1;
        }
        Figures f = figuresOf(arrivals);
        std::printf("side %f %f\n", f.rate, f.medianMs);
        gtk_widget_destroy(window);
        return 0;
    }
};

gboolean onIsolated(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Bare*>(data);
    self->arrivals.push_back(nowSeconds());
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

int runIsolated(int count) {
    Server server(kIsolatedPage);
    Bare bare;
    bare.manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(bare.manager, "floor", "floor");
    g_signal_connect(bare.manager, "script-message-with-reply-received::floor", G_CALLBACK(onIsolated), &bare);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kIsolatedChannel, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "floor", nullptr, nullptr);
    webkit_user_content_manager_add_script(bare.manager, script);
    webkit_user_script_unref(script);
    bare.make();
    return bare.run(server.url, count);
}

void onPlain(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Bare*>(data);
    self->arrivals.push_back(nowSeconds());
    char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(json));
    g_free(json);
    webkit_web_view_call_async_javascript_function(self->view, "receive(JSON.parse(m));", -1,
                                                   g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

int runPlain(int count) {
    Server server(kPlainPage);
    Bare bare;
    bare.manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(bare.manager, "bare");
    g_signal_connect(bare.manager, "script-message-received::bare", G_CALLBACK(onPlain), &bare);
    bare.make();
    return bare.run(server.url, count);
}



// --- the rounds ---------------------------------------------------------------------

// One side's figures: its round trips from inside, and its whole process from outside
// (start to exit, set-up included), the way a timer of the whole command sees it.
struct Side {
    Figures trips;
    double processSeconds = 0;
};

// Runs one side in a process of its own (no shell), the same command an outside timer runs.
bool measureSide(const std::string& side, Side& out) {
    int status = -1;
    // Timed to the side's own exit: its web and network processes close their copy of its
    // output later, and an outside timer does not wait for them either.
    const std::string text = benchsupport::runProgram({benchsupport::ownPath(), "--side", side,
                                                       std::to_string(roundTrips)},
                                                      &status, &out.processSeconds);
    const auto at = text.rfind("side ");
    return status == 0 && at != std::string::npos &&
           std::sscanf(text.c_str() + at, "side %lf %lf", &out.trips.rate, &out.trips.medianMs) == 2;
}

void printSpread(const char* label, const std::vector<double>& values, const char* unit, const char* goal = "") {
    const benchsupport::Spread s = benchsupport::spread(values);
    std::printf("%s min %.2f%s  median %.2f%s  max %.2f%s%s\n", label, s.min, unit, s.median, unit, s.max, unit, goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* n = std::getenv("KELVO_BENCH_ROUND_TRIPS")) roundTrips = std::max(100, std::atoi(n));
    if (argc == 4 && std::string(argv[1]) == "--side") {
        // The side's figures are read back as C numbers: no decimal comma from the user's locale.
        gtk_disable_setlocale();
        gtk_init_check(nullptr, nullptr);
        foundation::MainLoop::shared();
        roundTrips = std::max(100, std::atoi(argv[3]));
        const std::string side = argv[2];
        if (side == "bridge") return runBridge(roundTrips);
        if (side == "isolated") return runIsolated(roundTrips);
        if (side == "plain") return runPlain(roundTrips);
        return 2;
    }
    const int rounds = benchsupport::rounds();
    const std::string self = benchsupport::ownPath();
    std::printf("anchors: a bare WebKitGTK round trip through an isolated script world (the floor for a bridge that\n"
                "keeps its channel from the page) and a plain one in the page's own world; project: the bridge.\n"
                "%d round trips per side and round, %d rounds, each side a process of its own, in turn.\n"
                "Outside check of the same commands: %s --side isolated|bridge|plain %d\n\n",
                roundTrips, rounds, self.c_str(), roundTrips);
    std::printf("round  plain /s  isolated /s  bridge /s   bridge/isolated  bridge/plain   whole process s: "
                "plain isolated bridge\n");
    std::vector<double> toIsolated, toPlain, isolatedToPlain, wholeToIsolated, wholeToPlain, setupShare, medians,
        floorMedians, means, floorMeans;
    for (int i = 0; i < rounds; ++i) {
        Side plain, isolated, bridge;
        if (!measureSide("plain", plain) || !measureSide("isolated", isolated) || !measureSide("bridge", bridge)) {
            std::fprintf(stderr, "a side's process failed (is there a display?)\n");
            return 1;
        }
        toIsolated.push_back(bridge.trips.rate / isolated.trips.rate);
        toPlain.push_back(bridge.trips.rate / plain.trips.rate);
        isolatedToPlain.push_back(isolated.trips.rate / plain.trips.rate);
        wholeToIsolated.push_back(isolated.processSeconds / bridge.processSeconds);
        wholeToPlain.push_back(plain.processSeconds / bridge.processSeconds);
        // What of the floor's whole process is not its round trips: start, web process, page load.
        setupShare.push_back(1 - roundTrips / isolated.trips.rate / isolated.processSeconds);
        medians.push_back(bridge.trips.medianMs);
        floorMedians.push_back(isolated.trips.medianMs);
        means.push_back(1000 / bridge.trips.rate);
        floorMeans.push_back(1000 / isolated.trips.rate);
        std::printf("%5d  %8.0f  %11.0f  %9.0f   %14.2fx  %11.2fx   %6.2f %6.2f %6.2f\n", i + 1, plain.trips.rate,
                    isolated.trips.rate, bridge.trips.rate, toIsolated.back(), toPlain.back(), plain.processSeconds,
                    isolated.processSeconds, bridge.processSeconds);
        std::fflush(stdout);
    }
    // The same rounds with this process, and so every process a side starts, on one processor.
    std::vector<double> pinnedToIsolated, pinnedToPlain;
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) == 0) {
        int last = -1;
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &all)) last = c;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        if (last >= 0 && sched_setaffinity(0, sizeof one, &one) == 0) {
            std::printf("\non processor %d alone:\nround  plain /s  isolated /s  bridge /s   bridge/isolated  bridge/plain\n",
                        last);
            for (int i = 0; i < rounds; ++i) {
                Side plain, isolated, bridge;
                if (!measureSide("plain", plain) || !measureSide("isolated", isolated) || !measureSide("bridge", bridge)) {
                    std::fprintf(stderr, "a side's process failed on one processor\n");
                    break;
                }
                pinnedToIsolated.push_back(bridge.trips.rate / isolated.trips.rate);
                pinnedToPlain.push_back(bridge.trips.rate / plain.trips.rate);
                std::printf("%5d  %8.0f  %11.0f  %9.0f   %14.2fx  %11.2fx\n", i + 1, plain.trips.rate, isolated.trips.rate,
                            bridge.trips.rate, pinnedToIsolated.back(), pinnedToPlain.back());
                std::fflush(stdout);
            }
            sched_setaffinity(0, sizeof all, &all);
        }
    }
    std::printf("\nspeed = anchor time / bridge time, each round's own figures:\n");
    printSpread("round trips, bridge against the isolated-world floor:        ", toIsolated, "x",
                "  (goal: at least 0.9x)");
    printSpread("round trips, bridge against the plain bare round trip:       ", toPlain, "x",
                "  (goal: at least 0.8x)");
    printSpread("round trips, isolated floor against the plain bare one:      ", isolatedToPlain, "x");
    printSpread("whole processes, bridge against the isolated floor's process:", wholeToIsolated, "x");
    printSpread("whole processes, bridge against the plain anchor's process:  ", wholeToPlain, "x");
    printSpread("share of the floor's process outside its measured round trips:", setupShare, "");
    if (!pinnedToIsolated.empty()) {
        printSpread("on one processor, bridge against the isolated-world floor:   ", pinnedToIsolated, "x",
                    "  (outside: the --side commands timed whole on one processor)");
        printSpread("on one processor, bridge against the plain bare round trip:  ", pinnedToPlain, "x");
    }
    std::printf("one round trip, ms, median / mean of each round: bridge %.3f / %.3f, isolated floor %.3f / %.3f\n",
                benchsupport::spread(medians).median, benchsupport::spread(means).median,
                benchsupport::spread(floorMedians).median, benchsupport::spread(floorMeans).median);
    return 0;
}
