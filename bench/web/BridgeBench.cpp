// Bridge round trips page -> native -> page: how many per second, and the median time of
// one. The page sends its next call as soon as the reply to the last one arrives, so the
// time between two calls reaching native code is one full round trip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtk/gtk.h>
#include <httplib.h>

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
            arrivals.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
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
    std::vector<double> roundTrips;
    for (auto _ : state) {
        fixture.batchDone = false;
        fixture.arrivals.clear();
        fixture.bridge->callHandler("runBatch", {{"n", perBatch}});
        foundation::MainLoop::shared().runUntil([] { return fixture.batchDone; }, 60);
        if (!fixture.batchDone) {
            state.SkipWithError("batch did not finish");
            return;
        }
        for (std::size_t i = 1; i < fixture.arrivals.size(); ++i) {
            roundTrips.push_back(fixture.arrivals[i] - fixture.arrivals[i - 1]);
        }
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perBatch), benchmark::Counter::kIsRate);
    state.counters["median_ms"] = roundTrips.empty() ? 0 : roundTrips[roundTrips.size() / 2] * 1000;
}
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gtk_init_check(nullptr, nullptr);
    foundation::MainLoop::shared();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
