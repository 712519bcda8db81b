#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/RunLoop.h"

using namespace foundation;

TEST(NotificationCenter, DeliversInOrderOfAddingUntilTheTokenGoes) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto a = center.addObserver("WechatAuthCode", [&](const Notification& n) {
        seen.push_back("a:" + n.object->at("state").get<std::string>());
    });
    auto b = center.addObserver("WechatAuthCode", [&](const Notification& n) { seen.push_back(n.object ? "b" : "b-none"); });
    auto other = center.addObserver("STOPNSTimer", [&](const Notification& n) { seen.push_back(n.object ? "x" : "stop"); });

    center.post("WechatAuthCode", nlohmann::json{{"code", "c"}, {"state", "123"}});
    center.post("STOPNSTimer");
    a.reset();
    center.post("WechatAuthCode", nlohmann::json{{"state", "8888"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"a:123", "b", "stop", "b"}));
    EXPECT_EQ(center.observerCount("WechatAuthCode"), 1u);
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotTold) {
    NotificationCenter center;
    Observation second;
    int secondCalls = 0;
    auto first = center.addObserver("n", [&](const Notification&) { second.reset(); });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, RemovingAnObserverThatOwnsAnotherObservationDoesNotDeadlock) {
    NotificationCenter center;
    auto inner = std::make_shared<Observation>(center.addObserver("inner", [](const Notification&) {}));
    auto outer = center.addObserver("outer", [inner](const Notification&) {});
    inner.reset();
    outer.reset();  // drops the last owner of the inner observation
    EXPECT_EQ(center.observerCount("inner"), 0u);
    EXPECT_EQ(center.observerCount("outer"), 0u);
}

TEST(NotificationCenter, PostFromABackgroundThreadArrivesOnTheMainThread) {
    NotificationCenter center;
    bool onMain = false, got = false;
    auto obs = center.addObserver("GeTuiPushLoadNewWeb", [&](const Notification& n) {
        onMain = isMainThread();
        got = n.object->at("payload") == "https://portal.example/x";
    });
    std::thread([&] { center.post("GeTuiPushLoadNewWeb", nlohmann::json{{"payload", "https://portal.example/x"}}); }).join();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return got; }, 5));
    EXPECT_TRUE(onMain);
}

TEST(Observable, DeliversCurrentValueThenEveryWriteEvenUnchanged) {
    bool stored = false;
    Observable<bool> prop([&] { return stored; });
    std::vector<bool> seen;
    auto token = prop.observe([&](const bool& v) { seen.push_back(v); });
    for (bool v : {true, true, false}) {
        stored = v;
        prop.didChange();
    }
    token.reset();
    stored = true;
    prop.didChange();
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(prop.observerCount(), 0u);
}
