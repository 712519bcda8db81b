#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

// Every test binary gets an application container of its own, and the main loop is
// claimed by the test thread before any test runs.
int main(int argc, char** argv) {
    setenv("KELVO_HOME", testsupport::makeTempDir("home").c_str(), 1);
    foundation::MainLoop::shared();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
