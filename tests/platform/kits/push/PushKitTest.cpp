/*
 * Tests the shared push kit by calling its deliver methods the way the platform would, and records
 * what reaches a delegate. Recorder turns each callback into a tagged string, in order, and
 * answers every completion handler at once, so a test can compare the whole event list. The
 * fixture resets the shared kit before and after each test so that one test's start, registration
 * or client id cannot leak into the next. The tests cover the gating before start and
 * registration, the bounds on outside input, and the kit's non-owning hold on its delegate.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kits/push/PushKit.h"

namespace {

// Each callback appends a prefixed entry ("cid:", "error:", "foreground:", "tap:", "silent:"), so
// one vector comparison checks the order across all kinds of event.
struct Recorder : push::PushKitDelegate {
    std::vector<std::string> events;
    // This is passed to the foreground completion, and deliverForegroundPush is expected to return
    // it.
    unsigned presentation = push::PresentationAlert;
    void didReceiveClientId(const std::string& id) override { events.push_back("cid:" + id); }
    void didOccurError(const std::string& m) override { events.push_back("error:" + m); }
    void willPresentNotification(const nlohmann::json& info, std::function<void(unsigned)> done) override {
        events.push_back("foreground:" + info.dump());
        // Because the completion is answered synchronously, the delivery call can return the
        // chosen presentation straight away.
        done(presentation);
    }
    void didReceiveNotificationResponse(const nlohmann::json& info, std::function<void(push::FetchResult)> done) override {
        events.push_back("tap:" + info.dump());
        done(push::FetchResult::NoData);
    }
    void didReceiveSilentPayload(const std::string& p, std::function<void(push::FetchResult)> done) override {
        events.push_back("silent:" + p);
        done(push::FetchResult::NoData);
    }
};

class PushKitTest : public ::testing::Test {
protected:
    void SetUp() override { kit().reset(); }
    void TearDown() override { kit().reset(); }
    static push::PushKit& kit() { return push::PushKit::shared(); }
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

TEST_F(PushKitTest, NothingReachesTheApplicationBeforeStartAndRegistration) {
    // Before startSdk there is no delegate, so even a well-formed client id is refused.
    EXPECT_FALSE(kit().deliverClientId("abc"));
    EXPECT_FALSE(kit().deliverRegistrationFailure("x"));
    kit().startSdk("id", "key", "secret", delegate);
    // Started but not registered for user notifications: no pushes yet.
    EXPECT_FALSE(kit().deliverForegroundPush(R"({"payload":"http://a/"})").has_value());
    EXPECT_FALSE(kit().deliverTappedPush(R"({"payload":"http://a/"})"));
    // A client id needs only startSdk, not a registration for notifications.
    EXPECT_TRUE(kit().deliverClientId("abc"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"cid:abc"}));
}

TEST_F(PushKitTest, DeliveriesAfterRegistration) {
    kit().startSdk("id", "key", "secret", delegate);
    kit().registerRemoteNotification(push::NotificationTypeAlert | push::NotificationTypeBadge |
                                     push::NotificationTypeSound);
    // OR-ing the three type flags is expected to give 7, and registeredTypes reports that mask.
    EXPECT_EQ(kit().registeredTypes(), 7u);

    EXPECT_EQ(kit().deliverForegroundPush(R"({"payload":"http://a/"})"), push::PresentationAlert);
    EXPECT_TRUE(kit().deliverTappedPush(R"({"payload":"http://b/"})"));
    EXPECT_TRUE(kit().deliverSilentPush("ping"));
    EXPECT_TRUE(kit().deliverRegistrationFailure("no token"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{R"(foreground:{"payload":"http://a/"})",
                                                         R"(tap:{"payload":"http://b/"})", "silent:ping",
                                                         "error:no token"}));
    kit().setBadge(4);
    kit().resetBadge();
    // resetBadge clears the earlier value of 4 back to 0.
    EXPECT_EQ(kit().badge(), 0);
}

// Every input below must be refused without reaching the delegate and without storing a client id.
TEST_F(PushKitTest, OutsideInputIsBoundedAndChecked) {
    kit().startSdk("id", "key", "secret", delegate);
    kit().registerRemoteNotification(7);
    struct Row {
        const char* name;
        std::string body;
    };
    const std::vector<Row> refusedPushes = {
        {"not json", "payload=http://a/"},
        {"an array", R"(["http://a/"])"},
        {"a text", R"("http://a/")"},
        {"too large", R"({"payload":")" + std::string(push::PushKit::kMaxPayloadBytes, 'a') + R"("})"},
    };
    for (const auto& row : refusedPushes) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(kit().deliverForegroundPush(row.body).has_value());
        EXPECT_FALSE(kit().deliverTappedPush(row.body));
    }
    // A silent payload has no wrapper, so this one is exactly one byte over the bound.
    EXPECT_FALSE(kit().deliverSilentPush(std::string(push::PushKit::kMaxPayloadBytes + 1, 'a')));
    // The ids are empty, contain a space, contain a separator, or are one character over
    // kMaxClientIdLength; each one must be rejected.
    for (const std::string& bad : std::vector<std::string>{std::string(), std::string("a b"), std::string("id;rm"),
                                  std::string(push::PushKit::kMaxClientIdLength + 1, 'a')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(kit().deliverClientId(bad));
    }
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(kit().clientId().has_value());
}

TEST_F(PushKitTest, TheDelegateIsNotKeptAlive) {
    kit().startSdk("id", "key", "secret", delegate);
    std::weak_ptr<Recorder> weak = delegate;
    // Dropping the test's only strong reference must destroy the Recorder, which shows the kit
    // keeps no owning pointer to it; a delivery made afterwards fails.
    delegate.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(kit().deliverClientId("abc"));
}

}  // namespace
