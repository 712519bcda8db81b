// Requests against their bare anchors, anchor and project in turn for at least five rounds:
// - one catalogue call's loopback round trip (the school list, a 46.7 KB answer, decoded)
//   against a bare libsoup GET of the same address whose body nlohmann decodes once
//   (goal: at most 1.1x its time); and the request alone, the client's GET of that
//   address without the catalogue's decoding, against the bare GET alone. Each anchor round
//   is a process of its own (this program started again with --bare-get), so no session of
//   the client lives beside it; the address is learnt from one call made before;
// - a 256 MiB loopback download through the client against curl fetching the same
//   address, started without a shell, timed by curl itself from the transfer's start
//   (goal: at least 0.8x curl's speed; memory at most the body plus 16 MiB).
//
// For a timer outside the process, each side also runs alone: `--serve` starts the servers,
// prints their addresses and waits for SIGTERM; `--bare-get ADDRESS decode|plain COUNT`,
// `--client-calls JQ VW ADDRESS catalogue|plain COUNT` and `--client-download URL COUNT` are the sides.

#include <libsoup/soup.h>
#include <httplib.h>

#include <sys/resource.h>

#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/support/Rounds.h"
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

constexpr int kWarmCalls = 20;  // before a bare process measures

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
    for (int i = 0; i < kWarmCalls; ++i) once();
    double start = nowSeconds();
    for (int i = 0; i < count; ++i) once();
    double seconds = (nowSeconds() - start) / std::max(count, 1);
    g_object_unref(session);
    if (failed) return 1;
    std::printf("bare %.9f\n", seconds);
    return 0;
}

constexpr int kCalls = 100;  // per round and side

// One anchor round: a process of its own making kCalls GETs; its seconds per call.
double bareAlone(bool decode) {
    int status = 0;
    std::string out = benchsupport::runProgram(
        {benchsupport::ownPath(), "--bare-get", catalogueAddress, decode ? "decode" : "plain"}, &status);
    double seconds = 0;
    std::sscanf(out.c_str(), "bare %lf", &seconds);
    return status == 0 ? seconds : 0;
}

// `count` catalogue calls (with the catalogue's decoding) or plain GETs of the same address
// through the client, one after another; `afterEach` runs after each answer. False when
// one failed.
bool makeCalls(bool catalogue, int count, const std::function<void()>& afterEach = {}) {
    net::HttpRequest request;
    request.url = catalogueAddress;
    request.userAgent = "kelvo-ios;client-st;";
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        if (catalogue) {
            RequestInterface::requestSchoolInfo([&](std::int32_t status, const nlohmann::json&, const auto&) {
                done = true;
                failed = failed || status != 200;
            });
        } else {
            net::HttpClient::shared().send(request, [&](const net::HttpResponse& r) {
                done = true;
                failed = failed || bool(r.error);
            });
        }
        waitFor(done);
        if (afterEach) afterEach();
    }
    return !failed;
}

// One project round: kCalls calls; seconds per call.
double clientCalls(bool catalogue, int count = kCalls) {
    bool ok = false;
    const double seconds =
        benchsupport::timed([&] { ok = makeCalls(catalogue, count, [] { server().clearRequests(); }); });
    return ok ? seconds / std::max(count, 1) : 0;
}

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

double clientDownload(const std::string& url) {
    net::HttpRequest request;
    request.url = url;
    request.maxBodyBytes = kDownloadBytes;
    request.timeout = 0;
    bool done = false, failed = false;
    double seconds = benchsupport::timed([&] {
        net::HttpClient::shared().send(request, [&](const net::HttpResponse& r) {
            done = true;
            failed = r.error || r.body.size() != kDownloadBytes;
        });
        waitFor(done);
    });
    return failed ? 0 : seconds;
}

