/*
 * Drives the process's main loop on GLib's default context through one custom GSource, which runs
 * posted tasks and due timers kept in Impl under one mutex. Timers sit in a map by id plus an
 * ordered map keyed by (due, seq), so the earliest is at begin() and ties run in creation order.
 * With the real clock, the source's readiness sets poll timeouts; with a manual clock, timers fire
 * only through advance(). post, after and every may be called from any thread, and the tasks run
 * on whichever thread iterates the context.
 */
#include "platform/foundation/RunLoop.h"

#include <glib.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace foundation {

double RealClock::now() const {
    using namespace std::chrono;
    // Seconds on the monotonic clock, used for timer due times.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::wallTime() const {
    using namespace std::chrono;
    // Seconds since the Unix epoch on the system clock.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

struct TimerEntry {
    double due = 0;
    double interval = 0;  // 0: one shot
    // Breaks ties between equal due times and gives each re-arming a new order key.
    std::uint64_t seq = 0;
    // Shared so a popped task can run after the lock is released, even if it is cancelled
    // meanwhile.
    std::shared_ptr<Task> task;
};

using OrderKey = std::pair<double, std::uint64_t>;

}  // namespace

struct MainLoop::Impl {
    mutable std::mutex mutex;
    std::deque<Task> posted;
    std::unordered_map<TimerId, TimerEntry> timers;
    // Every key here must match its entry's (due, seq) in `timers`; cancel erases by that key.
    std::map<OrderKey, TimerId> order;
    std::uint64_t nextId = 1;
    std::uint64_t nextSeq = 1;
    std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    // Clocks swapped out stay alive: clock() and useManualClock() hand out references
    // that other threads may still be reading through.
    std::vector<std::shared_ptr<Clock>> retiredClocks;
    // The thread that constructs the loop, which is the first caller of shared().
    std::thread::id mainThread = std::this_thread::get_id();
    GMainContext* context = nullptr;
    GSource* source = nullptr;
    GMainLoop* loop = nullptr;

    // Caller holds the mutex.
    void insertLocked(TimerId id, TimerEntry entry) {
        order.emplace(OrderKey{entry.due, entry.seq}, id);
        timers.emplace(id, std::move(entry));
    }

    // Caller holds the mutex. Removes the earliest timer due at or before `limit`,
    // re-arming it first when it repeats, and hands back its task.
    std::shared_ptr<Task> popDueLocked(double limit, double* dueOut) {
        if (order.empty()) return nullptr;
        auto first = order.begin();
        // The key's first member is the due time.
        if (first->first.first > limit) return nullptr;
        TimerId id = first->second;
        order.erase(first);
        auto it = timers.find(id);
        TimerEntry entry = it->second;
        if (dueOut) *dueOut = entry.due;
        // A repeating timer re-arms from its previous due time, not from now, so missed periods
        // fire back to back. Example: interval 1, due 10, limit 12.5 runs it at 10, 11 and 12, and
        // leaves it due at 13.
        if (entry.interval > 0) {
            it->second.due = entry.due + entry.interval;
            it->second.seq = nextSeq++;
            order.emplace(OrderKey{it->second.due, it->second.seq}, id);
        } else {
            timers.erase(it);
        }
        return entry.task;
    }

    bool hasPosted() const {
        std::lock_guard lock(mutex);
        return !posted.empty();
    }

    void runPosted() {
        for (;;) {
            std::deque<Task> batch;
            {
                std::lock_guard lock(mutex);
                if (posted.empty()) return;
                // The whole queue is taken at once; tasks posted while this batch runs are picked
                // up by the next pass, and the function returns only when a pass finds nothing.
                batch.swap(posted);
            }
            for (auto& t : batch) {
                if (t) t();
            }
        }
    }

    // Real clock: runs the timers that are due now.
    void runDueTimers() {
        std::shared_ptr<Clock> c;
        {
            std::lock_guard lock(mutex);
            c = clock;
        }
        // With a manual clock, timers run only from advance().
        if (c->isManual()) return;
        // The limit is fixed on entry, so a timer re-armed past it waits for a later dispatch.
        const double limit = c->now();
        // Bounded so a zero-interval repeating timer cannot starve I/O.
        for (int i = 0; i < 1000; ++i) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard lock(mutex);
                task = popDueLocked(limit, nullptr);
            }
            if (!task) return;
            (*task)();
            // Tasks posted by a timer run before the next timer.
            runPosted();
        }
    }

    // Milliseconds until the next real-clock timer, -1 when none, 0 when ready.
    int readiness() const {
        std::lock_guard lock(mutex);
        if (!posted.empty()) return 0;
        // -1 makes poll wait with no timeout; post and after wake it from other threads.
        if (clock->isManual() || order.empty()) return -1;
        double wait = order.begin()->first.first - clock->now();
        if (wait <= 0) return 0;
        // Rounds up so poll never wakes early. Example: 1.2 ms left gives 2 ms.
        return static_cast<int>(std::ceil(wait * 1000.0));
    }
};

