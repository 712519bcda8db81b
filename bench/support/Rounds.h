#pragma once

// Rounds of a benchmark: its anchor (the bare library doing the same work the plain way)
// and the project in turn, anchor first, the figures of every round kept, and the ratio
// printed as min / median / max, since these machines' speed varies by half from one
// minute to the next. Header only, for every benchmark program.

#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds one call of `work` takes.
inline double timed(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return secondsSince(start);
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

// Rounds from KELVO_BENCH_ROUNDS, at least five.
inline int rounds(int fallback = 5) {
    int n = fallback;
    if (const char* env = std::getenv("KELVO_BENCH_ROUNDS")) n = std::atoi(env);
    return std::max(5, n);
}

// Each side's seconds, round by round.
struct Paired {
    std::vector<double> anchor, project;
    // Project time over anchor time, round by round: above 1 the project is slower.
    std::vector<double> cost() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < anchor.size() && i < project.size(); ++i) {
            if (anchor[i] > 0) out.push_back(project[i] / anchor[i]);
        }
        return out;
    }
    // Anchor time over project time, round by round: the project's speed, 1 = the anchor's.
    std::vector<double> speed() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < anchor.size() && i < project.size(); ++i) {
            if (project[i] > 0) out.push_back(anchor[i] / project[i]);
        }
        return out;
    }
};

// `rounds` rounds of the anchor, then the project; each returns its seconds (0 or less:
// a failed round, left out on both sides).
inline Paired alternate(int rounds, const std::function<double()>& anchor, const std::function<double()>& project) {
    Paired out;
    for (int i = 0; i < rounds; ++i) {
        const double a = anchor();
        const double p = project();
        if (a <= 0 || p <= 0) continue;
        out.anchor.push_back(a);
        out.project.push_back(p);
    }
    return out;
}

// "label: anchor 1.23 ms, project 1.50 ms (medians of 5 rounds); <ratio> min .. median .. max .. (goal)"
inline void printRatio(const std::string& label, const Paired& p, const std::vector<double>& ratios,
                       const char* ratioName, const char* goal, double unit, const char* unitName) {
    const Spread a = spread(p.anchor), q = spread(p.project), r = spread(ratios);
    std::printf("%s: anchor %.3f %s, project %.3f %s (medians of %zu rounds); %s min %.2f median %.2f max %.2f (%s)\n",
                label.c_str(), a.median * unit, unitName, q.median * unit, unitName, p.anchor.size(), ratioName, r.min,
                r.median, r.max, goal);
}

// Project time over anchor time (above 1: the project is slower).
inline void printCost(const std::string& label, const Paired& p, const char* goal, double unit = 1e3,
                      const char* unitName = "ms") {
    printRatio(label, p, p.cost(), "project/anchor time", goal, unit, unitName);
}

// Anchor time over project time: the project's speed (1: the anchor's).
inline void printSpeed(const std::string& label, const Paired& p, const char* goal, double unit = 1,
                       const char* unitName = "s") {
    printRatio(label, p, p.speed(), "speed (anchor/project time)", goal, unit, unitName);
}

// Runs a program with these arguments, no shell between, and returns what it wrote on its
// standard output; `status` gets its exit status (-1: it could not be started). With
// `secondsToExit` it gets the seconds from the start to the program's own exit, and what
// the program's leftover children write after that is not waited for.
inline std::string runProgram(const std::vector<std::string>& args, int* status = nullptr,
                              double* secondsToExit = nullptr) {
    if (status) *status = -1;
    int fds[2];
    if (args.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (spawned == 0) {
        const int exited = secondsToExit ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        char buffer[4096];
        for (;;) {
            if (exited >= 0) {
                pollfd watch[2] = {{fds[0], POLLIN, 0}, {exited, POLLIN, 0}};
                ::poll(watch, 2, -1);
                if (watch[1].revents != 0) {
                    // Gone: keep what it wrote, without waiting for its children's copies.
                    *secondsToExit = secondsSince(start);
                    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
                    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
                    break;
                }
            }
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, std::size_t(n));
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (secondsToExit && exited < 0) *secondsToExit = secondsSince(start);
        if (exited >= 0) ::close(exited);
        if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    ::close(fds[0]);
    return out;
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when missing. The peak
// there is this program's own: getrusage's outlives exec, so a child started by
// posix_spawn would report its parent's.
inline long statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, n) == 0) {
            kib = std::atol(line + n);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// This program's own file, to start it again as a child.
inline std::string ownPath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? std::size_t(n) : 0);
}

}  // namespace benchsupport
