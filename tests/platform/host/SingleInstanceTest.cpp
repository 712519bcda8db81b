#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"
#include "platform/host/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace {

bool waitFor(const std::function<bool()>& pred) { return foundation::MainLoop::shared().runUntil(pred, 10); }

TEST(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirst) {
    std::string folder = testsupport::makeTempDir("instance");
    host::SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), host::SingleInstance::Role::Primary);
    std::vector<std::vector<std::string>> received;
    first.setHandOverHandler([&](const std::vector<std::string>& args) { received.push_back(args); });

    host::SingleInstance second(folder);
    ASSERT_EQ(second.acquire(), host::SingleInstance::Role::Secondary);
    ASSERT_TRUE(second.handOver({"--screen", "登录"}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], (std::vector<std::string>{"--screen", "登录"}));

    // Whatever else reaches the socket is not a list of arguments: dropped, nothing handed on.
    for (std::string junk : {std::string("{\"a\":1}"), std::string("not json"), std::string(70 * 1024, '[')}) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = folder + "/.instance.sock";
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
        close(fd);
    }
    ASSERT_TRUE(second.handOver({"last"}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], (std::vector<std::string>{"last"}));
}

TEST(SingleInstanceTest, TheLockIsFreeAgainOnceTheFirstHasGone) {
    std::string folder = testsupport::makeTempDir("instance");
    {
        host::SingleInstance first(folder);
        ASSERT_EQ(first.acquire(), host::SingleInstance::Role::Primary);
    }
    host::SingleInstance next(folder);
    EXPECT_EQ(next.acquire(), host::SingleInstance::Role::Primary);
    host::SingleInstance late(folder);
    EXPECT_EQ(late.acquire(), host::SingleInstance::Role::Secondary);
}

}  // namespace