namespace {

struct LoopSource {
    // GSource must be the first member: g_source_new allocates sizeof(LoopSource), and the
    // callbacks cast GSource* back to it.
    GSource base;
    MainLoop::Impl* impl;
};

gboolean sourcePrepare(GSource* s, gint* timeout) {
    int r = reinterpret_cast<LoopSource*>(s)->impl->readiness();
    *timeout = r;
    // Answering ready here lets GLib dispatch without polling first.
    return r == 0;
}

gboolean sourceCheck(GSource* s) { return reinterpret_cast<LoopSource*>(s)->impl->readiness() == 0; }

gboolean sourceDispatch(GSource* s, GSourceFunc, gpointer) {
    auto* impl = reinterpret_cast<LoopSource*>(s)->impl;
    impl->runPosted();
    impl->runDueTimers();
    // Keeps the source attached for the life of the loop.
    return G_SOURCE_CONTINUE;
}

// Prepare, check and dispatch are given; finalize and the closure hooks are left empty.
GSourceFuncs loopSourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

}  // namespace

MainLoop& MainLoop::shared() {
    // Never destroyed: work may still be posted while the process exits.
    static MainLoop* loop = new MainLoop();
    return *loop;
}

MainLoop::MainLoop() : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_default();
    // The reference taken here is dropped in the destructor.
    g_main_context_ref(impl_->context);
    impl_->source = g_source_new(&loopSourceFuncs, sizeof(LoopSource));
    reinterpret_cast<LoopSource*>(impl_->source)->impl = impl_.get();
    g_source_set_priority(impl_->source, G_PRIORITY_DEFAULT);
    g_source_attach(impl_->source, impl_->context);
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
}

MainLoop::~MainLoop() {
    g_source_destroy(impl_->source);
    g_source_unref(impl_->source);
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

void MainLoop::post(Task task) {
    bool wasEmpty;
    {
        std::lock_guard lock(impl_->mutex);
        wasEmpty = impl_->posted.empty();
        impl_->posted.push_back(std::move(task));
    }
    // Only another thread can find the loop asleep in poll; the main thread's own posts
    // are seen when the loop next prepares its sources.
    if (wasEmpty && !isMainThread()) g_main_context_wakeup(impl_->context);
}

TimerId MainLoop::after(double seconds, Task task) {
    TimerId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextId++;
        TimerEntry e;
        // A negative delay counts as zero, so the task runs on the next dispatch.
        e.due = impl_->clock->now() + std::max(0.0, seconds);
        e.seq = impl_->nextSeq++;
        e.task = std::make_shared<Task>(std::move(task));
        impl_->insertLocked(id, std::move(e));
    }
    // Wakes a poll that may be sleeping with a timeout computed before this timer existed.
    if (!isMainThread()) g_main_context_wakeup(impl_->context);
    return id;
}

TimerId MainLoop::every(double interval, Task task, double firstDelay) {
    TimerId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextId++;
        TimerEntry e;
        // A zero interval would re-arm at the same instant forever.
        e.interval = std::max(interval, 1e-3);
        // A negative firstDelay puts the first run one interval away. Example: now 5, every(2, t)
        // gives due 7; every(2, t, 0) gives due 5.
        e.due = impl_->clock->now() + (firstDelay < 0 ? e.interval : firstDelay);
        e.seq = impl_->nextSeq++;
        e.task = std::make_shared<Task>(std::move(task));
        impl_->insertLocked(id, std::move(e));
    }
    if (!isMainThread()) g_main_context_wakeup(impl_->context);
    return id;
}

void MainLoop::cancel(TimerId id) {
    // The task is destroyed outside the lock: its captures may post or cancel again.
    std::shared_ptr<Task> dropped;
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    dropped = std::move(it->second.task);
    // popDueLocked keeps `order` and `timers` in step on re-arm, so this key always matches.
    // Cancelling a repeating timer from inside its own run removes the next run, and the running
    // task stays alive through the caller's pointer.
    impl_->order.erase(OrderKey{it->second.due, it->second.seq});
    impl_->timers.erase(it);
}

