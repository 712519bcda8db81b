#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace net {

// The shared network-reachability monitor (GNetworkMonitor). Until monitoring starts
// the status is Unknown, which callers treat as reachable. Tests and the desktop host
// can force a status with setOverride. Status changes are reported on the main thread.
class Reachability {
public:
    enum class Status { Unknown, NotReachable, Reachable };

    static Reachability& shared();

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    Status status() const;
    // Anything but NotReachable.
    bool isReachable() const;

    void setStatusChangeBlock(std::function<void(Status)> block);
    // A forced status (nullopt: back to the monitor). Reported at once while monitoring.
    void setOverride(std::optional<Status> status);

    struct Impl;

private:
    Reachability();
    ~Reachability();
    void report();
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
