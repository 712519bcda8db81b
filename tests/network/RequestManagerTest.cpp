/*
 * Tests BaseRequestManager directly. It covers routing from action and school to a server path for
 * hosted and local schools, percent-encoding of the school code, and refusal of addresses that
 * cannot be built. It also covers how envelopes and transport failures map to status, data and
 * error, plus timeout, cancellation, callbacks that start new requests, cookies with log masking,
 * and the organization observable. Most tests end by checking that `connectItems`, the manager's
 * table of live items, is empty. This shows that each answer or cancel removes its own item.
 */
#include <gtest/gtest.h>

#include <thread>

#include "network/AssistTools.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStorage.h"
#include "platform/security/SecureStore.h"
#include "tests/network/NetworkTestSupport.h"

using platformserver::Fault;


namespace {

using RequestManagerTest = RequestLayerTest;

// An action and start pair with the expected server path for a hosted school and for a local one.
struct Route {
    const char* action;
    const char* start;
    const char* hosted;  // path on the server for the hosted school "bjsz"
    const char* local;   // for the local school "szzx"
};

TEST_F(RequestManagerTest, EveryRouteForAHostedAndALocalSchool) {
    // Worked routes: jq/h5/login goes to /jq/bjsz/do hosted and /local/szzx/do local. vw/h5/third
    // local uses the "vw" local URL, giving /local-jq/szzx/do. An "agreement" start goes to /jq/do
    // either way. An unknown action goes to the vw host root, or to the local URL itself.
    const Route routes[] = {
        {"jq/platform/site", "cndSite", "/jq/do", "/jq/do"},
        {"gpl/platform/portal", "getSetting4App", "/jq/do", "/jq/do"},
        {"gpl/portal", "login4H5", "/jq/bjsz/do", "/local/szzx/do"},
        {"jq/h5/login", "login", "/jq/bjsz/do", "/local/szzx/do"},
        {"vw/platform/regions", "tree", "/vw/do", "/vw/do"},
        {"api/public_all", "anything", "/public/do", "/public/do"},
        {"base/platform/portal", "appUpdateInfo", "/base/do", "/base/do"},
        {"vw/h5/third", "bindIm", "/vw/bjsz/do", "/local-jq/szzx/do"},
        {"gpl/common/hv/bind", "bindGeTui", "/jq/bjsz/do", "/local-jq/szzx/do"},
        {"vw/h5/login", "login_tea", "/vw/bjsz/do", "/local-vw/szzx/do"},
        {"some/other/path", "x", "/vw/", "/local/szzx"},
        {"gpl/portal", "agreement", "/jq/do", "/jq/do"},
        {"vw/h5/third", "agreement", "/jq/do", "/jq/do"},
    };
    // The "action" parameter must not win: the expected query holds the route's action. The number
    // 3 must arrive as "3" and true as "1".
    const nlohmann::json params = {{"user_name", "李明 同学"}, {"type", 3}, {"on", true}, {"action", "overwritten"}};
    for (bool local : {false, true}) {
        // Once switched, the school stays local for the rest of the test, so the local pass
        // follows the whole hosted pass.
        if (local) useLocalSchool();
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(route.action) + " " + route.start + (local ? " local" : " hosted"));
            server->clearRequests();
            auto answer = connect(route.action, route.start, params);
            EXPECT_EQ(answer.calls, 1);
            // Callbacks run on the main thread in both passes.
            EXPECT_TRUE(answer.onMainThread);
            ASSERT_EQ(server->requestCount(), 1u);
            auto seen = lastRequest();
            EXPECT_EQ(seen.method, "GET");
            EXPECT_EQ(seen.path, local ? route.local : route.hosted);
            EXPECT_EQ(queryOf(seen), (std::map<std::string, std::string>{{"action", route.action},
                                                                          {"start", route.start},
                                                                          {"user_name", "李明 同学"},
                                                                          {"type", "3"},
                                                                          {"on", "1"}}));
            EXPECT_EQ(seen.header("User-Agent"), "kelvo-ios;client-st;");
            // The item has left the table by the time `connect` returns.
            EXPECT_TRUE(manager().connectItems().empty());
        }
    }
}

// Non-ASCII characters and the space are percent-encoded as UTF-8 in the raw path (the space as
// %20) and decode back to the original text.
TEST_F(RequestManagerTest, SchoolCodeIsOneEncodedPathSegment) {
    RequestInterface::setOrganization("北京 四中");
    connect("gpl/portal", "login4H5");
    auto seen = lastRequest();
    EXPECT_EQ(seen.rawPath, "/jq/%E5%8C%97%E4%BA%AC%20%E5%9B%9B%E4%B8%AD/do");
    EXPECT_EQ(seen.path, "/jq/北京 四中/do");
}