bool MainLoop::isScheduled(TimerId id) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timers.count(id) != 0;
}

bool MainLoop::isMainThread() const { return std::this_thread::get_id() == impl_->mainThread; }

const Clock& MainLoop::clock() const {
    std::lock_guard lock(impl_->mutex);
    // The reference outlives the lock; retiredClocks keeps the old clock alive if it is swapped
    // afterwards.
    return *impl_->clock;
}

double MainLoop::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clock->now();
}

double MainLoop::wallTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clock->wallTime();
}

ManualClock& MainLoop::useManualClock() {
    auto manual = std::make_shared<ManualClock>();
    // Posted tasks and timers are dropped because their due times belong to the old clock.
    reset();
    std::lock_guard lock(impl_->mutex);
    impl_->retiredClocks.push_back(std::move(impl_->clock));
    impl_->clock = manual;
    return *manual;
}

void MainLoop::useRealClock() {
    reset();
    std::lock_guard lock(impl_->mutex);
    impl_->retiredClocks.push_back(std::move(impl_->clock));
    impl_->clock = std::make_shared<RealClock>();
}

void MainLoop::advance(double seconds) {
    std::shared_ptr<Clock> c;
    {
        std::lock_guard lock(impl_->mutex);
        c = impl_->clock;
    }
    // advance works only while a ManualClock is installed.
    auto* manual = dynamic_cast<ManualClock*>(c.get());
    if (!manual) {
        g_warning("MainLoop::advance needs the manual clock");
        return;
    }
    const double target = manual->now() + std::max(0.0, seconds);
    impl_->runPosted();
    for (;;) {
        std::shared_ptr<Task> task;
        double due = 0;
        {
            std::lock_guard lock(impl_->mutex);
            task = impl_->popDueLocked(target, &due);
        }
        if (!task) break;
        // The clock is moved to each timer's due time before it runs, so the task sees its own
        // time; a due time already past is not moved back. Example: now 0, timers at 1 and 3,
        // advance(2) runs the first timer at 1, stops at 3, then sets the clock to 2.
        if (due > manual->now()) manual->set(due);
        (*task)();
        impl_->runPosted();
    }
    manual->set(target);
    impl_->runPosted();
}

void MainLoop::runPending() {
    // Bounded: a source that is always ready must not hang the caller.
    for (int i = 0; i < 10000; ++i) {
        // A non-blocking iteration; the loop ends once an iteration dispatches nothing and no task
        // is posted.
        bool dispatched = g_main_context_iteration(impl_->context, FALSE);
        if (!dispatched && !impl_->hasPosted()) break;
    }
    impl_->runPosted();
}

bool MainLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    using namespace std::chrono;
    // The deadline uses the steady clock, whichever clock the loop has installed.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
    // A ticking source so a blocking iteration wakes to look at the deadline.
    GSource* tick = g_timeout_source_new(10);
    // The callback does nothing; the source exists only to wake the blocking iteration at least
    // every 10 ms.
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, impl_->context);
    bool ok = false;
    for (;;) {
        impl_->runPosted();
        if (pred()) {
            ok = true;
            break;
        }
        if (steady_clock::now() >= deadline) break;
        g_main_context_iteration(impl_->context, TRUE);
    }
    // The tick source is removed on both exits, success or timeout.
    g_source_destroy(tick);
    g_source_unref(tick);
    return ok;
}

// Blocks in GLib's loop until quit() is called.
void MainLoop::run() { g_main_loop_run(impl_->loop); }

void MainLoop::quit() { g_main_loop_quit(impl_->loop); }

void MainLoop::reset() {
    // Dropped work is destroyed outside the lock: its captures may post again.
    std::deque<Task> posted;
    std::unordered_map<TimerId, TimerEntry> timers;
    {
        std::lock_guard lock(impl_->mutex);
        // The dropped tasks and timers are destroyed when these locals leave scope, after the lock
        // is released.
        posted.swap(impl_->posted);
        timers.swap(impl_->timers);
        impl_->order.clear();
    }
}

std::size_t MainLoop::pendingTimerCount() const {
    std::lock_guard lock(impl_->mutex);
    // Counts repeating timers as well as pending one-shot timers.
    return impl_->timers.size();
}

}  // namespace foundation
