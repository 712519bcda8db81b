#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Observable.h"
#include "platform/kits/reactive/Signal.h"

namespace reactive {

inline nlohmann::json toValue(const std::optional<std::string>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json();
}
template <class T>
nlohmann::json toValue(const T& v) {
    return nlohmann::json(v);
}

// The values of one observable property of `owner` (current value first, then after
// every write), reached through `accessor`. The signal holds the owner weakly: once the
// owner is gone a new subscription completes at once and live ones hear nothing more.
template <class Owner, class T>
Signal propertySignal(const std::shared_ptr<Owner>& owner, foundation::Observable<T>& (Owner::*accessor)()) {
    std::weak_ptr<Owner> weak = owner;
    return Signal::create([weak, accessor](const std::shared_ptr<Subscriber>& s) {
        auto strong = weak.lock();
        if (!strong) {
            s->sendCompleted();
            return;
        }
        auto token = std::make_shared<foundation::Observation>(
            ((*strong).*accessor)().observe([s](const T& v) { s->sendNext(toValue(v)); }));
        s->addCleanup([token] { token->reset(); });
    });
}

}  // namespace reactive
