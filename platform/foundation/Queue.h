#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace foundation {

// A queue that runs its work one item at a time, in order, on a thread of its own.
// Destroying it finishes the work already queued.
class SerialQueue {
public:
    explicit SerialQueue(std::string label = "serial");
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    // Blocks until everything queued so far has run (tests and shutdown; never from
    // the queue's own thread).
    void waitIdle();
    const std::string& label() const { return label_; }
    bool isCurrent() const;

private:
    // Shared with the queue's thread, which may outlive the queue when the queue's
    // last owner is released from inside its own work.
    struct State;
    static void loop(const std::shared_ptr<State>& state);
    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The process-wide concurrent queue (a small thread pool).
class GlobalQueue {
public:
    static GlobalQueue& shared();
    void async(Task task);
    // Waits on the main loop's clock, then runs the task on the pool.
    void asyncAfter(double seconds, Task task);
    // Tests: blocks until the pool has nothing queued or running.
    void waitIdle();

private:
    GlobalQueue();
    ~GlobalQueue();
    void worker();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<Task> tasks_;
    int running_ = 0;
    bool stopping_ = false;
    // Workers waiting for a task, and how many may be started.
    std::size_t idle_ = 0;
    const std::size_t limit_;
    std::vector<std::thread> threads_;
};

inline void globalAsync(Task task) { GlobalQueue::shared().async(std::move(task)); }

// A counting semaphore. Waiting on the main thread would stall the run loop; wait()
// refuses there (logs and returns at once) so a fault shows instead of hanging.
class Semaphore {
public:
    explicit Semaphore(int initial = 0) : sem_(initial) {}
    void signal() { sem_.release(); }
    void wait();
    // Returns false when `seconds` passed without a signal.
    bool waitFor(double seconds);

private:
    std::counting_semaphore<1 << 20> sem_;
};

}  // namespace foundation
