#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>

#include "platform/foundation/RunLoop.h"
#include "platform/host/SingleInstance.h"
#include "tests/support/TestSupport.h"

namespace {

bool waitFor(const std::function<bool()>& pred) { return foundation::MainLoop::shared().runUntil(pred, 10); }

// A raw peer on the hand-over socket.
int connectPeer(const std::string& folder) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = folder + "/.instance.sock";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True while the primary still holds the peer's connection open.
bool stillHeld(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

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

    // A path in another encoding (Latin-1 "Ä", a cut character) is handed over, its bad
    // bytes replaced.
    ASSERT_TRUE(second.handOver({"--screens-dir", "/tmp/\xC4pfel/\xE7\x99"}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2], (std::vector<std::string>{"--screens-dir", "/tmp/\uFFFDpfel/\uFFFD"}));
}

// A peer that sends one byte per turn of the main loop only finishes if the loop keeps
// turning while its hand-over is read; an idle peer beside it holds nothing up either.
TEST(SingleInstanceTest, SlowAndIdlePeersDoNotHoldTheMainLoop) {
    std::string folder = testsupport::makeTempDir("instance");
    host::SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), host::SingleInstance::Role::Primary);
    std::vector<std::vector<std::string>> received;
    first.setHandOverHandler([&](const std::vector<std::string>& args) { received.push_back(args); });

    int idle = connectPeer(folder);
    ASSERT_GE(idle, 0);
    int slow = connectPeer(folder);
    ASSERT_GE(slow, 0);
    struct Ticker {
        int fd;
        std::string message = R"(["--open","slow"])";
        std::size_t sent = 0;
        int turns = 0;
    } ticker{slow};
    guint tick = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticker*>(data);
            ++t->turns;
            if (t->sent < t->message.size()) {
                if (send(t->fd, &t->message[t->sent], 1, MSG_NOSIGNAL) != 1) {
                    t->sent = t->message.size();  // the primary gave up on this peer
                } else if (++t->sent == t->message.size()) {
                    shutdown(t->fd, SHUT_WR);
                }
            }
            return G_SOURCE_CONTINUE;
        },
        &ticker);
    EXPECT_TRUE(waitFor([&] { return received.size() == 1; })) << "main loop turned " << ticker.turns << " times";
    g_source_remove(tick);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<std::string>{"--open", "slow"}));
    EXPECT_TRUE(stillHeld(idle)) << "the idle peer is within its deadline";
    close(idle);
    close(slow);
}

// The deadline is for the whole message, on the loop's clock: a peer that keeps sending a
// byte now and then is dropped once it is spent, and so is a peer that sends nothing.
TEST(SingleInstanceTest, PeersThatDoNotFinishInTimeAreDropped) {
    auto& loop = foundation::MainLoop::shared();
    loop.useManualClock();
    struct RealClockAgain {
        ~RealClockAgain() { foundation::MainLoop::shared().useRealClock(); }
    } realClockAgain;
    std::string folder = testsupport::makeTempDir("instance");
    host::SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), host::SingleInstance::Role::Primary);
    std::vector<std::vector<std::string>> received;
    first.setHandOverHandler([&](const std::vector<std::string>& args) { received.push_back(args); });
    host::SingleInstance second(folder);
    ASSERT_EQ(second.acquire(), host::SingleInstance::Role::Secondary);

    int idle = connectPeer(folder);
    int slow = connectPeer(folder);
    ASSERT_GE(idle, 0);
    ASSERT_GE(slow, 0);
    // A proper hand-over behind them arrives: both were taken in before it.
    ASSERT_TRUE(second.handOver({"proper"}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    const std::string partial = R"(["--open",)";
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(send(slow, &partial[i], 1, MSG_NOSIGNAL), 1);
        loop.advance(0.6);
        loop.runPending();
    }
    EXPECT_TRUE(stillHeld(idle));
    EXPECT_TRUE(stillHeld(slow));
    loop.advance(0.3);
    loop.runPending();
    EXPECT_FALSE(stillHeld(idle));
    EXPECT_FALSE(stillHeld(slow));
    EXPECT_EQ(received.size(), 1u);
    close(idle);
    close(slow);
}

// A container, lock or socket that another user controls is never used: no lock taken,
// no hand-over sent to a socket someone else planted.
TEST(SingleInstanceTest, AContainerLockOrSocketAnotherUserControlsIsRefused) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& folder)> spoil;
    };
    auto own = [](const std::string& path) { return ::lchown(path.c_str(), 54321, 54321) == 0; };
    auto plantSocket = [](const std::string& folder) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/.instance.sock", folder.c_str());
        bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 4) == 0;
        return std::make_pair(ok, fd);
    };
    const Case cases[] = {
        {"container others may write", [](const std::string& f) { return ::chmod(f.c_str(), 0777) == 0; }},
        {"another user's container", [&](const std::string& f) { return own(f); }},
        {"another user's lock",
         [&](const std::string& f) {
             int fd = ::open((f + "/.instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
             ::close(fd);
             return fd >= 0 && own(f + "/.instance.lock");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = testsupport::makeTempDir("instance");
        if (!c.spoil(folder)) continue;  // ownership needs root
        host::SingleInstance first(folder);
        EXPECT_EQ(first.acquire(), host::SingleInstance::Role::Failed);
    }

    // A socket that another user put where the first start's would be takes no hand-over.
    std::string folder = testsupport::makeTempDir("instance");
    host::SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), host::SingleInstance::Role::Primary);
    host::SingleInstance second(folder);
    ASSERT_EQ(second.acquire(), host::SingleInstance::Role::Secondary);
    ::unlink((folder + "/.instance.sock").c_str());
    auto [planted, fd] = plantSocket(folder);
    ASSERT_TRUE(planted);
    ASSERT_EQ(::chmod((folder + "/.instance.sock").c_str(), 0777), 0);
    EXPECT_FALSE(second.handOver({"--secret-argument"}));
    if (own(folder + "/.instance.sock")) {
        ASSERT_EQ(::chmod((folder + "/.instance.sock").c_str(), 0700), 0);
        EXPECT_FALSE(second.handOver({"--secret-argument"}));
    }
    ::close(fd);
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