TEST_F(RequestManagerTest, CallsWhoseAddressCannotBeBuiltAnswerRequestErrorAndSendNothing) {
    // Empty codes, separators, query and fragment marks, dot segments and an encoded dot-dot are
    // all refused. Each one answers exactly once with status 1 and the fixed description.
    for (const char* org : {"", "a/b", "a?b=1", "a#b", "..", ".", "x..y", "%2e%2e/"}) {
        SCOPED_TRACE(org);
        RequestInterface::setOrganization(std::string(org));
        auto answer = connect("gpl/portal", "login4H5");
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.status, 1);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->errorDescription(), "请求错误");
    }
    // An unset organization also fails for a school-scoped action.
    RequestInterface::setOrganization(std::nullopt);
    EXPECT_EQ(connect("vw/h5/third", "bindIm").status, 1);

    // When local, a missing URL, the text "(null)", a non-HTTP scheme, a script scheme or a URL
    // without a scheme is refused for every school-scoped action.
    session.isLocal = true;
    for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>("(null)"),
                                           std::optional<std::string>("ftp://127.0.0.1/x"),
                                           std::optional<std::string>("javascript:alert(1)"),
                                           std::optional<std::string>("127.0.0.1/local")}) {
        SCOPED_TRACE(bad.value_or("nil"));
        session.localUrl = bad;
        session.localUrlVw = bad;
        for (const char* action : {"gpl/portal", "jq/h5/login", "vw/h5/third", "gpl/common/hv/bind", "vw/h5/login"}) {
            auto answer = connect(action, "x");
            EXPECT_EQ(answer.status, 1) << action;
            EXPECT_EQ(ResponseErrorInfo::descriptionOf(answer.error), "请求错误") << action;
        }
        // The default base address falls back to the "vw" host.
        EXPECT_EQ(AssistTools::localBaseUrl(), settings::Settings::shared().vwHost());
    }
    // A single check over the whole test: none of the refused calls reached the server.
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_TRUE(manager().connectItems().empty());
}

// `localBaseUrl` uses the session's local URL only while `isLocal` is true.
TEST_F(RequestManagerTest, LocalBaseUrlFollowsTheSession) {
    EXPECT_EQ(AssistTools::localBaseUrl(), server->hostUrl("vw"));
    session.localUrl = server->localUrl("szzx");
    EXPECT_EQ(AssistTools::localBaseUrl(), server->hostUrl("vw")) << "not local";
    session.isLocal = true;
    EXPECT_EQ(AssistTools::localBaseUrl(), server->localUrl("szzx"));
}

// `error` holds the expected code and description; when empty, the answer must carry no error
// object at all.
struct EnvelopeCase {
    const char* name;
    Fault fault;
    std::int32_t status;
    nlohmann::json data;
    std::optional<std::pair<std::int32_t, std::string>> error;
};

