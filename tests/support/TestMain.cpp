#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

// Every test binary gets an application container of its own, and the main loop is
// claimed by the test thread before any test runs.
int main(int argc, char** argv) {
    setenv("KELVO_HOME", testsupport::makeTempDir("home").c_str(), 1);
    // Only the keyring tests reach a Secret Service, a private one; no test touches the
    // keyring of the desktop it runs on. A run under a session bus of its own keeps it, as
    // a desktop has one.
    if (!getenv("KELVO_TEST_KEYRING") && !getenv("KELVO_TEST_SESSION_BUS")) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    foundation::MainLoop::shared();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
