/*
 * Keeps observers for each notification name in a map guarded by one mutex, keyed by increasing
 * ids so that delivery follows the order of adding. addObserver returns a token that holds only a
 * weak reference to the shared Impl and erases its entry when destroyed. post delivers at once on
 * the main thread, or otherwise queues the delivery on the main loop.
 */
#include "platform/foundation/NotificationCenter.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace foundation {

struct NotificationCenter::Impl {
    using Fn = std::function<void(const Notification&)>;
    mutable std::mutex mutex;
    // id order = order of adding
    std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Fn>>> observers;
    // Ids start at 1 and only grow, so a removed id is never handed out again.
    std::uint64_t nextId = 1;

    void deliver(const Notification& n) {
        // The observers are copied, then called with the mutex released, so a callback may add
        // observers, remove them or post without deadlocking.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Fn>>> targets;
        {
            std::lock_guard lock(mutex);
            auto it = observers.find(n.name);
            if (it == observers.end()) return;
            targets.assign(it->second.begin(), it->second.end());
        }
        for (auto& [id, fn] : targets) {
            // An observer removed by an earlier one in this delivery is not told.
            bool live;
            {
                std::lock_guard lock(mutex);
                auto it = observers.find(n.name);
                // Observers added during this delivery are not in `targets`, so they are first
                // told on the next post.
                live = it != observers.end() && it->second.count(id);
            }
            if (live) (*fn)(n);
        }
    }
};

namespace {

struct CenterToken : ObserverToken {
    // The weak reference lets a token outlive its centre; its destructor then does nothing.
    CenterToken(std::weak_ptr<NotificationCenter::Impl> i, std::string n, std::uint64_t d)
        : impl(std::move(i)), name(std::move(n)), id(d) {}
    ~CenterToken() override {
        auto i = impl.lock();
        if (!i) return;
        // The observer's function goes after the lock is released: its captures may
        // hold other observations of this centre.
        std::shared_ptr<NotificationCenter::Impl::Fn> dropped;
        std::lock_guard lock(i->mutex);
        auto it = i->observers.find(name);
        if (it == i->observers.end()) return;
        if (auto found = it->second.find(id); found != it->second.end()) {
            dropped = std::move(found->second);
            it->second.erase(found);
        }
        // The name's entry goes once it has no observers, so observerCount and deliver treat the
        // name as unknown.
        if (it->second.empty()) i->observers.erase(it);
    }
    std::weak_ptr<NotificationCenter::Impl> impl;
    std::string name;
    std::uint64_t id;
};

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated and never deleted, so the default centre is never destroyed at exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

Observation NotificationCenter::addObserver(const std::string& name, std::function<void(const Notification&)> fn) {
    std::lock_guard lock(impl_->mutex);
    auto id = impl_->nextId++;
    impl_->observers[name].emplace(id, std::make_shared<Impl::Fn>(std::move(fn)));
    return std::make_unique<CenterToken>(impl_, name, id);
}

void NotificationCenter::post(const std::string& name, std::optional<nlohmann::json> object) {
    Notification n{name, std::move(object)};
    if (isMainThread()) {
        impl_->deliver(n);
        return;
    }
    std::weak_ptr<Impl> weak = impl_;
    // The task holds only a weak reference; if the centre is gone when the main loop runs it, the
    // notification is dropped.
    foundation::post([weak, n = std::move(n)] {
        if (auto impl = weak.lock()) impl->deliver(n);
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->observers.find(name);
    return it == impl_->observers.end() ? 0 : it->second.size();
}

}  // namespace foundation