TEST_F(RequestManagerTest, EnvelopeMapping) {
    // Sends the raw body under a chosen HTTP status instead of the default.
    auto withStatus = [](int status, const std::string& body) {
        auto f = Fault::raw(body);
        f.status = status;
        return f;
    };
    // 100000 levels of nesting, far past any accepted depth.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // With the envelope's own object: 512 levels in all, then 513.
    const std::string deepest = std::string(511, '[') + std::string(511, ']');
    // The envelope object adds one level: 511 brackets make 512 levels and are accepted, while 512
    // make 513 and are refused.
    const std::string tooDeep = std::string(512, '[') + std::string(512, ']');
    // Brackets in a text, past an escaped quote: none of them nests.
    const std::string brackets = std::string(1000, '[') + "\\\"" + std::string(600, '{');
    // Code 200, including the text "200", and code 8888 pass data through. Other codes give status
    // 1 with that code and its msg, or "(null)" or "42". A missing or non-number code becomes 0.
    // Non-object JSON gives status 1 without an error. Unparseable bodies, statuses other than 200
    // and transport failures give the fixed description.
    const EnvelopeCase cases[] = {
        {"code 200", Fault::raw(R"({"code":200,"data":{"a":1},"msg":"ok"})"), 200, {{"a", 1}}, std::nullopt},
        {"code as text", Fault::raw(R"({"code":"200","data":[1,"二"]})"), 200, {1, "二"}, std::nullopt},
        {"code 200 without data", Fault::raw(R"({"code":200})"), 200, nullptr, std::nullopt},
        {"code 8888", Fault::raw(R"({"code":8888,"data":{"nick":"微信用户"}})"), 8888, {{"nick", "微信用户"}}, std::nullopt},
        {"code 500 with msg", Fault::envelope(500, nlohmann::json("服务器繁忙")), 1, nullptr, {{500, "服务器繁忙"}}},
        {"code 300 without msg", Fault::envelope(300, std::nullopt), 1, nullptr, {{300, "(null)"}}},
        {"numeric msg", Fault::envelope(301, nlohmann::json(42)), 1, nullptr, {{301, "42"}}},
        {"missing code", Fault::raw(R"({"msg":"无权限"})"), 1, nullptr, {{0, "无权限"}}},
        {"null code", Fault::raw(R"({"code":null,"msg":"m"})"), 1, nullptr, {{0, "m"}}},
        {"object code", Fault::raw(R"({"code":{"v":200},"msg":"m"})"), 1, nullptr, {{0, "m"}}},
        {"array code", Fault::raw(R"({"code":[200],"msg":"m"})"), 1, nullptr, {{0, "m"}}},
        {"JSON array", Fault::jsonArray(), 1, nullptr, std::nullopt},
        {"JSON text", Fault::raw(R"("done")"), 1, nullptr, std::nullopt},
        {"JSON null", Fault::raw("null"), 1, nullptr, std::nullopt},
        {"not JSON", Fault::raw("<html>维护</html>", "text/plain"), 1, nullptr, {{0, "请求错误"}}},
        {"empty body", Fault::raw("", "text/plain"), 1, nullptr, {{0, "请求错误"}}},
        {"invalid UTF-8", Fault::raw("{\"code\":200,\"data\":\"\xff\xfe\"}"), 1, nullptr, {{0, "请求错误"}}},
        {"nesting too deep in data", Fault::raw(R"({"code":200,"data":)" + deep + "}"), 1, nullptr, {{0, "请求错误"}}},
        {"nesting too deep in msg", Fault::raw(R"({"code":500,"msg":)" + deep + "}"), 1, nullptr, {{0, "请求错误"}}},
        {"512 levels", Fault::raw(R"({"code":200,"data":)" + deepest + "}"), 200, nlohmann::json::parse(deepest),
         std::nullopt},
        {"513 levels", Fault::raw(R"({"code":200,"data":)" + tooDeep + "}"), 1, nullptr, {{0, "请求错误"}}},
        {"brackets inside a text", Fault::raw(R"({"code":200,"data":")" + brackets + R"("})"), 200,
         nlohmann::json(std::string(1000, '[') + "\"" + std::string(600, '{')), std::nullopt},
        {"accepted status 201", withStatus(201, R"({"code":200,"data":1})"), 1, nullptr, {{0, "请求错误"}}},
        {"HTTP 500", Fault::httpStatus(500), 1, nullptr, {{0, "请求错误"}}},
        {"HTTP 404 with a success envelope", withStatus(404, R"({"code":200,"data":1})"), 1, nullptr, {{0, "请求错误"}}},
        {"refused content type", Fault::raw("PNG", "image/png"), 1, nullptr,
         {{net::kErrorCannotDecodeContentData, "请求错误"}}},
        {"dropped connection", Fault::dropConnection(), 1, nullptr, {{net::kErrorNetworkConnectionLost, "请求错误"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is keyed by the start name, which is why the request below uses start "probe".
        server->setFault("probe", c.fault);
        auto answer = connect("jq/platform/site", "probe");
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.data, c.data);
        if (c.error) {
            ASSERT_TRUE(answer.error);
            EXPECT_EQ(answer.error->code(), c.error->first);
            EXPECT_EQ(answer.error->errorCode(), c.error->first);
            EXPECT_EQ(answer.error->errorDescription(), c.error->second);
        } else {
            EXPECT_FALSE(answer.error);
            // With no error object, `codeOf` gives 0 and `descriptionOf` gives an empty optional.
            EXPECT_EQ(ResponseErrorInfo::codeOf(answer.error), 0);
            EXPECT_FALSE(ResponseErrorInfo::descriptionOf(answer.error));
        }
    }
    EXPECT_TRUE(manager().connectItems().empty());
}

TEST_F(RequestManagerTest, TransportFailureCarriesTheClientsCode) {
    platformserver::PlatformServer closed;
    // Starting and then stopping a server yields a port with no listener, so the request fails at
    // connect time.
    const int port = closed.start();
    closed.stop();
    pointHostsAt("http://127.0.0.1:" + std::to_string(port));
    auto answer = connect("jq/platform/site", "cndSite");
    EXPECT_EQ(answer.status, 1);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code(), net::kErrorCannotConnectToHost);
    EXPECT_EQ(answer.error->errorDescription(), "请求错误");
}

TEST_F(RequestManagerTest, TimeOut) {
    auto& loop = foundation::MainLoop::shared();
    // With the manual clock the timeout fires only when the test advances time, not after real
    // waiting.
    loop.useManualClock();
    manager().setTimeoutInterval(0.5);
    server->setFault("cndSite", Fault::delay(30));
    auto answer = std::make_shared<Answer>();
    RequestInterface::requestSchoolInfo(recorder(answer));
    // Advancing only after the server has received the request makes the timeout hit a request
    // already in flight.
    ASSERT_TRUE(loop.runUntil([] { return server->requestCount() == 1; }, 10));
    // Advancing by exactly the 0.5-second interval is enough to trigger the timeout; the server's
    // 30-second delay never elapses.
    loop.advance(0.5);
    ASSERT_TRUE(loop.runUntil([&] { return answer->calls > 0; }, 10));
    EXPECT_EQ(answer->status, 1);
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->code(), net::kErrorTimedOut);
    EXPECT_EQ(answer->error->errorDescription(), "请求错误");
    EXPECT_TRUE(manager().connectItems().empty());
}