// curl fetching the same address into nothing, started straight, no shell between; the
// main loop is idle meanwhile. The time is curl's own from the start of the transfer to
// its end: the ~40 ms curl takes to load its libraries is not the download (nor is the
// client's start counted on the other side).
double curlDownload() {
    int status = 0;
    const std::string out = benchsupport::runProgram(
        {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", downloads().url}, &status);
    double seconds = 0;
    if (std::sscanf(out.c_str(), "%lf", &seconds) != 1) return 0;
    return status == 0 ? seconds : 0;
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The servers alone, until SIGTERM or SIGINT.
int serve() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!learnCatalogueAddress()) return 1;
    std::printf("jq %s\nvw %s\ncatalogue %s\ndownload %s\n", server().hostUrl("jq").c_str(),
                server().hostUrl("vw").c_str(), catalogueAddress.c_str(), downloads().url.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

// The client's side alone against servers of another process: the warm-up calls the
// measuring process makes, then `count` calls.
int runClientCalls(const std::string& jq, const std::string& vw, const std::string& address, bool catalogue,
                   int count) {
    auto& settings = settings::Settings::shared();
    settings.set("jqHost", jq);
    settings.set("vwHost", vw);
    bool done = false;
    RequestInterface::requestSchoolInfo([&](std::int32_t, const nlohmann::json&, const auto&) { done = true; });
    waitFor(done);
    if (!done) return 1;
    catalogueAddress = address;
    return makeCalls(catalogue, kWarmCalls) && makeCalls(catalogue, count) ? 0 : 1;
}

// `count` downloads in a row, each one's seconds printed. A timer outside takes one
// download's process from three's, so the client's start and its first request's one-time
// costs fall out, as they do from curl fetching the address once and three times.
int runClientDownload(const std::string& url, int count) {
    for (int i = 0; i < count; ++i) {
        const double seconds = clientDownload(url);
        if (seconds <= 0) return 1;
        std::printf("%.6f\n", seconds);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 5 && mode == "--bare-get")
        return runBareGet(argv[2], std::string(argv[3]) == "decode", std::atoi(argv[4]));
    if (argc == 4 && mode == "--bare-get") return runBareGet(argv[2], std::string(argv[3]) == "decode", kCalls);
    // A throw-away application container, and the main loop claimed by this thread.
    auto home = std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("KELVO_HOME", home.c_str(), 1);
    foundation::MainLoop::shared();
    foundation::setLogSink([](const std::string&) {});  // the request log lines would swamp the table
    if (mode == "--serve" || mode == "--client-calls" || mode == "--client-download") {
        int status = 2;
        if (mode == "--serve") status = serve();
        if (mode == "--client-calls" && argc == 7)
            status = runClientCalls(argv[2], argv[3], argv[4], std::string(argv[5]) == "catalogue", std::atoi(argv[6]));
        if (mode == "--client-download" && argc == 4) status = runClientDownload(argv[2], std::atoi(argv[3]));
        std::filesystem::remove_all(home);
        return status;
    }
    if (!learnCatalogueAddress()) {
        std::printf("the catalogue call failed: nothing measured\n");
        return 1;
    }
    const int rounds = benchsupport::rounds();
    clientCalls(true);  // warm: the client's session and connection
    std::printf("anchors: a bare libsoup GET of the same address in a process of its own, %d calls a round after 20\n"
                "warm-up calls, with and without one nlohmann parse of the body; curl fetching the same download into\n"
                "/dev/null, started without a shell, its own transfer time (-w %%{time_total}). %d rounds, anchor then project.\n\n",
                kCalls, rounds);
    auto catalogue = benchsupport::alternate(rounds, [] { return bareAlone(true); }, [] { return clientCalls(true); });
    benchsupport::printCost("catalogue call (request and decode) / bare GET and decode", catalogue, "goal <= 1.1", 1e6,
                            "us");
    auto request = benchsupport::alternate(rounds, [] { return bareAlone(false); }, [] { return clientCalls(false); });
    benchsupport::printCost("request alone (client GET, no decode) / bare GET", request, "no goal", 1e6, "us");
    const long residentBefore = benchsupport::statusKiB("VmRSS:");
    curlDownload();  // warm: the server's first answer, the client's first large body
    clientDownload(downloads().url);
    auto download = benchsupport::alternate(rounds, curlDownload, [] { return clientDownload(downloads().url); });
    benchsupport::printSpeed("256 MiB download / curl", download, "goal >= 0.8");
    const double grownMiB = double(peakResidentKiB() - residentBefore) / 1024;
    std::printf("peak resident memory over the downloads' start: %.1f MiB for a %zu MiB body "
                "(goal: at most the body plus 16 MiB)\n",
                grownMiB, kDownloadBytes >> 20);
    std::filesystem::remove_all(home);
    return 0;
}
