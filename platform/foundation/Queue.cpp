/*
 * SerialQueue drains a task deque on one thread of its own, sharing its State with that thread.
 * GlobalQueue is a pool that starts threads on demand up to a limit. Both run each task with the
 * lock released and signal an idle condition once nothing is queued or running. asyncAfter passes
 * through a main loop timer before reaching the pool, and Semaphore will not block the main
 * thread.
 */
#include "platform/foundation/Queue.h"

#include <chrono>
#include <cstdio>

namespace foundation {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable idleCv;
    std::deque<Task> tasks;
    bool busy = false;
    bool stopping = false;
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    // The thread holds its own copy of the shared State, so the State outlives the queue if the
    // queue is destroyed from inside a task.
    thread_ = std::thread([state = state_] { loop(state); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (thread_.joinable()) {
        // A thread cannot join itself; std::thread::join would throw here.
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Released from inside its own work: the thread finishes what is queued on
            // the shared state and ends by itself.
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_one();
}

void SerialQueue::waitIdle() {
    std::unique_lock lock(state_->mutex);
    state_->idleCv.wait(lock, [this] { return state_->tasks.empty() && !state_->busy; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
        // Stopping ends the loop only once the deque is empty, so queued work still runs.
        if (state->tasks.empty()) {
            if (state->stopping) return;
            continue;
        }
        Task t = std::move(state->tasks.front());
        state->tasks.pop_front();
        state->busy = true;
        lock.unlock();
        if (t) t();
        // The task and its captures are destroyed before relocking, so their destructors may call
        // async without deadlocking.
        t = nullptr;
        lock.lock();
        state->busy = false;
        // Only an empty deque wakes waitIdle; `busy` is already false at this point.
        if (state->tasks.empty()) state->idleCv.notify_all();
    }
}

GlobalQueue& GlobalQueue::shared() {
    static GlobalQueue* queue = new GlobalQueue();  // lives as long as the process
    return *queue;
}

// Workers start as work comes and no worker is free, up to the limit: a start-up that
// queues one task does not pay for starting eight threads.
GlobalQueue::GlobalQueue() : limit_(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}

GlobalQueue::~GlobalQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void GlobalQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // A thread starts only when queued tasks outnumber idle workers. Example: with one idle
        // worker and a first task queued, 1 > 1 fails and no thread starts.
        if (tasks_.size() > idle_ && threads_.size() < limit_) threads_.emplace_back([this] { worker(); });
    }
    cv_.notify_one();
}

void GlobalQueue::asyncAfter(double seconds, Task task) {
    // The timer fires on the main loop's thread, which only hands the task to the pool.
    MainLoop::shared().after(seconds, [this, task = std::move(task)]() mutable { async(std::move(task)); });
}

void GlobalQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void GlobalQueue::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        // Workers keep draining queued tasks after stopping is set, and end only when the deque is
        // empty.
        if (stopping_ && tasks_.empty()) return;
        Task t = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        if (t) t();
        t = nullptr;
        lock.lock();
        --running_;
        // Wakes waitIdle only when nothing is queued and no worker is still running a task.
        if (tasks_.empty() && running_ == 0) idleCv_.notify_all();
    }
}

void Semaphore::wait() {
    if (isMainThread()) {
        std::fprintf(stderr, "Semaphore::wait refused on the main thread\n");
        return;
    }
    sem_.acquire();
}

bool Semaphore::waitFor(double seconds) {
    if (isMainThread()) {
        std::fprintf(stderr, "Semaphore::waitFor refused on the main thread\n");
        return false;
    }
    // The wait runs on the steady clock for the given seconds and returns whether a signal was
    // taken.
    return sem_.try_acquire_for(std::chrono::duration<double>(seconds));
}

}  // namespace foundation