TEST_F(RequestManagerTest, CancelAnswersNobodyAndLeavesTheTable) {
    server->setFault("slow", Fault::delay(30));
    auto cancelled = std::make_shared<Answer>();
    // `connectWithAction` returns the id under which the item sits in `connectItems`.
    auto id = manager().connectWithAction("jq/platform/site", "slow", RequestItem::kTypeGet, nullptr,
                                          recorder(cancelled));
    ASSERT_EQ(manager().connectItems().count(id), 1u);
    auto item = manager().connectItems().at(id);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([] { return server->requestCount() == 1; }, 10));
    item->cancel();
    EXPECT_TRUE(manager().connectItems().empty());
    EXPECT_FALSE(item->response());
    // Cancelling also clears the item's response and its weak link back to the manager.
    EXPECT_FALSE(item->baseRequestManager().lock());

    // A later call completes; the cancelled one stays silent.
    EXPECT_EQ(connect("jq/platform/site", "cndSite").status, 200);
    // Gives the cancelled task up to 5 seconds to finish, so a stray callback would have had time
    // to fire before the count is checked.
    foundation::MainLoop::shared().runUntil([&] { return item->requestTask()->isFinished(); }, 5);
    EXPECT_EQ(cancelled->calls, 0);
}

TEST_F(RequestManagerTest, OtherRequestTypesAnswerRequestErrorWithoutSending) {
    // Only GET is sent; POST and unknown values such as 7 or -1 each answer status 1 once and send
    // nothing.
    for (std::int32_t type : {RequestItem::kTypePost, 7, -1}) {
        auto answer = call([&](RequestResponseBlock r) {
            manager().connectWithAction("jq/platform/site", "cndSite", type, nullptr, std::move(r));
        });
        EXPECT_EQ(answer.calls, 1) << type;
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(ResponseErrorInfo::descriptionOf(answer.error), "请求错误");
    }
    EXPECT_EQ(server->requestCount(), 0u);
    EXPECT_TRUE(manager().connectItems().empty());
}

TEST_F(RequestManagerTest, ACallbackMayStartTheNextRequest) {
    auto second = std::make_shared<Answer>();
    std::size_t liveDuringCallback = 0;
    auto first = call([&](RequestResponseBlock r) {
        manager().connectWithAction("jq/platform/site", "cndSite", RequestItem::kTypeGet, nullptr,
                                    [r, second, &liveDuringCallback](std::int32_t s, const nlohmann::json& d,
                                                                     const std::shared_ptr<ResponseErrorInfo>& e) {
                                        // Starts a second request from inside the first callback,
                                        // before that callback forwards its own answer.
                                        RequestInterface::getSchoolDataWithResponse(recorder(second));
                                        liveDuringCallback = manager().connectItems().size();
                                        // Forwarding last means `call` returns only after the
                                        // second request has been started and the table size
                                        // recorded.
                                        r(s, d, e);
                                    });
    });
    EXPECT_EQ(first.status, 200);
    // The answering item leaves the table only after its callback; the new one is in it.
    EXPECT_EQ(liveDuringCallback, 2u);
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return second->calls > 0; }, 10));
    EXPECT_EQ(second->status, 200);
    EXPECT_TRUE(manager().connectItems().empty());
}

