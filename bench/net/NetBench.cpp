// One catalogue call's loopback round trip against a bare client GET of the same address.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "network/BaseRequestManager.h"
#include "network/RequestInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/settings/Settings.h"
#include "tools/platform-server/PlatformServer.h"

namespace {

platformserver::PlatformServer& server() {
    static platformserver::PlatformServer* s = [] {
        auto* p = new platformserver::PlatformServer();
        p->start();
        auto& settings = settings::Settings::shared();
        settings.set("jqHost", p->hostUrl("jq"));
        settings.set("vwHost", p->hostUrl("vw"));
        return p;
    }();
    return *s;
}

void waitFor(const bool& done) { foundation::MainLoop::shared().runUntil([&] { return done; }, 10); }

void BM_CatalogueCall(benchmark::State& state) {
    server();
    for (auto _ : state) {
        bool done = false;
        RequestInterface::requestSchoolInfo([&](std::int32_t status, const nlohmann::json&, const auto&) {
            done = true;
            if (status != 200) state.SkipWithError("unexpected status");
        });
        waitFor(done);
        server().clearRequests();
    }
}
BENCHMARK(BM_CatalogueCall)->Unit(benchmark::kMicrosecond);

void BM_BareGet(benchmark::State& state) {
    const std::string url = server().hostUrl("jq") + "do?";
    const nlohmann::json params = {{"action", "jq/platform/site"}, {"start", "cndSite"}};
    for (auto _ : state) {
        bool done = false;
        net::HttpClient::shared().get(url, params, [&](const net::HttpResponse& r) {
            done = true;
            if (r.error) state.SkipWithError("request failed");
        });
        waitFor(done);
        server().clearRequests();
    }
}
BENCHMARK(BM_BareGet)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // A throw-away application container, and the main loop claimed by this thread.
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    foundation::setLogSink([](const std::string&) {});  // the request log lines would swamp the table
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
