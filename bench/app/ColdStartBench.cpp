// Cold start of the client, from process start to the first drawn frame of a screen:
// the login screen on a first launch, the home container on a launch with a stored login
// token (its token re-login answered by the local platform server); and, with the stored
// token, on to the end of the portal's first load in the home container's web view. After
// one round that is not counted, each iteration is one round: the anchor alone, then the
// client; each round's ratio client / anchor is kept, and the rounds' minimum, median and
// maximum are printed. `--serve-home DIR` sets up the login screen's start for a timer
// outside the process (see serveHome). The login screen has no web view, so its anchor is
// a bare GTK process that shows a window and draws text (its first drawn frame); the home
// container's is a bare GTK + WebKitGTK process that draws a tiny page's first frame, and
// the portal's loads the same portal page from the same server.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <cstdio>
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

// A fresh application container pointed at the local server, in `home` or a new folder;
// with a stored login when asked.
std::vector<std::string> freshHome(bool signedIn, std::string home = {}) {
    if (home.empty()) {
        char tmpl[] = "/tmp/kelvo-bench-XXXXXX";
        home = mkdtemp(tmpl);
    }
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

struct Figure {
    std::string what;
    std::string anchor;
    double clientMs = 0;
    double anchorMs = 0;
    std::vector<double> ratios;  // client / anchor, one per round
};
// The averages of each benchmark that ran, for the summary at the end.
std::vector<Figure> figures;

// The portal page that the fixture account's login leads to.
std::string portalAddress() { return server().baseUrl() + "/portal/index.html?site=bjsz"; }

void coldStart(benchmark::State& state, const std::string& what, bool signedIn, const std::vector<std::string>& until,
               const std::string& anchorProgram, const std::vector<std::string>& anchorArgs) {
    std::vector<std::string> clientArgs{here() + "/../../app/kelvo"};
    clientArgs.insert(clientArgs.end(), until.begin(), until.end());
    clientArgs.insert(clientArgs.end(), {"--quit-after", "30"});
    std::vector<std::string> anchor{here() + "/" + anchorProgram};
    anchor.insert(anchor.end(), anchorArgs.begin(), anchorArgs.end());
    double clientTotal = 0, anchorTotal = 0;
    std::vector<double> ratios;
    // One round first that is not counted: whichever process ran first paid for reading the
    // libraries and fonts from disk, and its round's ratio said nothing about either.
    runProcess(anchor, {});
    runProcess(clientArgs, freshHome(signedIn));
    for (auto _ : state) {
        auto env = freshHome(signedIn);
        double a = runProcess(anchor, {});
        double c = runProcess(clientArgs, env);
        if (c < 0 || a < 0) {
            state.SkipWithError("a process failed (is there a display?)");
            return;
        }
        state.SetIterationTime(c);
        clientTotal += c;
        anchorTotal += a;
        ratios.push_back(c / a);
    }
    const double n = double(state.iterations());
    state.counters["client_ms"] = clientTotal / n * 1000;
    state.counters["anchor_ms"] = anchorTotal / n * 1000;
    state.counters["ratio"] = clientTotal / anchorTotal;
    figures.push_back({what, anchorProgram, clientTotal / n * 1000, anchorTotal / n * 1000, ratios});
}

void BM_ColdStartToLoginScreen(benchmark::State& state) {
    coldStart(state, "first launch, login screen drawn", false, {"--exit-on-screen", "LoginViewController2"},
              "kelvo_bare_gtk_text_start", {});
}
void BM_ColdStartToHomeWithStoredToken(benchmark::State& state) {
    coldStart(state, "stored token, home container drawn", true, {"--exit-on-screen", "STHomeViewController"},
              "kelvo_bare_webkit_start", {});
}
void BM_ColdStartToPortalLoadWithStoredToken(benchmark::State& state) {
    coldStart(state, "stored token, portal page loaded", true, {"--exit-on-load", portalAddress()},
              "kelvo_bare_webkit_start", {portalAddress()});
}

BENCHMARK(BM_ColdStartToLoginScreen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToHomeWithStoredToken)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToPortalLoadWithStoredToken)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// For a timer outside: writes a first launch's container into DIR (the guide seen), prints
// the environment that points the client at it and serves the platform until SIGTERM. The
// sides are then `kelvo_bare_gtk_text_start` and, with that environment, `kelvo
// --exit-on-screen LoginViewController2 --quit-after 30`.
int serveHome(const std::string& dir) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!std::filesystem::is_directory(dir)) return 2;
    for (const auto& line : freshHome(false, dir)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--serve-home") return serveHome(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("process start to                   client (mean) anchor (mean, run before the client each round)  "
                "client / anchor per round: min  median  max\n");
    for (auto& f : figures) {
        if (f.anchorMs <= 0 || f.ratios.empty()) continue;
        const char* anchor = f.anchor == "kelvo_bare_gtk_text_start"       ? "bare GTK window drawing text"
                             : f.what.find("portal") != std::string::npos ? "bare WebKitGTK, same page"
                                                                          : "bare WebKitGTK, tiny page";
        std::sort(f.ratios.begin(), f.ratios.end());
        const std::size_t k = f.ratios.size();
        const double median = k % 2 ? f.ratios[k / 2] : (f.ratios[k / 2 - 1] + f.ratios[k / 2]) / 2;
        std::printf("%-34s %8.1f ms  %8.1f ms %-30s %5.2fx %5.2fx %5.2fx%s\n", f.what.c_str(), f.clientMs, f.anchorMs,
                    anchor, f.ratios.front(), median, f.ratios.back(),
                    f.anchor == "kelvo_bare_gtk_text_start" ? " (goal: at most 1.5x)" : "");
    }
    return 0;
}
