// Cold start of the client, from process start to the first drawn frame of a screen:
// the login screen on a first launch, the home container on a launch with a stored login
// token (its token re-login answered by the local platform server). Each iteration also
// starts the anchor, a bare GTK + WebKitGTK process that draws a web view's first frame,
// and the ratio client / anchor is reported.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecureStore.h"
#include "session/LoginModel.h"
#include "tools/platform-server/PlatformServer.h"

extern char** environ;

namespace {

std::string here() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, n > 0 ? std::size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Seconds from spawn to exit; negative when the process failed.
double runProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    for (auto& e : all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

platformserver::PlatformServer& server() {
    static platformserver::PlatformServer s;
    static bool started = s.start() > 0;
    (void)started;
    return s;
}

// A fresh application container pointed at the local server; with a stored login when asked.
std::vector<std::string> freshHome(bool signedIn) {
    char tmpl[] = "/tmp/kelvo-bench-XXXXXX";
    std::string home = mkdtemp(tmpl);
    std::string settings = home + "/settings.json";
    std::ofstream(settings) << server().clientSettings().dump();
    foundation::setAppHome(home);
    foundation::UserDefaults::resetStandard();
    security::SecureStore::resetShared();
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setBool("launched", true);
    if (signedIn) {
        LoginModel store;
        store.setLogin_token(std::string("tok-u1001-7f3a"));
        store.setSiteCode(std::string("bjsz"));
        store.setIsLogin(true);
    }
    foundation::UserDefaults::resetStandard();
    security::SecureStore::resetShared();
    return {"KELVO_HOME=" + home, "KELVO_SETTINGS=" + settings};
}

void coldStart(benchmark::State& state, bool signedIn, const std::string& screen) {
    const std::string client = here() + "/../../app/kelvo";
    const std::string anchor = here() + "/kelvo_bare_webkit_start";
    double clientTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        auto env = freshHome(signedIn);
        double c = runProcess({client, "--exit-on-screen", screen, "--quit-after", "30"}, env);
        double a = runProcess({anchor}, {});
        if (c < 0 || a < 0) {
            state.SkipWithError("a process failed (is there a display?)");
            return;
        }
        state.SetIterationTime(c);
        clientTotal += c;
        anchorTotal += a;
    }
    const double n = double(state.iterations());
    state.counters["client_ms"] = clientTotal / n * 1000;
    state.counters["anchor_ms"] = anchorTotal / n * 1000;
    state.counters["ratio"] = clientTotal / anchorTotal;
}

void BM_ColdStartToLoginScreen(benchmark::State& state) { coldStart(state, false, "LoginViewController2"); }
void BM_ColdStartToHomeWithStoredToken(benchmark::State& state) { coldStart(state, true, "STHomeViewController"); }

BENCHMARK(BM_ColdStartToLoginScreen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToHomeWithStoredToken)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
