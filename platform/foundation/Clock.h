#pragma once

#include <atomic>
#include <memory>

namespace foundation {

// The time source of the main run loop. The program runs on the real clock; tests
// swap in a ManualClock and move it forward with MainLoop::advance.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale; only differences mean anything.
    virtual double now() const = 0;
    // Seconds since the Unix epoch (for dates shown or stored).
    virtual double wallTime() const = 0;
    virtual bool isManual() const { return false; }
};

class RealClock final : public Clock {
public:
    double now() const override;
    double wallTime() const override;
};

class ManualClock final : public Clock {
public:
    // 2026-01-01T00:00:00Z unless told otherwise.
    explicit ManualClock(double wallStart = 1767225600.0) : wallStart_(wallStart) {}
    double now() const override { return now_.load(); }
    double wallTime() const override { return wallStart_ + now_.load(); }
    bool isManual() const override { return true; }
    void set(double t) { now_.store(t); }

private:
    std::atomic<double> now_{0.0};
    double wallStart_;
};

}  // namespace foundation
