/*
 * Fixture for request-layer tests. It starts the loopback server from PlatformServerSuite, points
 * the four host settings at it, and routes the network layer's session hooks to a test-owned
 * `Session`, so a test switches between a hosted and a local school just by editing fields. `call`
 * and `connect` send one request, drive the main loop until the callback fires, and hand back a
 * copy of what was recorded. `lastRequest` and `queryOf` read what the server received. TearDown
 * restores the default session hooks and the real clock, because tests may install a manual one.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "network/BaseRequestManager.h"
#include "network/RequestInterface.h"
#include "network/SessionAccess.h"
#include "platform/foundation/RunLoop.h"
#include "platform/settings/Settings.h"
#include "tests/tools/platform-server/ServerSuite.h"

// A platform server on loopback that the request layer's hosts point at, and a session
// whose school can be switched between hosted and local.
class RequestLayerTest : public PlatformServerSuite {
protected:
    // `calls` counts callback invocations so a test can tell a missing answer from a repeated one;
    // the other fields hold only the latest answer.
    struct Answer {
        int calls = 0;
        bool onMainThread = false;
        std::int32_t status = 0;
        nlohmann::json data;
        std::shared_ptr<ResponseErrorInfo> error;
    };
    // Read live through the lambdas set in SetUp, so edits take effect on the next request without
    // reinstalling the hooks.
    struct Session {
        bool isLocal = false;
        std::optional<std::string> localUrl;
        std::optional<std::string> localUrlVw;
    };

    void SetUp() override {
        PlatformServerSuite::SetUp();
        pointHostsAt(*server);
        session = Session{};
        auto& access = network::sessionAccess();
        // The lambdas capture `this`; TearDown's `resetSessionAccess` removes them before the
        // fixture is destroyed.
        access.isLocal = [this] { return session.isLocal; };
        access.localUrl = [this] { return session.localUrl; };
        access.localUrlVw = [this] { return session.localUrlVw; };
        // Fixed device ids make the `client_code` query values predictable in the tests.
        access.deviceIdSt = [] { return std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF"); };
        access.deviceIdVw = [] { return std::string("0E984725-C51C-4BF4-9960-E1C80E27ABA0"); };
        manager().setTimeoutInterval(30);
        // "bjsz" is the hosted school that expected paths such as /jq/bjsz/do are written for.
        RequestInterface::setOrganization("bjsz");
    }
    void TearDown() override {
        network::resetSessionAccess();
        // Undoes `useManualClock` in tests that switch the main loop to a manual clock.
        foundation::MainLoop::shared().useRealClock();
    }

    static void pointHostsAt(const platformserver::PlatformServer& s) { pointHostsAt(s.baseUrl()); }
    // A failed ASSERT here returns only from this helper; the calling test continues with the
    // settings written so far.
    static void pointHostsAt(const std::string& base) {
        auto& settings = settings::Settings::shared();
        // Each host gets its own path prefix, so the server-side path shows which host a request
        // went to, e.g. /jq/ for the "jq" host.
        ASSERT_TRUE(settings.set("jqHost", base + "/jq/"));
        ASSERT_TRUE(settings.set("vwHost", base + "/vw/"));
        ASSERT_TRUE(settings.set("baseHost", base + "/base/"));
        ASSERT_TRUE(settings.set("publicHost", base + "/public/"));
    }

    // Switches to the local school "szzx" with deployment URLs on the same loopback server.
    void useLocalSchool() {
        RequestInterface::setOrganization("szzx");
        session.isLocal = true;
        session.localUrl = server->localUrl("szzx");
        // Holds "jq" so the parent-login rewrite shows.
        session.localUrlVw = server->baseUrl() + "/local-jq/szzx";
    }

    static BaseRequestManager& manager() { return *BaseRequestManager::sharedInstance(); }

    // Holds the Answer through a shared_ptr so it outlives the caller if the callback runs late;
    // every call overwrites the fields and increments `calls`.
    static RequestResponseBlock recorder(std::shared_ptr<Answer> answer) {
        return [answer](std::int32_t status, const nlohmann::json& data, const std::shared_ptr<ResponseErrorInfo>& error) {
            ++answer->calls;
            answer->onMainThread = foundation::isMainThread();
            answer->status = status;
            answer->data = data;
            answer->error = error;
        };
    }

    // Runs one call to its answer.
    static Answer call(const std::function<void(RequestResponseBlock)>& send) {
        auto answer = std::make_shared<Answer>();
        send(recorder(answer));
        // Waits at most 20 seconds. On timeout the EXPECT fails and the returned copy has `calls`
        // of 0.
        EXPECT_TRUE(foundation::MainLoop::shared().runUntil([&] { return answer->calls > 0; }, 20));
        // Also runs main-loop work queued alongside the answer, before the copy is taken.
        foundation::MainLoop::shared().runPending();
        return *answer;
    }

    static Answer connect(const std::string& action, const std::string& start,
                          const nlohmann::json& params = nlohmann::json::object()) {
        return call([&](RequestResponseBlock r) {
            // Always sends a GET; other request types are exercised directly in the manager tests.
            manager().connectWithAction(action, start, RequestItem::kTypeGet, params, std::move(r));
        });
    }

    static platformserver::ReceivedRequest lastRequest() {
        auto all = server->requests();
        EXPECT_FALSE(all.empty());
        // When nothing was received, it still returns a default request, so callers never index an
        // empty list.
        return all.empty() ? platformserver::ReceivedRequest{} : all.back();
    }

    static std::map<std::string, std::string> queryOf(const platformserver::ReceivedRequest& r) {
        // With duplicate query keys the map keeps the first occurrence, because range insertion
        // skips keys already present.
        return {r.query.begin(), r.query.end()};
    }

    Session session;
};
