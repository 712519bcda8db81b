// The started client, seen from outside: it holds the login token and the session cookies, so
// it writes no core file and the user's other processes can neither attach to it nor read its
// memory, files or environment through /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessReach.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        testsupport::dropPtraceCapability();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

}  // namespace

TEST(ClientProcess, WritesNoCoreFileAndCannotBeReadByTheUsersOtherProcesses) {
    const std::string scratch = testsupport::makeTempDir("client-process");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "KELVO_HOME")
            continue;
        env.push_back(entry);
    }
    for (const char* dir : {"/home", "/data", "/config", "/cache"}) std::filesystem::create_directories(scratch + dir);
    env.push_back("HOME=" + scratch + "/home");
    env.push_back("XDG_DATA_HOME=" + scratch + "/data");
    env.push_back("XDG_CONFIG_HOME=" + scratch + "/config");
    env.push_back("XDG_CACHE_HOME=" + scratch + "/cache");
    // No desktop's keyring or bus of the user's: the secure store keeps to its file.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch + "/no-bus");
    env.push_back("KELVO_HOME=" + scratch + "/container");

    // The same kind of process, left as the system makes it: what the check can see.
    const pid_t plain = spawn({"sleep", "60"}, env);
    ASSERT_GT(plain, 0);
    const char* build = std::getenv("KELVO_BUILD_DIR");
    const pid_t client = spawn({std::string(build ? build : ".") + "/app/kelvo", "--no-window"}, env);
    ASSERT_GT(client, 0);
    // Running: its start has taken the container's single-instance socket.
    const bool running = waitFor([&] { return std::filesystem::exists(scratch + "/container/.instance.sock"); }, 120);
    EXPECT_TRUE(running) << "the client did not start";
    if (running) {
        EXPECT_EQ(testsupport::readableByAnother(plain), 7) << "the check cannot read even a plain process";
        EXPECT_EQ(testsupport::readableByAnother(client), 0);
        EXPECT_EQ(testsupport::coreLimit(client), "0 0");
    }
    stop(client);
    stop(plain);
    std::filesystem::remove_all(scratch);
}
