// Requests against their bare anchors in the same run:
// - one catalogue call's loopback round trip against a bare libsoup GET of the same
//   address in a session of its own (goal: at most 1.1x its time);
// - a 256 MiB loopback download through the client against curl fetching the same
//   address (goal: at least 0.8x curl's speed).
#include <benchmark/benchmark.h>

#include <libsoup/soup.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "network/BaseRequestManager.h"
#include "network/RequestInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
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

void waitFor(const bool& done) { foundation::MainLoop::shared().runUntil([&] { return done; }, 60); }

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds per operation of each benchmark, for the ratios printed at the end.
double catalogueSeconds = 0, bareGetSeconds = 0, downloadSeconds = 0, curlSeconds = 0;

// The address one catalogue call asks for, as the server saw it.
std::string catalogueAddress;

void BM_CatalogueCall(benchmark::State& state) {
    server();
    double start = nowSeconds();
    for (auto _ : state) {
        bool done = false;
        RequestInterface::requestSchoolInfo([&](std::int32_t status, const nlohmann::json&, const auto&) {
            done = true;
            if (status != 200) state.SkipWithError("unexpected status");
        });
        waitFor(done);
        if (catalogueAddress.empty()) {
            auto seen = server().requests().back();
            nlohmann::json query = nlohmann::json::object();
            for (const auto& [k, v] : seen.query) query[k] = v;
            catalogueAddress = server().baseUrl() + seen.rawPath + "?" + net::encodeQuery(query);
        }
        server().clearRequests();
    }
    catalogueSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CatalogueCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// libsoup alone: its own session, the same address, the body read whole.
void BM_BareLibsoupGet(benchmark::State& state) {
    if (catalogueAddress.empty()) {
        state.SkipWithError("run with the catalogue call first");
        return;
    }
    SoupSession* session = soup_session_new();
    double start = nowSeconds();
    for (auto _ : state) {
        bool done = false;
        SoupMessage* message = soup_message_new("GET", catalogueAddress.c_str());
        soup_message_headers_replace(soup_message_get_request_headers(message), "User-Agent", "kelvo-ios;client-st;");
        struct Call {
            bool* done;
            benchmark::State* state;
        } call{&done, &state};
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (!bytes) c->state->SkipWithError("request failed");
                if (bytes) g_bytes_unref(bytes);
                *c->done = true;
            },
            &call);
        waitFor(done);
        g_object_unref(message);
        server().clearRequests();
    }
    bareGetSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
    g_object_unref(session);
}
BENCHMARK(BM_BareLibsoupGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr std::size_t kDownloadBytes = 256u << 20;

// A loopback server that sends kDownloadBytes with their length announced.
struct DownloadServer {
    httplib::Server server;
    std::thread thread;
    std::string url;
    DownloadServer() {
        static const std::string piece(1u << 20, 'd');
        server.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kDownloadBytes, "application/octet-stream",
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         (void)offset;
                                         return sink.write(piece.data(), std::min(length, piece.size()));
                                     });
        });
        int port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        url = "http://127.0.0.1:" + std::to_string(port) + "/large";
    }
    ~DownloadServer() {
        server.stop();
        thread.join();
    }
};

DownloadServer& downloads() {
    static DownloadServer* s = new DownloadServer();
    return *s;
}

void BM_LargeDownload(benchmark::State& state) {
    net::HttpRequest request;
    request.url = downloads().url;
    request.maxBodyBytes = kDownloadBytes;
    request.timeout = 0;
    double start = nowSeconds();
    for (auto _ : state) {
        bool done = false;
        net::HttpClient::shared().send(request, [&](const net::HttpResponse& r) {
            done = true;
            if (r.error || r.body.size() != kDownloadBytes) {
                state.SkipWithError(("download failed: " + (r.error ? r.error->message : std::to_string(r.body.size()))).c_str());
            }
        });
        waitFor(done);
    }
    downloadSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(BM_LargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// curl fetching the same address into nothing; the main loop is idle meanwhile.
void BM_CurlDownload(benchmark::State& state) {
    const std::string command = "curl -s -o /dev/null " + downloads().url;
    double start = nowSeconds();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed (is it installed?)");
    }
    curlSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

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
    if (catalogueSeconds > 0 && bareGetSeconds > 0) {
        std::printf("catalogue call / bare libsoup GET time: %.2fx (goal: at most 1.1x)\n",
                    catalogueSeconds / bareGetSeconds);
    }
    if (downloadSeconds > 0 && curlSeconds > 0) {
        std::printf("large download speed / curl's: %.2fx (goal: at least 0.8x)\n", curlSeconds / downloadSeconds);
    }
    std::filesystem::remove_all(home);
    return 0;
}
