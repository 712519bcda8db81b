/*
 * Answers location requests from a simulated device: each request becomes a pending entry in the
 * shared simulator's queue, unless the privacy flags or the key refuse it at once, or a standing
 * answer answers it at once. The key and privacy flags are process-wide globals behind one mutex;
 * the queue, the standing answer and the id counter are used without a lock. Every ending
 * (refusal, standing answer, answer(), time-out) goes through Impl::finish, which runs a request's
 * completion at most once and posts it to the main loop.
 */
#include "platform/kits/location/LocationManager.h"

#include <deque>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace location {

namespace {

struct Globals {
    std::mutex mutex;
    std::string key;
    bool privacyShown = false;
    bool privacyContains = false;
    bool privacyAgreed = false;
};

Globals& globals() {
    static Globals g;
    return g;
}

struct Pending {
    std::uint64_t id = 0;
    bool withReGeocode = false;
    LocatingCompletion completion;
    foundation::TimerId timer = 0;
};

}  // namespace

struct LocationSimulator::Impl {
    std::deque<std::shared_ptr<Pending>> pending;
    std::optional<Standing> standing;
    std::uint64_t nextId = 1;

    void finish(const std::shared_ptr<Pending>& p, std::optional<Coordinate> fix, std::optional<ReGeocode> geo,
                std::optional<LocationError> error) {
        // A completion already moved out means the request has ended, so any later finish for it
        // does nothing.
        if (!p->completion) return;
        auto completion = std::move(p->completion);
        p->completion = nullptr;
        // Cancels the time-out so it cannot end a request that was already answered.
        if (p->timer) foundation::cancelTimer(p->timer);
        // The reverse geocode is dropped when the request did not ask for one, whatever the answer
        // carried.
        if (!p->withReGeocode) geo.reset();
        // Posting means the completion never runs inside requestLocation or answer, even for an
        // immediate refusal.
        foundation::post([completion, fix, geo, error] { completion(fix, geo, error); });
    }
};

struct LocationManager::State {};

void LocationManager::setApiKey(const std::string& key) {
    std::lock_guard lock(globals().mutex);
    globals().key = key;
}

std::string LocationManager::apiKey() {
    std::lock_guard lock(globals().mutex);
    return globals().key;
}

void LocationManager::updatePrivacyShow(bool shown, bool containsPrivacyInfo) {
    std::lock_guard lock(globals().mutex);
    globals().privacyShown = shown;
    globals().privacyContains = containsPrivacyInfo;
}

void LocationManager::updatePrivacyAgree(bool agreed) {
    std::lock_guard lock(globals().mutex);
    globals().privacyAgreed = agreed;
}

LocationManager::LocationManager() : state_(std::make_shared<State>()) {}
LocationManager::~LocationManager() = default;

bool LocationManager::requestLocation(bool withReGeocode, LocatingCompletion completion) {
    auto& sim = LocationSimulator::shared().impl();
    auto p = std::make_shared<Pending>();
    p->id = sim.nextId++;
    p->withReGeocode = withReGeocode;
    p->completion = std::move(completion);

    std::optional<LocationError> refusal;
    {
        std::lock_guard lock(globals().mutex);
        // All three privacy flags must be set; privacy is checked before the key, so a request
        // missing both gets kErrorPrivacyNotAgreed (555).
        if (!(globals().privacyShown && globals().privacyContains && globals().privacyAgreed))
            refusal = LocationError{kErrorPrivacyNotAgreed, "隐私合规检查未通过"};
        else if (globals().key.empty())
            refusal = LocationError{kErrorInvalidKey, "KEY错误"};
    }
    if (refusal) {
        sim.finish(p, std::nullopt, std::nullopt, refusal);
        return false;
    }
    // A standing answer ends the request at once; it is never queued and gets no timer.
    if (sim.standing) {
        sim.finish(p, sim.standing->fix, sim.standing->regeocode, sim.standing->error);
        return true;
    }
    // The fix and the reverse geocode each have their own limit; nobody answering ends
    // the request when both have run out.
    double limit = locationTimeout > 0 ? locationTimeout : 0;
    if (withReGeocode && reGeocodeTimeout > 0) limit += reGeocodeTimeout;
    std::weak_ptr<Pending> weak = p;
    // The timer holds the request weakly: once answer() pops it from the queue nothing else owns
    // it, so a timer that still fires finds nothing.
    p->timer = foundation::after(limit, [weak] {
        auto p = weak.lock();
        if (!p) return;
        auto& sim = LocationSimulator::shared().impl();
        // Removing it from the queue keeps answer() from reaching it; the timer id is cleared so
        // finish does not cancel the timer that is running.
        std::erase(sim.pending, p);
        p->timer = 0;
        sim.finish(p, std::nullopt, std::nullopt, LocationError{kErrorTimeOut, "定位超时"});
    });
    sim.pending.push_back(p);
    return true;
}

LocationSimulator::LocationSimulator() : impl_(std::make_unique<Impl>()) {}

LocationSimulator& LocationSimulator::shared() {
    // Allocated and never deleted, so the simulator stays valid even for timers or posts that run
    // during static destruction.
    static LocationSimulator* s = new LocationSimulator;
    return *s;
}

std::size_t LocationSimulator::pendingCount() const { return impl_->pending.size(); }

bool LocationSimulator::answer(std::optional<Coordinate> fix, std::optional<ReGeocode> regeocode,
                               std::optional<LocationError> error) {
    if (impl_->pending.empty()) return false;
    auto p = impl_->pending.front();
    impl_->pending.pop_front();
    impl_->finish(p, fix, regeocode, error);
    return true;
}

void LocationSimulator::setStanding(std::optional<Standing> standing) { impl_->standing = std::move(standing); }

const std::optional<LocationSimulator::Standing>& LocationSimulator::standing() const { return impl_->standing; }

// Cancelled timers and a cleared queue mean pending completions are dropped without ever being
// called.
void LocationSimulator::reset() {
    for (auto& p : impl_->pending)
        if (p->timer) foundation::cancelTimer(p->timer);
    impl_->pending.clear();
    impl_->standing.reset();
    std::lock_guard lock(globals().mutex);
    auto& g = globals();
    g.key.clear();
    g.privacyShown = g.privacyContains = g.privacyAgreed = false;
}

}  // namespace location
