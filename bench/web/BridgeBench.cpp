// Bridge round trips page -> native -> page: how many per second, and the median time
// of one as the page measures it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include <gtk/gtk.h>
#include <httplib.h>

#include "platform/foundation/RunLoop.h"
#include "platform/web/JavascriptBridge.h"
#include "platform/web/WebView.h"

namespace {

const char* kPage = R"HTML(<script>
WebViewJavascriptBridge.registerHandler('runBatch', function (data) {
  var n = data.n, i = 0, times = [], payload = {text: 'q"\\ \u2028 <\/script>', list: [1, 2, 3]};
  function next() {
    if (i === n) { WebViewJavascriptBridge.callHandler('batchDone', {times: times}); return; }
    var start = performance.now();
    WebViewJavascriptBridge.callHandler('ping', payload, function () {
      times.push(performance.now() - start);
      i++;
      next();
    });
  }
  next();
});
WebViewJavascriptBridge.callHandler('ready');
</script>)HTML";

struct Fixture {
    httplib::Server server;
    std::thread thread;
    std::shared_ptr<web::WebView> view;
    std::shared_ptr<web::JavascriptBridge> bridge;
    bool ready = false;
    std::optional<std::vector<double>> batch;

    Fixture() {
        server.Get("/bench", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
        int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bench";
        view = std::make_shared<web::WebView>(web::Rect{0, 0, 375, 667}, web::WebViewConfiguration{});
        bridge = web::JavascriptBridge::bridgeForWebView(view);
        bridge->addTrustedOrigin(url);
        bridge->registerHandler("ready", [this](const nlohmann::json&, auto) { ready = true; });
        bridge->registerHandler("ping", [](const nlohmann::json& data, auto reply) { reply(data); });
        bridge->registerHandler("batchDone", [this](const nlohmann::json& data, auto) {
            batch = data["times"].get<std::vector<double>>();
        });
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
    std::vector<double> all;
    for (auto _ : state) {
        fixture.batch.reset();
        fixture.bridge->callHandler("runBatch", {{"n", perBatch}});
        foundation::MainLoop::shared().runUntil([] { return fixture.batch.has_value(); }, 60);
        if (!fixture.batch) {
            state.SkipWithError("batch did not finish");
            return;
        }
        all.insert(all.end(), fixture.batch->begin(), fixture.batch->end());
    }
    std::sort(all.begin(), all.end());
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(all.size()), benchmark::Counter::kIsRate);
    state.counters["median_ms"] = all.empty() ? 0 : all[all.size() / 2];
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
