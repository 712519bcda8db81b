#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

namespace foundation {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// The main run loop: posted work, timers on a swappable clock, and the GLib default
// main context (so libsoup and WebKitGTK callbacks arrive on the same thread).
//
// The thread that first calls shared() is the main thread. post/after/every/cancel may
// be called from any thread; everything they schedule runs on the main thread.
class MainLoop {
public:
    static MainLoop& shared();

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void post(Task task);
    // Runs task once, `seconds` from now on the loop's clock (0 or less: on the next turn).
    TimerId after(double seconds, Task task);
    // Runs task every `interval` seconds; the first run is `firstDelay` from now
    // (negative: one interval from now).
    TimerId every(double interval, Task task, double firstDelay = -1);
    // Cancels a timer; unknown or finished ids are ignored. A repeating timer may cancel
    // itself from inside its own task.
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;

    bool isMainThread() const;

    const Clock& clock() const;
    double now() const;
    double wallTime() const;
    // Tests: replaces the clock by a manual one starting at 0 and drops pending work.
    ManualClock& useManualClock();
    void useRealClock();

    // Manual clock only: moves time forward, running every timer that falls due in
    // due-time order (ties in scheduling order), together with posted work and work that
    // the run work schedules, then leaves the clock at now + seconds.
    void advance(double seconds);
    // Runs posted work and ready GLib sources without blocking.
    void runPending();
    // Iterates the loop until pred() holds or `timeoutSeconds` of real time pass.
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);
    // Runs until quit().
    void run();
    void quit();

    // Tests: drops every timer and every piece of posted work.
    void reset();
    std::size_t pendingTimerCount() const;

    struct Impl;

private:
    MainLoop();
    ~MainLoop();
    std::unique_ptr<Impl> impl_;
};

inline void post(Task task) { MainLoop::shared().post(std::move(task)); }
inline TimerId after(double seconds, Task task) { return MainLoop::shared().after(seconds, std::move(task)); }
inline TimerId every(double interval, Task task, double firstDelay = -1) {
    return MainLoop::shared().every(interval, std::move(task), firstDelay);
}
inline void cancelTimer(TimerId id) { MainLoop::shared().cancel(id); }
inline bool isMainThread() { return MainLoop::shared().isMainThread(); }

}  // namespace foundation
