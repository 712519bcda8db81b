/*
 * Checks KeyChainStore against the process-wide SecureStore. Each test gets a fresh app home, a
 * reset store and a log sink that collects every line into `logged`. The tests cover four
 * behaviours: a save replaces the earlier value for its service, values survive a reset of the
 * shared store, deleting an absent item passes silently, and an item that is not UTF-8 text loads
 * as missing with exactly one log line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/security/SecureStore.h"
#include "session/KeyChainStore.h"
#include "tests/support/TestSupport.h"

namespace {

class KeyChainStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setAppHome(testsupport::makeTempDir("keychain"));
        security::SecureStore::resetShared();
        foundation::setLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        // The sink is removed before the fixture is destroyed, because its lambda reaches `logged`
        // through `this`.
        foundation::setLogSink(nullptr);
        security::SecureStore::resetShared();
    }
    std::vector<std::string> logged;
};

TEST_F(KeyChainStoreTest, QueryNamesTheFourAttributes) {
    EXPECT_EQ(KeyChainStore::getKeychainQuery("com.kelvo.eplmvwst"), (nlohmann::json{
                                                                          {"class", "genericPassword"},
                                                                          {"service", "com.kelvo.eplmvwst"},
                                                                          {"account", "com.kelvo.eplmvwst"},
                                                                          {"accessibility", "afterFirstUnlock"},
                                                                      }));
}

TEST_F(KeyChainStoreTest, SaveReplacesAndSurvivesARestart) {
    EXPECT_EQ(KeyChainStore::load("svc.a"), std::nullopt);
    KeyChainStore::save("svc.a", "first");
    KeyChainStore::save("svc.a", "第二");
    KeyChainStore::save("svc.b", "other");
    // Resetting the shared store drops what it holds in memory, so the loads that follow must come
    // from what was persisted.
    security::SecureStore::resetShared();
    EXPECT_EQ(KeyChainStore::load("svc.a"), "第二");
    EXPECT_EQ(KeyChainStore::load("svc.b"), "other");
    // Service and account are both the service name.
    EXPECT_EQ(security::SecureStore::shared().get("svc.a", "svc.a"), "第二");

    KeyChainStore::deleteKeyData("svc.a");
    // Deleting a service that was never saved must neither fail nor log; the empty `logged` check
    // below confirms both.
    KeyChainStore::deleteKeyData("svc.never");
    EXPECT_EQ(KeyChainStore::load("svc.a"), std::nullopt);
    EXPECT_EQ(KeyChainStore::load("svc.b"), "other");
    EXPECT_TRUE(logged.empty());
}

TEST_F(KeyChainStoreTest, EmptyTextIsAValue) {
    KeyChainStore::save("svc.a", "");
    EXPECT_EQ(KeyChainStore::load("svc.a"), "");
}

TEST_F(KeyChainStoreTest, ItemThatIsNotUtf8TextReadsAsMissingAndIsLogged) {
    // The length argument keeps the embedded zero byte, which construction from a plain C string
    // would cut off.
    security::SecureStore::shared().set("svc.bin", "svc.bin", std::string("\xc3\x28\x00", 3));
    EXPECT_EQ(KeyChainStore::load("svc.bin"), std::nullopt);
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(logged[0].rfind("Unarchive of svc.bin failed: ", 0), 0u) << logged[0];
    // The item's bytes are not shown in the log line.
    EXPECT_EQ(logged[0].find("\xc3"), std::string::npos);
}

}  // namespace
