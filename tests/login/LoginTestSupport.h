#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/BaseRequestManager.h"
#include "network/RequestInterface.h"
#include "network/SessionAccess.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStorage.h"
#include "platform/security/SecureStore.h"
#include "platform/settings/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Text.h"
#include "session/AppShell.h"
#include "session/LoginModel.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/platform-server/ServerSuite.h"
#include "tools/platform-server/SchoolList.h"

// Two schools of the fixture list whose names test the room the login screens leave for
// them: the longest, and the shortest that the login screen's title (bold 19, 200 points at
// the design width, scaled) breaks into two lines at every width the client offers.
inline std::vector<platformserver::School> schoolsThatTestTheRoom() {
    const auto schools = platformserver::schoolList();
    const ui::Font title = ui::Font::boldSystemFont(19);
    auto width = [&](const platformserver::School& s) { return ui::measureText(s.fullName, title).width; };
    const auto longest = *std::max_element(schools.begin(), schools.end(),
                                            [&](const auto& a, const auto& b) { return width(a) < width(b); });
    std::optional<platformserver::School> twoLines;
    for (const auto& s : schools) {
        // Wider than the widest title's line, well within two lines of the narrowest.
        const bool fits = width(s) > 200 * 414.0 / 375 && width(s) < 2 * (200 * 320.0 / 375 - 19);
        if (fits && (!twoLines || width(s) < width(*twoLines))) twoLines = s;
    }
    EXPECT_TRUE(twoLines) << "no name of the list takes two lines";
    return {longest, twoLines.value_or(longest)};
}

// The application delegate's part that the login code reaches: the push-binding retry
// counter. Test-installed, since the real delegate is not part of these tests.
struct TestShell : ui::ApplicationDelegate, session::AppShell {
    int count = 0;
    int regidFailedCount() const override { return count; }
    void setRegidFailedCount(int c) override { count = c; }
    void backGroundloginInWithRefresh(bool, std::function<void()>) override {}
    void bindGeTuiAgain() override {}
};

// A fresh application container, the request layer's hosts on the local platform
// server, the real session store behind the request layer, an empty cookie storage and
// the manual clock (network answers still arrive in real time through waitFor).
class LoginServerTest : public PlatformServerSuite {
protected:
    void SetUp() override {
        PlatformServerSuite::SetUp();
        server->withFixtures([](platformserver::Fixtures& f) { f = platformserver::Fixtures::standard(); });
        foundation::setAppHome(testsupport::makeTempDir("login"));
        foundation::UserDefaults::resetStandard();
        security::SecureStore::resetShared();
        auto& settings = settings::Settings::shared();
        const std::string base = server->baseUrl();
        ASSERT_TRUE(settings.set("jqHost", base + "/jq/"));
        ASSERT_TRUE(settings.set("vwHost", base + "/vw/"));
        ASSERT_TRUE(settings.set("baseHost", base + "/base/"));
        ASSERT_TRUE(settings.set("publicHost", base + "/public/"));
        network::resetSessionAccess();
        forgetSessionInMemory();
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
    }
    void TearDown() override {
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        clearCookies();
        RequestInterface::setOrganization(std::nullopt);
    }

    // What lives only in the process: the shared cookies, the login records and the school.
    static void forgetSessionInMemory() {
        clearCookies();
        auto& store = LoginModel::sharedInstance();
        store.setUserModel(nullptr);
        store.setSiteInfo(nullptr);
        store.setSsoinfo(nullptr);
        store.setUser_type(0);
        RequestInterface::setOrganization(std::nullopt);
    }
    static void clearCookies() {
        for (auto& c : net::CookieStorage::shared().cookies()) net::CookieStorage::shared().deleteCookie(c);
    }
    static bool waitFor(const std::function<bool()>& pred, double seconds = 20) {
        bool ok = foundation::MainLoop::shared().runUntil(pred, seconds);
        foundation::MainLoop::shared().runPending();
        return ok;
    }
    // Waits until every request sent so far has been answered and handled.
    static void settleRequests() {
        EXPECT_TRUE(waitFor([] { return BaseRequestManager::sharedInstance()->connectItems().empty(); }));
    }
    static void advance(double seconds) { foundation::MainLoop::shared().advance(seconds); }

    // The calls the server received with this method name ("start").
    static std::vector<platformserver::ReceivedRequest> received(const std::string& start) {
        std::vector<platformserver::ReceivedRequest> out;
        for (auto& r : server->requests()) {
            if (r.param("start") == start) out.push_back(r);
        }
        return out;
    }
    static std::map<std::string, std::string> queryOf(const platformserver::ReceivedRequest& r) {
        return {r.query.begin(), r.query.end()};
    }
    std::shared_ptr<TestShell> installShell() {
        auto shell = std::make_shared<TestShell>();
        ui::Application::shared().setDelegate(shell);
        return shell;
    }
};
