/*
 * Tests for the device identifier kept under a fixed secure-store key. The first getUUIDst call
 * takes the vendor identifier and saves it, and later calls answer from the store. Each test runs
 * in its own temporary app home, with a fake vendor provider and captured log lines. restart()
 * drops only the in-memory store, so the next read goes back to what is on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/security/SecureStore.h"
#include "session/DeviceIdentifier.h"
#include "session/KeyChainStore.h"
#include "tests/support/TestSupport.h"

namespace {

// Every test starts on a device of its own: a fresh container, and a vendor identifier
// the test can change (as the platform does after a reinstallation).
class DeviceIdentifier : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::setAppHome(testsupport::makeTempDir("device"));
        security::SecureStore::resetShared();
        // The provider counts its calls and returns whatever vendorId holds at that moment, so a
        // test can change it between calls to tell a stored identifier from a freshly fetched one.
        session::setVendorIdentifierProvider([this] {
            ++vendorCalls;
            return vendorId;
        });
        foundation::setLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        session::setVendorIdentifierProvider(nullptr);
        foundation::setLogSink(nullptr);
        // Resetting again after the test keeps its cached items out of the next test.
        security::SecureStore::resetShared();
    }
    // What a restarted (or reinstalled) app sees: the files as they are on disk.
    static void restart() { security::SecureStore::resetShared(); }

    std::string vendorId = "11111111-1111-4111-8111-111111111111";
    int vendorCalls = 0;
    std::vector<std::string> logged;
};

TEST_F(DeviceIdentifier, FreshDeviceStoresTheVendorIdentifierOnce) {
    EXPECT_EQ(session::getUUIDst(), vendorId);
    EXPECT_EQ(KeyChainStore::load("com.kelvo.eplmvwst"), vendorId);
    vendorId = "22222222-2222-4222-8222-222222222222";
    // The stored item wins over the changed vendor value, and vendorCalls staying at 1 shows the
    // provider was not asked again.
    EXPECT_EQ(session::getUUIDst(), "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(vendorCalls, 1);
}

TEST_F(DeviceIdentifier, ReinstallWithAChangedVendorIdentifierKeepsTheOldOne) {
    std::string first = session::getUUIDst();
    // A reinstallation wipes the application container.
    std::filesystem::remove_all(foundation::appHome());
    restart();
    vendorId = "33333333-3333-4333-8333-333333333333";
    // The stored identifier is expected to outlive the wiped container, so the new 3333… value is
    // not used.
    EXPECT_EQ(session::getUUIDst(), first);
}

TEST_F(DeviceIdentifier, EmptyItemIsReplaced) {
    KeyChainStore::save("com.kelvo.eplmvwst", "");
    EXPECT_EQ(session::getUUIDst(), vendorId);
    EXPECT_EQ(KeyChainStore::load("com.kelvo.eplmvwst"), vendorId);
}

TEST_F(DeviceIdentifier, TheTwoRolesAreIndependent) {
    KeyChainStore::save("com.kelvo.eplmvwst", "ST-IDENTIFIER");
    EXPECT_EQ(session::getUUIDvw(), vendorId);
    EXPECT_EQ(session::getUUIDst(), "ST-IDENTIFIER");
    // Once this item is gone, getUUIDvw is expected to take the new vendor value while getUUIDst
    // keeps its own item.
    KeyChainStore::deleteKeyData("com.kelvo.eplmvwp");
    vendorId = "44444444-4444-4444-8444-444444444444";
    EXPECT_EQ(session::getUUIDvw(), vendorId);
    EXPECT_EQ(session::getUUIDst(), "ST-IDENTIFIER");
}

TEST_F(DeviceIdentifier, ItemThatIsNotTextIsLoggedAndReplaced) {
    // The explicit length 4 keeps the embedded zero byte; these bytes are not valid text.
    security::SecureStore::shared().set("com.kelvo.eplmvwst", "com.kelvo.eplmvwst", std::string("\x80\xff\x00\x01", 4));
    EXPECT_EQ(session::getUUIDst(), vendorId);
    ASSERT_EQ(logged.size(), 1u);
    // rfind at position 0 checks that the line starts with this prefix.
    EXPECT_EQ(logged[0].rfind("Unarchive of com.kelvo.eplmvwst failed: ", 0), 0u) << logged[0];
    EXPECT_EQ(KeyChainStore::load("com.kelvo.eplmvwst"), vendorId);
}

TEST_F(DeviceIdentifier, RefusedWriteStillAnswersAndTriesAgainNextTime) {
    foundation::testing::setInterruptBeforeRename(true);
    EXPECT_EQ(session::getUUIDst(), "11111111-1111-4111-8111-111111111111");
    vendorId = "55555555-5555-4555-8555-555555555555";
    // The failed save left nothing in memory either, so the provider is asked again and its new
    // value is returned.
    EXPECT_EQ(session::getUUIDst(), vendorId);
    foundation::testing::setInterruptBeforeRename(false);
    restart();
    // After the restart no item exists, so the refused writes left nothing on disk.
    EXPECT_EQ(KeyChainStore::load("com.kelvo.eplmvwst"), std::nullopt);
    EXPECT_EQ(session::getUUIDst(), vendorId);
    vendorId = "66666666-6666-4666-8666-666666666666";
    // With writes working again, 5555… was saved on the previous call and now wins over 6666….
    EXPECT_EQ(session::getUUIDst(), "55555555-5555-4555-8555-555555555555");
}

TEST_F(DeviceIdentifier, DefaultVendorIdentifierIsAUuidKeptForTheInstallation) {
    session::setVendorIdentifierProvider(nullptr);
    std::string id = session::vendorIdentifier();
    // Uppercase hex with version nibble 4 and variant nibble 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(session::vendorIdentifier(), id);
    EXPECT_EQ(session::getUUIDst(), id);
    // A new installation (a wiped container) gets another one.
    foundation::setAppHome(testsupport::makeTempDir("device"));
    restart();
    // A fresh app home yields a different default identifier.
    EXPECT_NE(session::vendorIdentifier(), id);
}

}  // namespace
