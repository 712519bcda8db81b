// The client started and quit over a keyring or a session bus that is stopped (SIGSTOP):
// neither may hold the start or the exit. A D-Bus call that gets no answer gives up after
// D-Bus's default 25 s, so a client that waited on the bus even once takes that much longer
// than the same start over a keyring that answers; the store's own wait is bounded at 3 s.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "tests/support/TestSupport.h"

// The process's own environment, which SetUp copies into env minus the variables that would point
// children at the user's session.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Limit on how much longer a run with a stopped process may take than the answering run; for
// example, an answering run of 2 s and a stopped run of 27.5 s gives 25.5, which fails.
constexpr double kDBusDefaultTimeout = 25;

// Polls done every 20 ms until it returns true (true) or the deadline passes (false); done is
// always tried once, even with zero seconds, and the real wait can overrun by one sleep plus one
// call of done.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        g_usleep(20000);
    }
    return true;
}

class ClientStoppedBus : public ::testing::Test {
protected:
    // The bus must start before the keyring, because the keyring is spawned with env, which by
    // then holds the bus address.
    void SetUp() override {
        scratch = testsupport::makeTempDir("stopped-bus");
        for (const char* dir : {"/home", "/run", "/data", "/config", "/cache"})
            std::filesystem::create_directories(scratch + dir);
        // The XDG base directory spec expects the runtime directory to be accessible to its owner
        // only.
        std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
        // The environment of this run, with a home, bus and keyring of its own.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // rfind with position 0 is a prefix test, so every XDG_ variable is dropped here and
            // replaced below with this run's scratch directories.
            if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "KELVO_HOME" ||
                name == "GNOME_KEYRING_CONTROL" || name == "SSH_AUTH_SOCK")
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + scratch + "/home");
        env.push_back("XDG_RUNTIME_DIR=" + scratch + "/run");
        env.push_back("XDG_DATA_HOME=" + scratch + "/data");
        env.push_back("XDG_CONFIG_HOME=" + scratch + "/config");
        env.push_back("XDG_CACHE_HOME=" + scratch + "/cache");

        int out[2];
        // Close-on-exec keeps the read end out of the bus process; the write end still reaches it
        // because dup2 onto fd 1 clears the flag there.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // --print-address=1 makes the bus write its address, then a newline, to fd 1, which is the
        // pipe's write end.
        bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, {}, out[1]);
        ::close(out[1]);
        ASSERT_GT(bus, 0);
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // Reading stops at the newline, because the bus keeps its end open while it runs; an empty
        // line means it printed nothing before exiting.
        ASSERT_FALSE(line.empty());
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + line);
        address = line;

        // The password goes to the keyring's standard input, which --unlock reads from.
        keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "kelvo-test-password", {});
        ASSERT_GT(keyring, 0);
        // The keyring counts as ready only once it owns the Secret Service name on this bus.
        ASSERT_TRUE(waitFor([this] { return keyringOwned(); }, 60)) << "the keyring did not come up";
    }
    void TearDown() override {
        // A stopped process acts on SIGTERM only after SIGCONT, so each process is continued first
        // in case a test left it stopped.
        for (pid_t pid : {keyring, bus}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
            int status = 0;
            // If the process does not exit within a 10 s grace period, SIGKILL ends it and the
            // blocking waitpid reaps it.
            if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
        std::filesystem::remove_all(scratch);
    }

    // Starts argv[0] (searched in PATH) in this run's environment; `input` is written to its
    // standard input, `errorFile` takes its standard error, `outputFd` its standard output.
    pid_t spawn(const std::vector<std::string>& argv, const std::string& input, const std::string& errorFile,
                int outputFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // in stays at -1 when there is no input; this marks that there is no pipe to close after
        // the spawn.
        int in[2] = {-1, -1};
        if (!input.empty()) {
            if (::pipe2(in, O_CLOEXEC) != 0) return -1;
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (outputFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (!errorFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        // posix_spawnp takes non-const char pointers; they point into argv and env, which outlive
        // the call.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Input is written only after the spawn, and the write end is then closed so the child
        // sees end of file after it. The (void)! discards write's result without an unused-result
        // warning.
        if (in[0] >= 0) {
            ::close(in[0]);
            if (pid > 0) (void)!::write(in[1], input.data(), input.size());
            ::close(in[1]);
        }
        return pid;
    }

    bool keyringOwned() {
        GError* error = nullptr;
        // Each check opens and closes a private connection, so a failed or half-started bus leaves
        // no shared state behind; any failure counts as not owned.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        if (!connection) return false;
        GVariant* answer = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "NameHasOwner",
                                                       g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_clear_error(&error);
        gboolean owned = FALSE;
        if (answer) {
            g_variant_get(answer, "(b)", &owned);
            g_variant_unref(answer);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return owned;
    }

    // exited is false when spawning failed or the client outlived its deadline; code stays -1 in
    // those cases and when a signal ended the client.
    struct Run {
        bool exited = false;
        int code = -1;
        double seconds = 0;
        std::string log;
    };
    // The client started without a window and told to quit after a second, in a container of
    // its own; waited for until it ends (a generous deadline: a client stuck for good fails).
    Run runClient(const std::string& name) {
        const char* build = std::getenv("KELVO_BUILD_DIR");
        const std::string client = std::string(build ? build : ".") + "/app/kelvo";
        const std::string logPath = scratch + "/" + name + ".log";
        // KELVO_HOME is added only for this child and env is restored at once, so each named run
        // gets its own directory and later spawns don't inherit it.
        std::vector<std::string> saved = env;
        env.push_back("KELVO_HOME=" + scratch + "/" + name);
        // The clock starts before the spawn, so seconds covers process start-up as well as the
        // client's own run.
        const auto start = Clock::now();
        const pid_t pid = spawn({client, "--no-window", "--quit-after", "1"}, {}, logPath);
        env = saved;
        Run run;
        if (pid <= 0) return run;
        int status = 0;
        // With 180 s, a client that waits out a 25 s bus timeout still finishes and is measured,
        // rather than being cut off.
        run.exited = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 180);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!run.exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            run.code = WEXITSTATUS(status);
        }
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        run.log = text.str();
        return run;
    }

    // The search resumes one character past each match, so overlapping matches count: "aa" occurs
    // 3 times in "aaaa".
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::string scratch, address;
    std::vector<std::string> env;
    pid_t bus = -1, keyring = -1;
};

TEST_F(ClientStoppedBus, StartAndQuitWaitOnNeitherAStoppedKeyringNorAStoppedBus) {
    // The same start over a keyring that answers is the measure: the machine's speed.
    const Run answering = runClient("answering");
    ASSERT_TRUE(answering.exited) << answering.log;
    EXPECT_EQ(answering.code, 0) << answering.log;
    // The answering run must report the Secret Service exactly once, which shows the keyring was
    // used when nothing was stopped.
    EXPECT_EQ(count(answering.log, "items are kept in the desktop's Secret Service"), 1) << answering.log;

    struct Row {
        const char* name;
        // Pointer to the fixture's pid field, so the row stops and resumes whichever process SetUp
        // started.
        pid_t* stop;
        const char* reason;
    };
    const Row rows[] = {
        {"keyring-stopped", &keyring, "the keyring did not answer within 3 s"},
        {"bus-stopped", &bus, "the session bus did not answer within 1 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::kill(*row.stop, SIGSTOP);
        const Run run = runClient(row.name);
        ::kill(*row.stop, SIGCONT);
        ASSERT_TRUE(run.exited) << run.log;
        EXPECT_EQ(run.code, 0) << run.log;
        // The limit is on the difference, not the total, so a slow machine does not fail the test;
        // one full default D-Bus timeout would push the difference to 25 s or more.
        EXPECT_LT(run.seconds - answering.seconds, kDBusDefaultTimeout)
            << "took " << run.seconds << " s against " << answering.seconds << " s\n"
            << run.log;
        // One wait, and the log says the file takes over.
        EXPECT_EQ(count(run.log, row.reason), 1) << run.log;
        EXPECT_EQ(count(run.log, "for the rest of this run"), 1) << run.log;
    }
}

}  // namespace
