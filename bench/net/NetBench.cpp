// Requests against their bare anchors in the same run:
// - one catalogue call's loopback round trip (the school list, a 46.7 KB answer, decoded)
//   against a bare libsoup GET of the same address whose body nlohmann decodes once
//   (goal: at most 1.1x its time); and the request alone, the client's GET of that
//   address without the catalogue's decoding, against the bare GET alone. The anchors run
//   first, in a process of their own (this program started again with --bare-get), so
//   no session of the client lives beside them; the address is learnt from one call
//   made before;
// - a 256 MiB loopback download through the client against curl fetching the same
//   address (goal: at least 0.8x curl's speed; memory at most the body plus 16 MiB).
#include <benchmark/benchmark.h>

#include <libsoup/soup.h>
#include <httplib.h>

#include <sys/resource.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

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
double catalogueSeconds = 0, requestSeconds = 0, downloadSeconds = 0, curlSeconds = 0;
double bareGetSeconds = 0, bareGetDecodeSeconds = 0;

// The address one catalogue call asks for, as the server saw it.
std::string catalogueAddress;

// One catalogue call, before any measuring, to learn its address.
bool learnCatalogueAddress() {
    server();
    bool done = false;
    RequestInterface::requestSchoolInfo([&](std::int32_t, const nlohmann::json&, const auto&) { done = true; });
    waitFor(done);
    auto requests = server().requests();
    if (!done || requests.empty()) return false;
    const auto& seen = requests.back();
    nlohmann::json query = nlohmann::json::object();
    for (const auto& [k, v] : seen.query) query[k] = v;
    catalogueAddress = server().baseUrl() + seen.rawPath + "?" + net::encodeQuery(query);
    server().clearRequests();
    return true;
}

// The anchor's process: libsoup alone, a session of its own, the same address and
// User-Agent, the body read whole; with `decode`, nlohmann parses it once. Prints the
// seconds of one request after a warm-up.
int runBareGet(const std::string& address, bool decode, int count) {
    SoupSession* session = soup_session_new();
    bool failed = false;
    // Asynchronous on the thread's main context, the way the client sends.
    struct Call {
        GBytes* bytes = nullptr;
        bool done = false;
    };
    auto once = [&] {
        SoupMessage* message = soup_message_new("GET", address.c_str());
        soup_message_headers_replace(soup_message_get_request_headers(message), "User-Agent", "kelvo-ios;client-st;");
        Call call;
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* c = static_cast<Call*>(data);
                c->bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                c->done = true;
            },
            &call);
        while (!call.done) g_main_context_iteration(nullptr, TRUE);
        GBytes* bytes = call.bytes;
        if (!bytes || soup_message_get_status(message) != SOUP_STATUS_OK) {
            if (!failed) std::fprintf(stderr, "bare GET failed: status %d\n", int(soup_message_get_status(message)));
            if (bytes) g_bytes_unref(bytes);
            failed = true;
        } else {
            if (decode) {
                gsize size = 0;
                auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                auto parsed = nlohmann::json::parse(data, data + size, nullptr, false);
                failed = failed || parsed.is_discarded();
            }
            g_bytes_unref(bytes);
        }
        g_object_unref(message);
    };
    for (int i = 0; i < 20; ++i) once();
    double start = nowSeconds();
    for (int i = 0; i < count; ++i) once();
    double seconds = (nowSeconds() - start) / count;
    g_object_unref(session);
    if (failed) return 1;
    std::printf("bare %.9f\n", seconds);
    return 0;
}

// This program's own file: the shell that popen starts would read /proc/self/exe as itself.
std::string ownPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
}

// Runs one anchor process to its end and reads its figure.
double bareAlone(bool decode) {
    std::string command = "'" + ownPath() + "' --bare-get '" + catalogueAddress + "' " + (decode ? "decode" : "plain");
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 0;
    char line[256];
    double seconds = 0;
    while (std::fgets(line, sizeof line, child)) std::sscanf(line, "bare %lf", &seconds);
    return pclose(child) == 0 ? seconds : 0;
}

void BM_CatalogueCall(benchmark::State& state) {
    double start = nowSeconds();
    for (auto _ : state) {
        bool done = false;
        RequestInterface::requestSchoolInfo([&](std::int32_t status, const nlohmann::json&, const auto&) {
            done = true;
            if (status != 200) state.SkipWithError("unexpected status");
        });
        waitFor(done);
        server().clearRequests();
    }
    catalogueSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CatalogueCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The request alone: the client's GET of the catalogue's address, the body not decoded.
void BM_ClientRequestAlone(benchmark::State& state) {
    net::HttpRequest request;
    request.url = catalogueAddress;
    request.userAgent = "kelvo-ios;client-st;";
    double start = nowSeconds();
    for (auto _ : state) {
        bool done = false;
        net::HttpClient::shared().send(request, [&](const net::HttpResponse& r) {
            done = true;
            if (r.error) state.SkipWithError("request failed");
        });
        waitFor(done);
        server().clearRequests();
    }
    requestSeconds = (nowSeconds() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClientRequestAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--bare-get") return runBareGet(argv[2], std::string(argv[3]) == "decode", 300);
    // A throw-away application container, and the main loop claimed by this thread.
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    foundation::setLogSink([](const std::string&) {});  // the request log lines would swamp the table
    if (!learnCatalogueAddress()) {
        std::printf("the catalogue call failed: nothing measured\n");
        return 1;
    }
    bareGetDecodeSeconds = bareAlone(true);
    bareGetSeconds = bareAlone(false);
    const long residentBefore = residentKiB();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("anchors (own process, run first): bare libsoup GET of the same address, its own session, "
                "%.1f us; the same with one nlohmann parse of the body, %.1f us\n",
                bareGetSeconds * 1e6, bareGetDecodeSeconds * 1e6);
    if (catalogueSeconds > 0 && bareGetDecodeSeconds > 0) {
        std::printf("catalogue call (request and decode) %.1f us / bare GET and decode: %.2fx (goal: at most 1.1x)\n",
                    catalogueSeconds * 1e6, catalogueSeconds / bareGetDecodeSeconds);
    }
    if (requestSeconds > 0 && bareGetSeconds > 0) {
        std::printf("request alone (client GET, no decode) %.1f us / bare GET: %.2fx\n", requestSeconds * 1e6,
                    requestSeconds / bareGetSeconds);
    }
    if (downloadSeconds > 0 && curlSeconds > 0) {
        std::printf("anchor: curl fetching the same address into /dev/null, its own process\n");
        std::printf("large download speed / curl's: %.2fx (goal: at least 0.8x)\n", curlSeconds / downloadSeconds);
        const double grownMiB = double(peakResidentKiB() - residentBefore) / 1024;
        std::printf("peak resident memory over the benchmarks' start: %.1f MiB for a %zu MiB body "
                    "(goal: at most the body plus 16 MiB)\n",
                    grownMiB, kDownloadBytes >> 20);
    }
    std::filesystem::remove_all(home);
    return 0;
}
