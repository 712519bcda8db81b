/*
 * Checks the WeChat kit's authorization flow: registering an app id with an https universal link,
 * queuing auth requests by state, and matching answer links back to those requests. handleOpenURL
 * and handleOpenUniversalLink each answer at most one pending request, delivering a SendAuthResp
 * to the delegate and removing the request; links that do not match are refused. WechatSimulator
 * answers the newest pending request later, on the main queue, through a link opener the test
 * installs.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/wechat/WXApi.h"
#include "platform/settings/Settings.h"

using namespace wechat;

namespace {

// Keeps every response the kit delivers, in order, so that a case can count answers.
struct Recorder : WXApiDelegate {
    std::vector<SendAuthResp> answers;
    void onResp(const SendAuthResp& r) override { answers.push_back(r); }
};

class WXApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        WXApi::reset();
        ASSERT_TRUE(WXApi::registerApp("wxab12", "https://share.example.cn/"));
    }
    void TearDown() override {
        WXApi::reset();
        // Drains callbacks and simulated answers queued by this test so they cannot reach the next
        // one.
        foundation::MainLoop::shared().runPending();
    }
    // Builds an auth request with the user-info scope and the given state.
    static SendAuthReq req(const std::string& state) { return {"snsapi_userinfo", state}; }
};

}  // namespace

TEST_F(WXApiTest, RegistrationFromTheSettingsAndRequestsBeforeIt) {
    WXApi::reset();
    // Before registration a request is refused and nothing is queued.
    EXPECT_FALSE(WXApi::sendReq(req("123a")));
    EXPECT_TRUE(WXApi::pendingRequests().empty());
    EXPECT_FALSE(WXApi::registerApp("", "https://share.example.cn/"));
    // A non-https link fails registration, as does an empty app id.
    EXPECT_FALSE(WXApi::registerApp("wxab12", "javascript:alert(1)"));
    EXPECT_FALSE(WXApi::isRegistered());
    ASSERT_TRUE(WXApi::registerAppFromSettings());
    EXPECT_EQ(WXApi::appId(), settings::Settings::shared().wechatAppId());
    EXPECT_EQ(WXApi::universalLink(), settings::Settings::shared().universalLink());
    EXPECT_FALSE(WXApi::sendReq({"", "123a"}));
    bool completed = false;
    EXPECT_TRUE(WXApi::sendReq(req("123a"), [&](bool ok) { completed = ok; }));
    // The completion runs only once the main queue is drained.
    foundation::MainLoop::shared().runPending();
    EXPECT_TRUE(completed);
    ASSERT_EQ(WXApi::pendingRequests().size(), 1u);
    EXPECT_EQ(WXApi::pendingRequests()[0].scope, "snsapi_userinfo");
}

TEST_F(WXApiTest, LinksAnswerAPendingRequestOnce) {
    struct Case {
        const char* name;
        std::string link;
        bool universal;
        bool handled;
        int errCode;
        std::optional<std::string> code;
    } cases[] = {
        {"code by URL", "wxab12://oauth?code=C%2B1&state=123x", false, true, WXSuccess, "C+1"},
        {"scheme case ignored", "WXAB12://oauth?code=C1&state=123x", false, true, WXSuccess, "C1"},
        {"refusal", "wxab12://oauth?errCode=-4&state=123x", false, true, WXErrCodeAuthDeny, std::nullopt},
        {"cancel", "wxab12://oauth?errCode=-2&state=123x", false, true, WXErrCodeUserCancel, std::nullopt},
        {"empty code", "wxab12://oauth?code=&state=123x", false, true, WXErrCodeAuthDeny, std::nullopt},
        {"universal link", "https://share.example.cn/wxab12/oauth?code=C2&state=123x", true, true, WXSuccess, "C2"},
        {"state never sent", "wxab12://oauth?code=C1&state=999", false, false, 0, std::nullopt},
        {"no state", "wxab12://oauth?code=C1", false, false, 0, std::nullopt},
        {"other app's scheme", "wxzz99://oauth?code=C1&state=123x", false, false, 0, std::nullopt},
        {"other host", "wxab12://pay?code=C1&state=123x", false, false, 0, std::nullopt},
        {"other universal link", "https://evil.example/wxab12/oauth?code=C1&state=123x", true, false, 0, std::nullopt},
        {"too long", "wxab12://oauth?state=123x&code=" + std::string(WXApi::kMaxLinkLength, 'c'), false, false, 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WXApi::reset();
        // Each case starts with one pending request whose state is 123x. This link lacks the
        // trailing slash registered in SetUp, yet the universal link still matches.
        ASSERT_TRUE(WXApi::registerApp("wxab12", "https://share.example.cn"));
        ASSERT_TRUE(WXApi::sendReq(req("123x")));
        Recorder r;
        auto open = [&] {
            return c.universal ? WXApi::handleOpenUniversalLink(c.link, &r) : WXApi::handleOpenURL(c.link, &r);
        };
        // A handled link answers exactly once, with the code percent-decoded (C%2B1 gives C+1) and
        // an empty code reported as a denial.
        EXPECT_EQ(open(), c.handled);
        ASSERT_EQ(r.answers.size(), c.handled ? 1u : 0u);
        if (c.handled) {
            EXPECT_EQ(r.answers[0].errCode, c.errCode);
            EXPECT_EQ(r.answers[0].code, c.code);
            EXPECT_EQ(r.answers[0].state, "123x");
            // Answering removes the request, which is why opening the link again below returns
            // false.
            EXPECT_TRUE(WXApi::pendingRequests().empty());
        }
        // The same link again finds nothing pending.
        EXPECT_FALSE(open());
        EXPECT_EQ(r.answers.size(), c.handled ? 1u : 0u);
    }
}

TEST_F(WXApiTest, SimulatorAnswersTheNewestRequestThroughTheApplicationsLinkOpener) {
    Recorder r;
    std::vector<WechatSimulator::Route> routes;
    // No request yet, no opener yet.
    EXPECT_FALSE(WechatSimulator::answer(WechatSimulator::Answer::Code));
    WechatSimulator::setLinkOpener([&](const std::string& link, WechatSimulator::Route route) {
        routes.push_back(route);
        return route == WechatSimulator::Route::Url ? WXApi::handleOpenURL(link, &r)
                                                    : WXApi::handleOpenUniversalLink(link, &r);
    });
    // An opener alone is not enough: a request must also be pending.
    EXPECT_FALSE(WechatSimulator::answer(WechatSimulator::Answer::Code));
    auto& loop = foundation::MainLoop::shared();

    ASSERT_TRUE(WXApi::sendReq(req("123old")));
    ASSERT_TRUE(WXApi::sendReq(req("123new")));
    // Of the two pending requests, the newest one, 123new, is answered.
    EXPECT_TRUE(WechatSimulator::answer(WechatSimulator::Answer::Code, "AC-7"));
    EXPECT_TRUE(r.answers.empty());  // the chat app opens the application later
    loop.runPending();
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_EQ(r.answers[0].state, "123new");
    EXPECT_EQ(r.answers[0].code, "AC-7");

    // Nothing reports success but opens no link, so 123old stays pending.
    EXPECT_TRUE(WechatSimulator::answer(WechatSimulator::Answer::Nothing));
    loop.runPending();
    EXPECT_EQ(r.answers.size(), 1u);
    ASSERT_EQ(WXApi::pendingRequests().size(), 1u);

    // The refusal goes to 123old, now the newest pending request, over the universal-link route.
    EXPECT_TRUE(WechatSimulator::answer(WechatSimulator::Answer::Refusal, "", WechatSimulator::Route::UniversalLink));
    loop.runPending();
    ASSERT_EQ(r.answers.size(), 2u);
    EXPECT_EQ(r.answers[1].state, "123old");
    EXPECT_EQ(r.answers[1].code, std::nullopt);
    EXPECT_EQ(r.answers[1].errCode, WXErrCodeAuthDeny);
    EXPECT_EQ(routes.back(), WechatSimulator::Route::UniversalLink);
    // With both requests answered, the simulator again has nothing to answer.
    EXPECT_FALSE(WechatSimulator::answer(WechatSimulator::Answer::Code));
}

TEST_F(WXApiTest, PendingRequestsAreBounded) {
    // Every send succeeds; beyond kMaxPending the oldest requests are dropped, here 123-0 to
    // 123-2.
    for (std::size_t i = 0; i < WXApi::kMaxPending + 3; ++i) ASSERT_TRUE(WXApi::sendReq(req("123-" + std::to_string(i))));
    auto pending = WXApi::pendingRequests();
    ASSERT_EQ(pending.size(), WXApi::kMaxPending);
    EXPECT_EQ(pending.front().state, "123-3");
    Recorder r;
    // A link for a dropped state is refused, while the oldest kept request, 123-3, is still
    // answered.
    EXPECT_FALSE(WXApi::handleOpenURL("wxab12://oauth?code=C&state=123-0", &r));
    EXPECT_TRUE(WXApi::handleOpenURL("wxab12://oauth?code=C&state=123-3", &r));
}
