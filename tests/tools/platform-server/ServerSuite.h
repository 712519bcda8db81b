#pragma once

#include <gtest/gtest.h>

#include "tools/platform-server/PlatformServer.h"

// One platform server on loopback for a whole test suite, emptied of recorded requests
// and injected faults before each test.
class PlatformServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new platformserver::PlatformServer();
        ASSERT_GT(server->start(), 0);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        server->clearRequests();
        server->clearFaults();
    }

    static inline platformserver::PlatformServer* server = nullptr;
};
