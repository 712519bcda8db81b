#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/foundation/NotificationCenter.h"

namespace foundation {

// Key-path style observation of one property. observe() delivers the current value at
// once, then the value after every write (also an unchanged one), read back through
// the getter. Observers run on the thread that writes (the main thread here).
template <class T>
class Observable {
public:
    explicit Observable(std::function<T()> getter) : state_(std::make_shared<State>()) { state_->getter = std::move(getter); }

    [[nodiscard]] Observation observe(std::function<void(const T&)> fn, bool initial = true) {
        auto id = state_->nextId++;
        state_->observers.emplace(id, fn);
        if (initial) fn(state_->getter());
        return std::make_unique<Token>(state_, id);
    }

    // Called by the setter after each write.
    void didChange() {
        T value = state_->getter();
        // Copy: an observer may add or remove observations while being told.
        auto observers = state_->observers;
        for (auto& [id, fn] : observers) {
            if (state_->observers.count(id)) fn(value);
        }
    }

    std::size_t observerCount() const { return state_->observers.size(); }

private:
    struct State {
        std::function<T()> getter;
        std::map<std::size_t, std::function<void(const T&)>> observers;
        std::size_t nextId = 1;
    };
    struct Token : ObserverToken {
        Token(std::weak_ptr<State> s, std::size_t i) : state(std::move(s)), id(i) {}
        ~Token() override {
            if (auto s = state.lock()) s->observers.erase(id);
        }
        std::weak_ptr<State> state;
        std::size_t id;
    };
    std::shared_ptr<State> state_;
};

}  // namespace foundation
