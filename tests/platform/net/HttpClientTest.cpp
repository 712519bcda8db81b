/*
 * Exercises the HTTP client against local servers: the shared platform server of the suite, a
 * cpp-httplib server that sends sized, chunked, endless, trickling or gzip bodies, and a raw
 * socket listener that reads uploads slowly. Each test builds an HttpRequest, hands it to the
 * shared HttpClient, and pumps the shared main loop with runUntil until the completion callback
 * has filled an optional. It then checks the response and what the server recorded. Time-out tests
 * put the loop on a manual clock and step it past the deadline, and TearDown puts the real clock
 * back. Cookie storage, URL helpers and reachability are checked by standalone tests against their
 * shared singletons.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gio/gio.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/net/Url.h"
#include "tests/platform/net/SelfSignedServer.h"
#include "tests/tools/platform-server/ServerSuite.h"

using foundation::MainLoop;
using net::HttpClient;
using net::HttpRequest;
using net::HttpResponse;
using platformserver::Fault;
using platformserver::PlatformServer;

namespace {

class HttpClientTest : public PlatformServerSuite {
protected:
    // Time-out tests switch the shared loop to a manual clock; restoring the real one here means
    // the next test does not start on a clock that only moves when advanced.
    void TearDown() override { MainLoop::shared().useRealClock(); }

    // Sends the request and pumps the main loop until the callback has stored an answer, with a
    // limit of 20. The callback writes into `out` by reference, which is why this waits before
    // returning. If nothing arrives, the EXPECT fails and a default HttpResponse comes back, so
    // the caller's own checks fail as well.
    static HttpResponse run(HttpRequest request) {
        std::optional<HttpResponse> out;
        HttpClient::shared().send(std::move(request), [&](const HttpResponse& r) { out = r; });
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return out.has_value(); }, 20));
        return out.value_or(HttpResponse{});
    }
    // Sends a request with a 2 s deadline on the manual clock, once `started` holds moves
    // the clock to just before and then to the deadline, and gives the answer.
    static HttpResponse runToDeadline(HttpRequest request, const std::function<bool()>& started) {
        auto& loop = MainLoop::shared();
        // The deadline set here replaces any timeout the caller put in the request.
        request.timeout = 2;
        std::optional<HttpResponse> out;
        HttpClient::shared().send(std::move(request), [&](const HttpResponse& r) { out = r; });
        // The clock is left alone until the server side shows progress, so the deadline is crossed
        // only once the transfer is really under way.
        EXPECT_TRUE(loop.runUntil(started, 10));
        // At 1.9, which is 0.1 short of the deadline, running all pending work must still leave
        // `out` empty. This shows the failure is tied to the deadline and not to some earlier
        // timer.
        loop.advance(1.9);
        loop.runPending();
        EXPECT_FALSE(out);
        // The last 0.1 lands exactly on 2, and the failure should then be delivered.
        loop.advance(0.1);
        EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, 10));
        return out.value_or(HttpResponse{});
    }
    // The method is left at the HttpRequest default, which the first test expects to go out as
    // GET.
    static HttpRequest getOf(const std::string& path, nlohmann::json params = nlohmann::json::object()) {
        HttpRequest r;
        r.url = server->baseUrl() + path;
        r.params = std::move(params);
        return r;
    }
};

TEST_F(HttpClientTest, GetSendsParametersInTheQueryAndReadsTheAnswer) {
    // Values of several JSON types: the test expects the integer 1 to arrive as "1", true as "1"
    // and 1.5 as "1.5". The space, ampersand and equals sign inside searchkey must survive
    // encoding, so the server decodes the original string.
    auto request = getOf("/jq/do", {{"action", "jq/platform/site"}, {"start", "siteSearch"}, {"searchkey", "北京 四中&x=1"},
                                    {"type", 1}, {"on", true}, {"ratio", 1.5}});
    request.userAgent = "kelvo-ios;client-st;";
    request.headers = {{"X-Extra", "yes"}};
    auto response = run(request);

    EXPECT_FALSE(response.error);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type").value_or(""), "application/json;charset=UTF-8");
    EXPECT_EQ(nlohmann::json::parse(response.body)["code"], 200);

    // requests() is read in arrival order; the first entry is the request just sent.
    auto seen = server->requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/jq/do");
    EXPECT_EQ(seen.param("searchkey"), "北京 四中&x=1");
    EXPECT_EQ(seen.param("type"), "1");
    EXPECT_EQ(seen.param("on"), "1");
    EXPECT_EQ(seen.param("ratio"), "1.5");
    EXPECT_EQ(seen.header("User-Agent"), "kelvo-ios;client-st;");
    EXPECT_EQ(seen.header("X-Extra"), "yes");
}

TEST_F(HttpClientTest, PostIsFormEncodedAndPutCarriesItsBody) {
    // For POST the params become a form-encoded body. The test expects Content-Type
    // application/x-www-form-urlencoded and "ab cd" to decode back with its space.
    HttpRequest post = getOf("/form/finish", {{"hashKey", "ab cd"}, {"chunk", 3}});
    post.method = "POST";
    EXPECT_FALSE(run(post).error);
    HttpRequest put = getOf("/raw/part");
    put.method = "PUT";
    // The explicit length of 7 keeps the leading NUL byte. Building the string from the literal
    // alone would stop at the first \x00 and give an empty string.
    put.body = std::string("\x00\x01slice", 7);
    put.contentType = "application/octet-stream";
    put.headers = {{"x-oss-date", "Thu, 01 Jan 2026 00:00:00 GMT"}};
    EXPECT_FALSE(run(put).error);

    auto seen = server->requests();
    // ASSERT rather than EXPECT, because seen[1] is read below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].param("hashKey"), "ab cd");
    EXPECT_EQ(seen[0].param("chunk"), "3");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body, std::string("\x00\x01slice", 7));
    EXPECT_EQ(seen[1].header("x-oss-date"), "Thu, 01 Jan 2026 00:00:00 GMT");
}

// One row of the failure table: the fault the server injects for "probe", the content types the
// request lists as acceptable, and the error code and status the response must carry.
struct FailureCase {
    const char* name;
    Fault fault;
    std::vector<std::string> acceptable;
    int expectedCode;
    int expectedStatus;
};

TEST_F(HttpClientTest, RefusedAnswersAndBrokenConnectionsAreFailures) {
    // expectedStatus shows the HTTP status is still reported next to the error: 500 and 404 come
    // back as such, and the content-type and dropped cases expect 200.
    const FailureCase cases[] = {
        {"status 500", Fault::httpStatus(500), {}, net::kErrorBadServerResponse, 500},
        {"status 404", Fault::httpStatus(404), {}, net::kErrorBadServerResponse, 404},
        {"content type", Fault::notJson(), {"application/json", "text/json"}, net::kErrorCannotDecodeContentData, 200},
        {"dropped", Fault::dropConnection(), {}, net::kErrorNetworkConnectionLost, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each iteration sets the fault for the `start` value "probe" before sending the request
        // that uses it.
        server->setFault("probe", c.fault);
        auto request = getOf("/jq/do", {{"start", "probe"}});
        request.acceptableContentTypes = c.acceptable;
        auto response = run(request);
        // ASSERT, since error->code is dereferenced next.
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, c.expectedCode);
        EXPECT_EQ(response.status, c.expectedStatus);
    }
    // A body of an accepted type passes.
    server->setFault("probe", Fault::notJson());
    auto request = getOf("/jq/do", {{"start", "probe"}});
    // This is the same non-JSON answer, but with text/html listed it must pass. The decode error
    // above therefore came from the content-type check.
    request.acceptableContentTypes = {"text/html"};
    EXPECT_FALSE(run(request).error);
}

TEST_F(HttpClientTest, AddressesThatCannotBeReachedFail) {
    // Starting and then stopping a server gives a port that was just in use and now has no
    // listener, so the connection should be refused.
    PlatformServer closed;
    int port = closed.start();
    closed.stop();
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    EXPECT_EQ(run(refused).error->code, net::kErrorCannotConnectToHost);

    for (const char* bad : {"", "not an address", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        HttpRequest r;
        r.url = bad;
        auto response = run(r);
        ASSERT_TRUE(response.error) << bad;
        EXPECT_EQ(response.error->code, net::kErrorBadURL) << bad;
    }
}

// SelfSignedServer serves TLS with a certificate of its own making, so a client that verifies
// peers must fail with the untrusted-certificate code.
TEST_F(HttpClientTest, CertificatesAreVerified) {
    SelfSignedServer tls;
    HttpRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
    auto response = run(r);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, net::kErrorServerCertificateUntrusted);
}

TEST_F(HttpClientTest, TimeOutRunsOnTheLoopClock) {
    auto& loop = MainLoop::shared();
    // From here the client's timers move only when the test advances the loop. The 30 s server
    // delay keeps the real answer from arriving before the chosen moment.
    loop.useManualClock();
    server->setFault("slow", Fault::delay(30));
    auto request = getOf("/jq/do", {{"start", "slow"}});
    request.timeout = 2;
    // `started` is the server having seen the request, so the manual clock moves only after the
    // request is out.
    auto timedOut = runToDeadline(request, [] { return server->requestCount() == 1; });
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code, net::kErrorTimedOut);

    // Cancelled after the time-out fired but before its failure came back: still silent.
    int calls = 0;
    // Second request with the same 2 s time-out; requestCount reaching 2 shows it is parked at the
    // server.
    auto task = HttpClient::shared().send(request, [&](const HttpResponse&) { ++calls; });
    ASSERT_TRUE(loop.runUntil([&] { return server->requestCount() == 2; }, 10));
    // Advancing by the whole 2 passes the deadline without running the loop, so cancel comes
    // before the failure can be delivered.
    loop.advance(2);
    task->cancel();
    // The task must still reach the finished state; calls staying at 0 shows the time-out failure
    // never reached the callback.
    loop.runUntil([&] { return task->isFinished(); }, 10);
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(calls, 0);
}

// Bodies a broken or hostile server sends: exact sizes with and without an announced
// length, an endless stream, a slow trickle, and a small gzip answer that unpacks big.
class BodyServer {
public:
    BodyServer() {
        server_.set_keep_alive_timeout(1);  // stopping waits for idle connections
        // The port the request came from tells connections apart.
        server_.Post("/port", [](const httplib::Request& req, httplib::Response& res) {
            // The client's source port is the answer, so equal answers mean one shared connection.
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // set_content gives the answer a Content-Length, which is the "announced" size the cap
        // cases refer to. The body is n bytes of 'a'.
        route("/sized", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'a'), "application/octet-stream");
        });
        // Chunked transfer with no Content-Length. `left` lives in a shared_ptr because the
        // provider is a copyable callable that httplib invokes repeatedly after the handler has
        // returned.
        route("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            auto left = std::make_shared<std::size_t>(std::stoul(req.get_param_value("n")));
            res.set_chunked_content_provider("application/octet-stream", [left](std::size_t, httplib::DataSink& sink) {
                // Each call writes at most 1000 bytes. For n=1001, the first call writes 1000, the
                // next writes 1 and calls done(). For n=0, nothing is written and done() comes at
                // once.
                const std::string piece(std::min<std::size_t>(*left, 1000), 'b');
                *left -= piece.size();
                if (!piece.empty()) sink.write(piece.data(), piece.size());
                if (*left == 0) sink.done();
                return true;
            });
        });
        // Stops by itself at 512 MiB, so a client without a cap still ends.
        route("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                // Writes are 64 KiB each, so the 512 MiB stop comes after 8192 writes. sent_
                // counts them across the provider's calls.
                static const std::string piece(64u << 10, 'e');
                if (sent_ >= (512u << 20)) {
                    sink.done();
                    return true;
                }
                // A failed write means the client went away. closed_ records this for the test,
                // and returning false tells httplib to abort the response.
                if (!sink.write(piece.data(), piece.size())) return closed_ = true, false;
                sent_ += piece.size();
                return true;
            });
        });
        route("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                // Eight bytes every 20 ms, about 400 bytes a second, with no end. Only a failed
                // write or the destructor's stopping_ ends it, and both set closed_.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stopping_ || !sink.write("tttttttt", 8)) return closed_ = true, false;
                sent_ += 8;
                return true;
            });
        });
        route("/gzip", [this](const httplib::Request& req, httplib::Response& res) {
            // Content-Encoding gzip: n zeros travel compressed, so a short body on the wire
            // unpacks to n bytes in the client.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzipOfZeros(std::stoul(req.get_param_value("n"))), "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread. The constructor spins until
        // is_running so that requests sent right after construction find a listener.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~BodyServer() {
        // stopping_ is set before stop() so a trickle provider, which never ends by itself, gives
        // up on its next turn. join waits for listen_after_bind to return.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::size_t sent() const { return sent_; }
    bool closed() const { return closed_; }
    // Bytes of the last request body that came with a POST.
    std::size_t received() const { return received_; }
    // The counters are not per request and would otherwise add up across requests, so each case
    // resets them before sending.
    void reset() { sent_ = 0, closed_ = false, received_ = 0; }

    // Compresses `size` zeros at level 9 by feeding the same 1 MiB block of zeros again and again,
    // so memory stays small even for the 256 MiB case. For 3 MiB, three blocks of n = 1 MiB go in,
    // and only the third has n == left and so is last. For 70000, one block of 70000 is both first
    // and last.
    static std::string gzipOfZeros(std::size_t size) {
        GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
        const std::string zeros(1u << 20, '\0');
        std::string out;
        char buffer[64u << 10];
        for (std::size_t left = size;;) {
            const std::size_t n = std::min(left, zeros.size());
            // Only the last block is flagged INPUT_AT_END, which makes the compressor flush and
            // write the gzip trailer, ending with FINISHED.
            const bool last = n == left;
            std::size_t offset = 0;
            // A call may consume only part of the input or leave output pending. The loop drains
            // through the 64 KiB buffer until an earlier block's input is used up, or the last
            // block reports FINISHED.
            for (;;) {
                gsize read = 0, written = 0;
                auto r = g_converter_convert(G_CONVERTER(compressor), zeros.data() + offset, n - offset, buffer,
                                             sizeof buffer, last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS,
                                             &read, &written, nullptr);
                offset += read;
                out.append(buffer, written);
                if (r == G_CONVERTER_ERROR || r == G_CONVERTER_FINISHED || (!last && offset == n)) break;
            }
            left -= n;
            if (last) break;
        }
        g_object_unref(compressor);
        return out;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Atomics: server threads write these while the test thread reads them.
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> received_{0};

    // The same answer to a GET and to a POST that sends a body.
    void route(const char* path, httplib::Server::Handler handler) {
        server_.Get(path, handler);
        server_.Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
            // The upload size is recorded before the shared handler runs, so it is known even when
            // the answer itself fails.
            received_ = req.body.size();
            handler(req, res);
        });
    }
};

TEST_F(HttpClientTest, BodiesPastTheirCapAreStoppedAndFail) {
    BodyServer bodies;
    struct Case {
        const char* name;
        std::string path;
        std::size_t cap;  // 0: the default
        std::optional<std::size_t> bodySize;  // none: refused as too large
    };
    // Worked cases: with cap 1000, a 1000-byte body passes and 1001 fails, whether announced or
    // chunked. A cap of twice the default lets def + 5 through, while cap 0 keeps the default and
    // stops it. The gzip cases compare the unpacked size with the default cap.
    const std::size_t def = net::kDefaultMaxBodyBytes;
    const Case cases[] = {
        {"announced, at the cap", "/sized?n=1000", 1000, 1000},
        {"announced, one past", "/sized?n=1001", 1000, std::nullopt},
        {"unannounced, at the cap", "/chunked?n=1000", 1000, 1000},
        {"unannounced, one past", "/chunked?n=1001", 1000, std::nullopt},
        {"empty", "/sized?n=0", 0, 0},
        {"a download that asked for more", "/sized?n=" + std::to_string(def + 5), def * 2, def + 5},
        {"a large download, in huge pages", "/sized?n=" + std::to_string((16u << 20) + 3), 32u << 20, (16u << 20) + 3},
        {"the default stops a large one", "/sized?n=" + std::to_string(def + 5), 0, std::nullopt},
        {"gzip within the cap", "/gzip?n=" + std::to_string(def), 0, def},
        {"gzip bomb", "/gzip?n=" + std::to_string(256u << 20), 0, std::nullopt},
        {"endless", "/endless", 0, std::nullopt},
    };
    // Large request bodies are sent from a thread of their own: the same rules hold there.
    std::vector<std::pair<const Case*, std::size_t>> runs;
    // Every case runs twice, as a plain GET and as a POST with a 600 KiB body. `runs` holds
    // pointers into `cases`, which lives until the end of the test.
    for (std::size_t sending : {std::size_t(0), std::size_t(600u << 10)}) {
        for (const auto& c : cases) runs.emplace_back(&c, sending);
    }
    for (const auto& [caseOf, sending] : runs) {
        const Case& c = *caseOf;
        SCOPED_TRACE(std::string(c.name) + (sending ? ", after a large body" : ""));
        bodies.reset();
        HttpRequest request;
        request.url = bodies.url(c.path);
        if (sending) {
            request.method = "POST";
            request.body = std::string(sending, 'x');
        }
        // A cap of 0 leaves maxBodyBytes untouched, so the client's default applies.
        if (c.cap) request.maxBodyBytes = c.cap;
        auto response = run(request);
        // For the GET runs this is 0, since reset() cleared it and only a POST records a size.
        EXPECT_EQ(bodies.received(), sending);
        if (c.bodySize) {
            EXPECT_FALSE(response.error);
            EXPECT_EQ(response.body.size(), *c.bodySize);
            EXPECT_EQ(response.status, 200);
            // Only /sized bodies are all 'a'; this shows the bytes are the server's, not filler.
            if (c.path.rfind("/sized", 0) == 0) {
                EXPECT_EQ(response.body.find_first_not_of('a'), std::string::npos);
            }
        } else {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->code, net::kErrorDataLengthExceedsMaximum);
            // An over-cap failure must not hand over a partial body.
            EXPECT_TRUE(response.body.empty());
        }
        // The endless transfer itself stopped: the server saw the connection go, long
        // before it would have ended by itself.
        if (c.path == "/endless") {
            // closed() turns true only when a server write fails. 128 MiB is a quarter of the 512
            // MiB the server would send before ending by itself.
            EXPECT_TRUE(MainLoop::shared().runUntil([&] { return bodies.closed(); }, 20));
            EXPECT_LT(bodies.sent(), 128u << 20);
        }
    }

    // The body arrives whole, byte for byte.
    HttpRequest exact;
    exact.url = bodies.url("/gzip?n=70000");
    auto unpacked = run(exact);
    // The result is compared byte for byte with 70000 zeros, so lost or extra bytes from unpacking
    // both show up.
    EXPECT_EQ(unpacked.body, std::string(70000, '\0'));
}

TEST_F(HttpClientTest, TheTimeOutIsADeadlineForTheWholeBody) {
    // Bytes keep coming, so only a deadline that counts from the start stops the transfer.
    BodyServer bodies;
    auto& loop = MainLoop::shared();
    loop.useManualClock();
    for (std::size_t sending : {std::size_t(0), std::size_t(600u << 10)}) {
        SCOPED_TRACE(sending ? "after a large body" : "a GET");
        bodies.reset();
        HttpRequest request;
        request.url = bodies.url("/trickle");
        if (sending) {
            request.method = "POST";
            request.body = std::string(sending, 'x');
        }
        // 40 bytes means five 8-byte writes went out, so data is flowing before the clock moves.
        // Bytes keep arriving in real time while the manual clock stands still, yet at 2 the whole
        // transfer must fail.
        auto out = runToDeadline(request, [&] { return bodies.sent() >= 40; });
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, net::kErrorTimedOut);
        EXPECT_TRUE(out.body.empty());
        // The server sees the client's close only on its next write, up to 20 ms later, hence a
        // wait rather than a direct check.
        EXPECT_TRUE(loop.runUntil([&] { return bodies.closed(); }, 10));
    }
}

// A storage on a slow link: it reads a request's body a few kilobytes at a time through a
// small receive buffer, steadily, or stops reading, or takes the body and never answers.
class SlowReader {
public:
    // Steady reads the whole body with 1 ms pauses and then answers 200. Stalled reads only what
    // came in with the head and never reads again. Silent reads the whole body as fast as it comes
    // and never answers.
    enum class Mode { Steady, Stalled, Silent };

    explicit SlowReader(Mode mode) : mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The 16 KiB receive buffer is set before listen so it applies to the accepted connection.
        // It keeps the window small, so the upload moves only as fast as serve() reads.
        int small = 16 << 10;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // The zeroed address has port 0, so bind lets the kernel pick a free loopback port, and
        // getsockname reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ makes serve() leave whichever loop it is in within about one 20 ms poll and close
    // the client. The join comes before closing the listener that the thread may still be polling.
    ~SlowReader() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/part"; }
    std::size_t received() const { return received_; }

private:
    // Waits for the socket to be readable, a short while at most.
    bool readable(int fd) const {
        pollfd p{fd, POLLIN, 0};
        // The 20 ms limit bounds how long any loop in serve() goes without checking stopping_.
        return ::poll(&p, 1, 20) > 0;
    }

    // Serves a single connection: it accepts, reads until the blank line that ends the head, takes
    // Content-Length from the head, and then reads the body or not according to the mode.
    void serve() {
        int client = -1;
        while (!stopping_ && client < 0) {
            if (readable(listener_)) client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // If stopping came first, no client was accepted and there is nothing to close.
        if (client < 0) return;
        std::string head;
        char buffer[16 << 10];
        std::size_t length = 0;
        while (!stopping_) {
            if (!readable(client)) continue;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, std::size_t(n));
            // Bytes after the first CRLFCRLF are body. A 300-byte head including the blank line
            // has end = 296, so a 16384-byte first read gives received_ = 16384 - 296 - 4 = 16084.
            auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            // The match is case-sensitive on "Content-Length: ", which is 16 characters, so the
            // number starts at at + 16, and stoul stops at the CR after it. Without the header,
            // length stays 0 and no body is read.
            auto at = head.find("Content-Length: ");
            if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
            received_ = head.size() - end - 4;
            break;
        }
        // Stalled skips this loop, so the client's send buffer and the small receive buffer fill
        // up and the link stops. Steady sleeps 1 ms before each read to stay slow.
        while (!stopping_ && received_ < length && mode_ != Mode::Stalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(mode_ == Mode::Steady ? 1 : 0));
            if (!readable(client)) continue;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_ += std::size_t(n);
        }
        while (!stopping_ && mode_ != Mode::Steady) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Only Steady gets past the wait above with an answer: an empty 200 with Connection:
        // close.
        if (mode_ == Mode::Steady) {
            // sizeof kAnswer - 1 leaves out the array's terminating NUL. MSG_NOSIGNAL keeps a
            // closed peer from raising SIGPIPE in the test process.
            static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        }
        ::close(client);
    }

    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> received_{0};
};

// An upload slice on a slow link: the idle limit fails it only when nothing moves, where a
// total deadline would fail any body that takes longer than the deadline to send.
TEST_F(HttpClientTest, TheIdleLimitFailsOnlyATransferThatStopsMoving) {
    // Each case sets one of the two limits and leaves the other at 0.
    struct Case {
        const char* name;
        SlowReader::Mode mode;
        std::size_t bodySize;
        double idleTimeout, timeout;
        bool timesOut;
    };
    // Sent from the transfer thread, for a few seconds. The idle limit of the steady case
    // leaves room for the tail the kernel's send buffer still holds once the last write is in.
    constexpr std::size_t kLarge = 24u << 20;
    constexpr std::size_t kSmall = 100u << 10;  // sent from the main loop
    // At up to 16 KiB per roughly 1 ms read, 24 MiB takes well over a second. The 1 s total
    // deadline therefore fails the second case, while the 2 s idle limit lets the first finish.
    const Case cases[] = {
        {"slow but steady, with an idle limit", SlowReader::Mode::Steady, kLarge, 2, 0, false},
        {"slow but steady, with a total deadline", SlowReader::Mode::Steady, kLarge, 0, 1, true},
        {"the link stops moving", SlowReader::Mode::Stalled, kLarge, 0.3, 0, true},
        {"no answer after the body", SlowReader::Mode::Silent, kLarge, 0.3, 0, true},
        {"no answer after a small body", SlowReader::Mode::Silent, kSmall, 0.3, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader per case, since each serves only one connection.
        SlowReader storage(c.mode);
        HttpRequest put;
        put.method = "PUT";
        put.url = storage.url();
        put.body = std::string(c.bodySize, 's');
        put.contentType = "video/mp4";
        put.idleTimeout = c.idleTimeout;
        put.timeout = c.timeout;
        auto response = run(put);
        if (c.timesOut) {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->code, net::kErrorTimedOut);
        } else {
            // gtest streams the message only when the expectation fails, which is exactly when
            // error is set.
            EXPECT_FALSE(response.error) << response.error->message;
            EXPECT_EQ(response.status, 200);
            // Success must also mean the reader took every byte, not just that an answer came.
            EXPECT_EQ(storage.received(), c.bodySize);
        }
    }
}

TEST_F(HttpClientTest, PostsReuseConnectionsOnlyWhenAsked) {
    BodyServer bodies;
    // Three POSTs to /port, with a small form body from params or a raw body of bodySize bytes.
    // The count of distinct source ports is the count of connections used.
    auto connections = [&](bool reuse, std::size_t bodySize) {
        std::set<std::string> ports;
        for (int i = 0; i < 3; ++i) {
            HttpRequest request;
            request.method = "POST";
            request.url = bodies.url("/port");
            request.reuseConnection = reuse;
            if (bodySize) request.body = std::string(bodySize, 'p');
            else request.params = {{"i", i}};
            auto response = run(request);
            EXPECT_FALSE(response.error);
            ports.insert(response.body);
        }
        return ports.size();
    };
    // Without reuseConnection each POST needs its own connection, giving 3 ports; with it, all
    // three share 1, for both small and 600 KiB bodies.
    EXPECT_EQ(connections(false, 0), 3u);
    EXPECT_EQ(connections(true, 0), 1u);
    EXPECT_EQ(connections(false, 600u << 10), 3u);
    EXPECT_EQ(connections(true, 600u << 10), 1u);
}

TEST_F(HttpClientTest, LargeBodiesArriveWholeWithCookiesAndAnswerOnTheMainThread) {
    auto& storage = net::CookieStorage::shared();
    storage.setCookie({"jar", "1", "127.0.0.1", "/"});
    std::string body(700u << 10, '\0');
    // Each byte is derived from its index, so the values vary, including NULs and high bytes,
    // across the whole 700 KiB; truncation or reordering would change the body.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
    HttpRequest put = getOf("/raw/big");
    put.method = "PUT";
    put.body = body;
    put.contentType = "video/mp4";
    put.headers = {{"Authorization", "OSS id:sig"}};
    std::optional<bool> onMain;
    HttpClient::shared().send(put, [&](const HttpResponse& r) {
        EXPECT_FALSE(r.error);
        onMain = foundation::isMainThread();
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return onMain.has_value(); }, 10));
    EXPECT_TRUE(*onMain);
    // The server saw the exact body, the content type, the extra header and the stored cookie.
    auto seen = server->requests().at(0);
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("Content-Type"), "video/mp4");
    EXPECT_EQ(seen.header("Authorization"), "OSS id:sig");
    EXPECT_NE(seen.header("Cookie").value_or("").find("jar=1"), std::string::npos);
    // Empties the shared storage so later tests start without this cookie.
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);

    // Cancelled while its answer is awaited: it never answers.
    server->setFault("slow", Fault::delay(30));
    // The fault key goes in the URL's query, and the same 700 KiB PUT is sent again.
    put.url = server->baseUrl() + "/jq/do?start=slow";
    int calls = 0;
    auto task = HttpClient::shared().send(put, [&](const HttpResponse&) { ++calls; });
    // Two requests: the earlier PUT plus this one, which now waits at the server.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return server->requestCount() == 2; }, 10));
    task->cancel();
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return task->isFinished(); }, 10));
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, CancelledTaskNeverAnswers) {
    server->setFault("slow", Fault::delay(30));
    int calls = 0;
    // The 30 s delay keeps the request open at the server while cancel runs.
    auto task = HttpClient::shared().get(server->baseUrl() + "/jq/do", {{"start", "slow"}},
                                         [&](const HttpResponse&) { ++calls; });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return server->requestCount() == 1; }, 10));
    task->cancel();
    // Something that does answer, sent after it, comes back; the cancelled one never does.
    std::optional<HttpResponse> later;
    // This request is sent after the cancel and uses a start value other than "slow"; its arrival
    // shows the loop has handled work queued after the cancel.
    HttpClient::shared().get(server->baseUrl() + "/jq/do", {{"start", "cndSite"}},
                             [&](const HttpResponse& r) { later = r; });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return later.has_value(); }, 10));
    // The result is ignored; the checks that matter are calls and isCancelled.
    MainLoop::shared().runUntil([&] { return task->isFinished(); }, 5);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(task->isCancelled());
}

TEST_F(HttpClientTest, CallsFromOtherThreadsAnswerOnTheMainThread) {
    std::optional<bool> onMain;
    // get is called on a thread that ends straight away. The callback must still arrive on the
    // main thread, which runUntil pumps.
    std::thread worker([&] {
        HttpClient::shared().get(server->baseUrl() + "/jq/do", {{"start", "cndSite"}},
                                 [&](const HttpResponse&) { onMain = foundation::isMainThread(); });
    });
    worker.join();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return onMain.has_value(); }, 10));
    EXPECT_TRUE(*onMain);

    // A transfer cancelled from another thread stops and never answers.
    server->setFault("slow", Fault::delay(30));
    int calls = 0;
    auto task = HttpClient::shared().get(server->baseUrl() + "/jq/do", {{"start", "slow"}},
                                         [&](const HttpResponse&) { ++calls; });
    // The count includes the earlier request, so 2 means the slow one has arrived.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return server->requestCount() == 2; }, 10));
    std::thread canceller([&] { task->cancel(); });
    canceller.join();
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return task->isFinished(); }, 10));
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, SetCookieFillsTheSharedStorageAndGoesBackOnTheNextRequest) {
    auto& storage = net::CookieStorage::shared();
    // Starts from empty storage so the counts below cover only the login's cookies.
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);

    auto login = run(getOf("/jq/bjsz/do", {{"start", "login4H5"}, {"user_code", "bjsz2023001"},
                                           {"user_pwd", "Kelvo#2023"}}));
    ASSERT_FALSE(login.error);
    // Two Set-Cookie headers in the answer, and below, two stored cookies with their attributes
    // parsed.
    EXPECT_EQ(login.headerValues("Set-Cookie").size(), 2u);

    auto cookies = storage.cookiesForURL(server->baseUrl() + "/jq/bjsz/do");
    ASSERT_EQ(cookies.size(), 2u);
    std::map<std::string, net::Cookie> byName;
    for (const auto& c : cookies) byName[c.name] = c;
    ASSERT_TRUE(byName.count("lm") && byName.count("tlm"));
    EXPECT_TRUE(byName["lm"].httpOnly);
    EXPECT_EQ(byName["lm"].domain, "127.0.0.1");

    // Cleared so that at(0) is the request that follows.
    server->clearRequests();
    run(getOf("/vw/do", {{"start", "tree"}}));
    auto sent = server->requests().at(0).header("Cookie").value_or("");
    EXPECT_NE(sent.find("lm=" + byName["lm"].value), std::string::npos) << sent;
    EXPECT_NE(sent.find("tlm=" + byName["tlm"].value), std::string::npos) << sent;

    // A cookie of another host does not go to this one.
    storage.setCookie({"other", "1", "school.example", "/"});
    // Still 2: the other host's cookie is not among those for this URL.
    EXPECT_EQ(storage.cookiesForURL(server->baseUrl() + "/").size(), 2u);
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);
    server->clearRequests();
    run(getOf("/vw/do", {{"start", "tree"}}));
    // With storage empty, no Cookie header is sent at all: an empty optional, not an empty string.
    EXPECT_FALSE(server->requests().at(0).header("Cookie"));
}

TEST(CookieStorageTest, PropertyDictionariesRoundTrip) {
    auto& storage = net::CookieStorage::shared();
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);

    // An expiry and both flags set, so the round trip must carry every field.
    net::Cookie lm{"lm", "v1", "127.0.0.1", "/", 4102444800.0, true, true};
    auto props = lm.properties();
    EXPECT_EQ(props["Name"], "lm");
    EXPECT_EQ(props["Expires"], 4102444800.0);
    // fromProperties gives an optional; a dictionary that makes no cookie gives none.
    auto back = net::Cookie::fromProperties(props);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, lm);

    storage.setCookie(*back);
    auto stored = storage.cookies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], lm);
    EXPECT_TRUE(storage.cookiesForURL("http://127.0.0.1/").empty()) << "secure cookie over http";
    EXPECT_EQ(storage.cookiesForURL("https://127.0.0.1/a").size(), 1u);

    // Setting the same name, domain and path replaces; deleting removes.
    lm.value = "v2";
    storage.setCookie(lm);
    ASSERT_EQ(storage.cookies().size(), 1u);
    EXPECT_EQ(storage.cookies()[0].value, "v2");
    storage.deleteCookie(lm);
    EXPECT_TRUE(storage.cookies().empty());

    // Dictionaries that make no cookie.
    for (const auto& bad : {nlohmann::json(nullptr), nlohmann::json::array(), nlohmann::json{{"Value", "x"}},
                            nlohmann::json{{"Name", "a"}, {"Value", "x"}},
                            nlohmann::json{{"Name", "a"}, {"Value", 3}, {"Domain", "d"}}}) {
        // Rejected: null, an array, a dictionary without Name, one without Domain, and one whose
        // Value is a number.
        EXPECT_FALSE(net::Cookie::fromProperties(bad)) << bad;
    }
    // Expiry dates beyond what a date can hold are kept in range.
    storage.setCookie({"far", "1", "127.0.0.1", "/", 1e300, false, false});
    storage.setCookie({"nan", "1", "127.0.0.1", "/", std::nan(""), false, false});
    EXPECT_EQ(storage.cookiesForURL("http://127.0.0.1/").size(), 2u);
    storage.setCookie({"far", "1", "127.0.0.1", "/", -1e300, false, false});
    EXPECT_EQ(storage.cookiesForURL("http://127.0.0.1/").size(), 1u) << "an expiry long past removes it";
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);

    // A session cookie has no "Expires".
    net::Cookie session{"tlm", "s", ".kelvo.cn", "/", std::nullopt, false, false};
    // With no expiry and the default same-site policy, neither key is written, and reading the
    // dictionary back gives the same cookie.
    EXPECT_FALSE(session.properties().contains("Expires"));
    EXPECT_FALSE(session.properties().contains("SameSite"));
    EXPECT_EQ(*net::Cookie::fromProperties(session.properties()), session);

    // The same-site policy is kept, and read whatever its case.
    for (auto policy : {net::SameSite::Lax, net::SameSite::Strict}) {
        // The policy is the eighth field; both values must survive properties() and
        // fromProperties.
        net::Cookie c{"lm", "v", "127.0.0.1", "/", std::nullopt, false, true, policy};
        EXPECT_EQ(*net::Cookie::fromProperties(c.properties()), c);
    }
    auto upper = session.properties();
    // Adds the key by hand to the session's dictionary, which has none, in this spelling.
    upper["SameSite"] = "Strict";
    EXPECT_EQ(net::Cookie::fromProperties(upper)->sameSite, net::SameSite::Strict);
}

TEST(UrlTest, QueryEncodingAndJoining) {
    // Letters pass unchanged. Space, /, ?, #, % and the two UTF-8 bytes of é are encoded.
    EXPECT_EQ(net::percentEncode("a b/c?d#e%é"), "a%20b%2Fc%3Fd%23e%25%C3%A9");
    // Keys come out sorted (b goes in before a, a comes out first). null becomes a bare key,
    // arrays become repeated key[], objects become key[k], and false becomes 0, with the brackets
    // percent-encoded.
    EXPECT_EQ(net::encodeQuery({{"b", 2}, {"a", "x y"}, {"n", nullptr}, {"l", {1, 2}}, {"o", {{"k", false}}}}),
              "a=x%20y&b=2&l%5B%5D=1&l%5B%5D=2&n&o%5Bk%5D=0");
    // A trailing ? is reused, an existing query gets &, and an empty query leaves the URL
    // unchanged.
    EXPECT_EQ(net::appendQuery("http://h/do?", "a=1"), "http://h/do?a=1");
    EXPECT_EQ(net::appendQuery("http://h/do", "a=1"), "http://h/do?a=1");
    EXPECT_EQ(net::appendQuery("http://h/do?x=1", "a=1"), "http://h/do?x=1&a=1");
    EXPECT_EQ(net::appendQuery("http://h/do", ""), "http://h/do");
    EXPECT_TRUE(net::isHttpUrl("https://jq.kelvo.cn/"));
    EXPECT_TRUE(net::isHttpUrl("http://127.0.0.1:8080/local/szzx"));
    // Rejected: empty text, a host without a scheme, a bare path, other schemes, a scheme with no
    // host, and the text (null).
    for (const char* bad : {"", "jq.kelvo.cn", "/local", "javascript:alert(1)", "ftp://h/", "http://", "(null)"}) {
        EXPECT_FALSE(net::isHttpUrl(bad)) << bad;
    }
}

TEST(ReachabilityTest, OverrideAndUnknownCountsAsReachable) {
    auto& r = net::Reachability::shared();
    // Stopping first gives a known state: not monitoring and Unknown, which counts as reachable.
    r.stopMonitoring();
    EXPECT_EQ(r.status(), net::Reachability::Status::Unknown);
    EXPECT_TRUE(r.isReachable());

    std::vector<net::Reachability::Status> seen;
    r.setStatusChangeBlock([&](net::Reachability::Status s) { seen.push_back(s); });
    // An override set before monitoring does not call the block.
    r.setOverride(net::Reachability::Status::NotReachable);
    EXPECT_TRUE(seen.empty()) << "not monitoring yet";
    // Once monitoring starts, the override is in force and reported. Setting Reachable twice
    // notifies once, so only changes reach the block.
    r.startMonitoring();
    EXPECT_FALSE(r.isReachable());
    r.setOverride(net::Reachability::Status::Reachable);
    r.setOverride(net::Reachability::Status::Reachable);
    EXPECT_TRUE(r.isReachable());
    EXPECT_EQ(seen, (std::vector{net::Reachability::Status::NotReachable, net::Reachability::Status::Reachable}));
    r.setOverride(std::nullopt);
    EXPECT_NE(r.status(), net::Reachability::Status::Unknown);  // the monitor's own answer
    r.stopMonitoring();
    // Clears the block, whose lambda refers to the local `seen`.
    r.setStatusChangeBlock(nullptr);
}

}  // namespace
