/*
 * Tracks network reachability from GIO's default network monitor and hands status changes to one
 * callback block. All state sits in Impl behind one mutex. The monitor is read and its signal
 * connected only on the main thread, and calls from other threads are posted there. A forced
 * override takes precedence over the monitored value, and report() fires the block only while
 * monitoring and only when the visible status differs from the last one it reported.
 */
#include "platform/net/Reachability.h"

#include <gio/gio.h>

#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace net {

struct Reachability::Impl {
    mutable std::mutex mutex;
    bool monitoring = false;
    std::optional<Status> override;
    Status monitored = Status::Unknown;
    std::function<void(Status)> block;
    GNetworkMonitor* monitor = nullptr;
    gulong handler = 0;
    // Last status handed to the block; nullopt makes the next report fire whatever the status is.
    std::optional<Status> lastReported;
};

Reachability& Reachability::shared() {
    static Reachability* r = new Reachability();  // lives for the process
    return *r;
}

Reachability::Reachability() : impl_(std::make_unique<Impl>()) {}
Reachability::~Reachability() = default;

namespace {

// Emitted on the main context; re-reading the monitor reports the change.
void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
    // The monitor is already set at this point, so this only refreshes the monitored status and
    // reports it; it does not connect a second handler.
    static_cast<Reachability*>(data)->startMonitoring();
}

}  // namespace

void Reachability::startMonitoring() {
    if (!foundation::isMainThread()) {
        foundation::post([this] { startMonitoring(); });
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // The handler is connected once, so repeated starts from the signal do not stack handlers.
        if (!impl_->monitor) {
            impl_->monitor = g_network_monitor_get_default();
            impl_->handler = g_signal_connect(impl_->monitor, "network-changed", G_CALLBACK(onNetworkChanged), this);
        }
        impl_->monitoring = true;
        impl_->monitored = g_network_monitor_get_network_available(impl_->monitor) ? Status::Reachable
                                                                                   : Status::NotReachable;
    }
    report();
}

void Reachability::stopMonitoring() {
    std::lock_guard lock(impl_->mutex);
    impl_->monitoring = false;
    impl_->monitored = Status::Unknown;
    // Cleared so a later start reports the status again even if it is unchanged.
    impl_->lastReported.reset();
    if (impl_->monitor && impl_->handler) g_signal_handler_disconnect(impl_->monitor, impl_->handler);
    impl_->handler = 0;
    impl_->monitor = nullptr;  // the default monitor belongs to GIO
}

bool Reachability::isMonitoring() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->monitoring;
}

Reachability::Status Reachability::status() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->override) return *impl_->override;
    return impl_->monitoring ? impl_->monitored : Status::Unknown;
}

bool Reachability::isReachable() const { return status() != Status::NotReachable; }

void Reachability::setStatusChangeBlock(std::function<void(Status)> block) {
    std::lock_guard lock(impl_->mutex);
    impl_->block = std::move(block);
}

void Reachability::setOverride(std::optional<Status> status) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->override = status;
    }
    if (foundation::isMainThread()) {
        report();
    } else {
        foundation::post([this] { report(); });
    }
}

// Main thread: tells the block when the visible status changed while monitoring.
void Reachability::report() {
    std::function<void(Status)> block;
    // status() takes the mutex itself, and std::mutex is not recursive, so it must be read before
    // locking.
    Status now = status();
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->monitoring || impl_->lastReported == now) return;
        impl_->lastReported = now;
        block = impl_->block;
    }
    // Called outside the lock so the block may call status() or setOverride without deadlocking.
    if (block) block(now);
}

}  // namespace net
