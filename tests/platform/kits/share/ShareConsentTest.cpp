/*
 * Checks that uploading a granted privacy permission status records consent in a file, that a
 * simulated relaunch reads that record back, and that uploading a refusal withdraws it. A damaged
 * record (truncated, mistyped, not an object, or padded with 5000 characters) reads as no consent,
 * and its file is removed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/share/ShareConsent.h"
#include "tests/support/TestSupport.h"

using share::ShareConsent;

namespace {

class ShareConsentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh temporary app home, so no record from an earlier test is read.
        foundation::setAppHome(testsupport::makeTempDir("consent"));
        // Drops in-memory state so that the first query reads from disk, as a new launch would.
        ShareConsent::resetForTesting();
    }
    void TearDown() override { ShareConsent::resetForTesting(); }
};

}  // namespace

TEST_F(ShareConsentTest, GrantedUploadHoldsAcrossLaunchesUntilWithdrawn) {
    EXPECT_FALSE(ShareConsent::hasGrantedConsentBeenUploaded());
    std::vector<bool> results;
    ShareConsent::uploadPrivacyPermissionStatus(true, [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(ShareConsent::hasGrantedConsentBeenUploaded());
    EXPECT_TRUE(results.empty());  // the result comes on the main queue
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(results, std::vector<bool>{true});
    // A new launch reads the record.
    ShareConsent::resetForTesting();
    EXPECT_TRUE(ShareConsent::hasGrantedConsentBeenUploaded());
    ShareConsent::uploadPrivacyPermissionStatus(false);
    EXPECT_FALSE(ShareConsent::hasGrantedConsentBeenUploaded());
    // The withdrawal is written as well: after a relaunch there is still no consent.
    ShareConsent::resetForTesting();
    EXPECT_FALSE(ShareConsent::hasGrantedConsentBeenUploaded());
}

TEST_F(ShareConsentTest, DamagedRecordsCountAsNoConsentAndAreSetAside) {
    const std::string bad[] = {"{\"granted\":", "{\"granted\":\"yes\"}", "[true]",
                               "{\"granted\":true,\"pad\":\"" + std::string(5000, 'x') + "\"}"};
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.substr(0, 20));
        // Resetting in each round makes the query read the damaged file rather than an answer
        // cached from the previous round.
        ShareConsent::resetForTesting();
        foundation::makeDirs(foundation::libraryDir() + "/ShareSDK");
        ASSERT_TRUE(foundation::writeFileAtomically(ShareConsent::recordPath(), bytes));
        EXPECT_FALSE(ShareConsent::hasGrantedConsentBeenUploaded());
        // Reading a damaged record deletes it, so later launches do not meet it again.
        EXPECT_FALSE(foundation::pathExists(ShareConsent::recordPath()));
    }
    // A fresh upload still works.
    ShareConsent::uploadPrivacyPermissionStatus(true);
    ShareConsent::resetForTesting();
    EXPECT_TRUE(ShareConsent::hasGrantedConsentBeenUploaded());
}
