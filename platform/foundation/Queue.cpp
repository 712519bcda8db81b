#include "platform/foundation/Queue.h"

#include <chrono>
#include <cstdio>

namespace foundation {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // last owner released from inside its own work
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void SerialQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            if (stopping_) return;
            continue;
        }
        Task t = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        if (t) t();
        t = nullptr;
        lock.lock();
        busy_ = false;
        if (tasks_.empty()) idleCv_.notify_all();
    }
}

GlobalQueue& GlobalQueue::shared() {
    static GlobalQueue* queue = new GlobalQueue();  // lives as long as the process
    return *queue;
}

GlobalQueue::GlobalQueue() {
    unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { worker(); });
}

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
    }
    cv_.notify_one();
}

void GlobalQueue::asyncAfter(double seconds, Task task) {
    MainLoop::shared().after(seconds, [this, task = std::move(task)]() mutable { async(std::move(task)); });
}

void GlobalQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void GlobalQueue::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_ && tasks_.empty()) return;
        Task t = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        if (t) t();
        t = nullptr;
        lock.lock();
        --running_;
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
    return sem_.try_acquire_for(std::chrono::duration<double>(seconds));
}

}  // namespace foundation