TEST_F(RequestManagerTest, SessionCookiesAreSharedAndTheRawHeaderStaysSecret) {
    auto& storage = net::CookieStorage::shared();
    // Empties the cookie store first, so the cookies checked below can only come from this login.
    for (const auto& c : storage.cookies()) storage.deleteCookie(c);
    std::vector<std::string> lines;
    // The sink captures `lines` by reference and is unset before the test returns.
    foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });

    auto login = call([](RequestResponseBlock r) {
        // Only the account and password are non-empty; the login sets the session cookies.
        RequestInterface::accountBindWechatWithUserCode("bjsz2023001", "Kelvo#2023", "", "", "", "", "", "", "",
                                                        std::move(r));
    });
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.data["user"]["user_name"], "李明");

    std::map<std::string, std::string> jar;
    for (const auto& c : storage.cookiesForURL(server->hostUrl("jq"))) jar[c.name] = c.value;
    // The server sets both "lm" and "tlm" on the jq host.
    ASSERT_TRUE(jar.count("lm") && jar.count("tlm"));

    // The cookie text is kept in the secure store under this key and not in user defaults.
    auto saved = security::SecureStore::shared().get("MiPushUsingCookie", "MiPushUsingCookie");
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("lm=" + jar["lm"]), std::string::npos);
    EXPECT_FALSE(foundation::UserDefaults::standard().hasKey("MiPushUsingCookie"));

    RequestInterface::setOrganization("bjsz");
    auto next = connect("gpl/portal", "login4H5", {{"login_token", "tok-u1001-7f3a"}, {"login_type", 3}});
    EXPECT_EQ(next.status, 200);
    auto cookieHeader = lastRequest().header("Cookie").value_or("");
    // The next request sends the stored "lm" cookie back in its Cookie header.
    EXPECT_NE(cookieHeader.find("lm=" + jar["lm"]), std::string::npos) << cookieHeader;
    foundation::setLogSink(nullptr);

    // No secret reaches the log lines.
    bool sawParams = false, sawCookie = false, sawMiPush = false;
    for (const auto& line : lines) {
        // `rfind(prefix, 0) == 0` is a starts-with test.
        sawParams |= line.rfind("params:", 0) == 0;
        sawCookie |= line.rfind("cookieStr:", 0) == 0;
        // The mipush line must exist and carry something other than "(null)", so masking is
        // actually exercised.
        sawMiPush |= line.rfind("mipushCookie:", 0) == 0 && line != "mipushCookie:(null)";
        for (const std::string& secret : {std::string("Kelvo#2023"), jar["lm"], jar["tlm"], std::string("tok-u1001-7f3a")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // Requiring the three prefixed lines proves that the values are logged but with every secret
    // removed.
    EXPECT_TRUE(sawParams && sawCookie && sawMiPush);
}

TEST_F(RequestManagerTest, OrganizationIsObservableAndCopiedAtCreation) {
    std::vector<std::optional<std::string>> seen;
    // Observing first yields the current value, "bjsz" from SetUp, and then every later set,
    // including the empty string.
    auto token = manager().organizationObservable().observe([&](const std::optional<std::string>& v) { seen.push_back(v); });
    RequestInterface::setOrganization("shzx");
    RequestInterface::setOrganization(std::string());
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"bjsz", "shzx", ""}));
    // An empty organization reads back as "", not as an empty optional.
    EXPECT_EQ(RequestInterface::getCurrentOrganization(), "");

    RequestInterface::setOrganization("bjsz");
    server->setFault("slow", Fault::delay(0.2));
    auto answer = std::make_shared<Answer>();
    auto id = manager().connectWithAction("gpl/portal", "slow", RequestItem::kTypeGet, nullptr, recorder(answer));
    // The item keeps the organization copied when it was created, so it still goes to /jq/bjsz/do
    // after the change.
    RequestInterface::setOrganization("shzx");
    EXPECT_EQ(manager().connectItems().at(id)->organization(), "bjsz");
    ASSERT_TRUE(foundation::MainLoop::shared().runUntil([&] { return answer->calls > 0; }, 10));
    EXPECT_EQ(lastRequest().path, "/jq/bjsz/do");
}

}  // namespace
