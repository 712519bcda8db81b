/*
 * Implements the signal kit. A Subscriber is the one sink of a subscription; it drops its handlers
 * and runs its clean-ups on its first terminal event or disposal. Signal::subscribe builds a
 * Subscriber and hands it to the signal's subscribe function. The operators subscribe to their
 * sources and register the inner disposal as a clean-up, so ending the outer subscription ends the
 * inner one. Lifetime completes its registered subscribers when destroyed, and ReplaySubject
 * records events to replay them.
 */
#include "platform/kits/reactive/Signal.h"

#include "platform/foundation/RunLoop.h"

namespace reactive {

// The domain stays empty; the text is both the description and the "msg" entry.
Error Error::withMessage(int code, const std::string& text) {
    Error e;
    e.code = code;
    e.userInfo = {{"msg", text}};
    e.description = text;
    return e;
}

std::optional<std::string> Error::message() const {
    if (!userInfo.is_object()) return std::nullopt;
    auto it = userInfo.find("msg");
    if (it == userInfo.end() || it->is_null()) return std::nullopt;
    // A non-string "msg" comes back as its JSON text, so 42 gives "42"; a null entry counts as
    // none.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void Disposable::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // The action is taken out before it runs, so it runs once and the Disposable stops holding
    // what it captured.
    auto action = std::move(action_);
    action_ = nullptr;
    if (action) action();
}

Subscriber::Subscriber(Next next, Failed failed, Completed completed)
    : next_(std::move(next)), failed_(std::move(failed)), completed_(std::move(completed)) {}

void Subscriber::sendNext(const nlohmann::json& value) {
    // Off the main thread the call is re-posted with the subscriber kept alive, and the finished
    // check then happens on the main thread.
    if (!foundation::isMainThread()) {
        foundation::post([self = shared_from_this(), value] { self->sendNext(value); });
        return;
    }
    if (finished_) return;
    auto next = next_;  // the handler may end the subscription
    if (next) next(value);
}

void Subscriber::sendError(const Error& error) {
    if (!foundation::isMainThread()) {
        foundation::post([self = shared_from_this(), error] { self->sendError(error); });
        return;
    }
    if (finished_) return;
    auto failed = failed_;
    // keep holds this subscriber through finish(), whose clean-ups may drop its last other owner;
    // the handler is copied first because finish() clears it.
    auto keep = shared_from_this();
    finish();
    if (failed) failed(error);
}

void Subscriber::sendCompleted() {
    if (!foundation::isMainThread()) {
        foundation::post([self = shared_from_this()] { self->sendCompleted(); });
        return;
    }
    if (finished_) return;
    auto completed = completed_;
    auto keep = shared_from_this();
    finish();
    if (completed) completed();
}

void Subscriber::addCleanup(std::function<void()> cleanup) {
    if (!cleanup) return;
    // After the end a clean-up runs at once, so a subscribe function whose signal already finished
    // still releases what it set up.
    if (finished_) {
        cleanup();
        return;
    }
    cleanups_.push_back(std::move(cleanup));
}

void Subscriber::dispose() {
    // Disposal goes through the same clean-up path as a terminal event but calls no handler.
    if (!finished_) finish();
}

void Subscriber::finish() {
    finished_ = true;
    next_ = nullptr;
    failed_ = nullptr;
    completed_ = nullptr;
    // Clean-ups are moved out before running; one added while they run sees finished_ and runs at
    // once instead of joining this list.
    auto cleanups = std::move(cleanups_);
    cleanups_.clear();
    for (auto& c : cleanups) c();
}

struct Lifetime::State {
    std::vector<std::weak_ptr<Subscriber>> subscribers;
};

Lifetime::Lifetime() : state_(std::make_shared<State>()) {}

Lifetime::~Lifetime() {
    // Subscribers are taken and the state dropped before completing them, so takeUntil
    // subscriptions made from here on see the lifetime as gone.
    auto subscribers = std::move(state_->subscribers);
    state_.reset();
    for (auto& w : subscribers) {
        if (auto s = w.lock()) s->sendCompleted();
    }
}

// The default subscribe function does nothing, so a default signal never sends and never ends.
Signal::Signal() : didSubscribe_([](const std::shared_ptr<Subscriber>&) {}) {}

Signal Signal::create(DidSubscribe didSubscribe) {
    Signal s;
    // A null function keeps that do-nothing default.
    if (didSubscribe) s.didSubscribe_ = std::move(didSubscribe);
    return s;
}

Signal Signal::value(const nlohmann::json& v) {
    return create([v](const std::shared_ptr<Subscriber>& s) {
        s->sendNext(v);
        s->sendCompleted();
    });
}

Signal Signal::empty() {
    return create([](const std::shared_ptr<Subscriber>& s) { s->sendCompleted(); });
}

Signal Signal::error(const Error& e) {
    return create([e](const std::shared_ptr<Subscriber>& s) { s->sendError(e); });
}

std::shared_ptr<Disposable> Signal::subscribe(Subscriber::Next next, Subscriber::Failed failed,
                                              Subscriber::Completed completed) const {
    auto subscriber = std::make_shared<Subscriber>(std::move(next), std::move(failed), std::move(completed));
    didSubscribe_(subscriber);
    // The Disposable holds the subscriber weakly; the subscriber lives only through what the
    // subscribe function captured, and disposing after it is gone does nothing.
    std::weak_ptr<Subscriber> weak = subscriber;
    return std::make_shared<Disposable>([weak] {
        if (auto s = weak.lock()) s->dispose();
    });
}

Signal Signal::map(std::function<nlohmann::json(const nlohmann::json&)> fn) const {
    auto source = *this;
    return create([source, fn](const std::shared_ptr<Subscriber>& s) {
        auto inner = source.subscribe([s, fn](const nlohmann::json& v) { s->sendNext(fn(v)); },
                                      [s](const Error& e) { s->sendError(e); }, [s] { s->sendCompleted(); });
        // Ending the outer subscription disposes the source subscription.
        s->addCleanup([inner] { inner->dispose(); });
    });
}

Signal Signal::takeUntil(const Lifetime& lifetime) const {
    auto source = *this;
    std::weak_ptr<Lifetime::State> weakLifetime = lifetime.state();
    return create([source, weakLifetime](const std::shared_ptr<Subscriber>& s) {
        auto state = weakLifetime.lock();
        if (!state) {
            s->sendCompleted();
            return;
        }
        // Expired entries are pruned on each new subscription, so the list does not grow with
        // ended ones.
        std::erase_if(state->subscribers, [](const auto& w) { return w.expired(); });
        state->subscribers.push_back(s);
        auto inner = source.subscribe([s](const nlohmann::json& v) { s->sendNext(v); },
                                      [s](const Error& e) { s->sendError(e); }, [s] { s->sendCompleted(); });
        s->addCleanup([inner] { inner->dispose(); });
    });
}

Signal Signal::combineLatest(std::vector<Signal> signals) {
    return create([signals](const std::shared_ptr<Subscriber>& s) {
        struct Latest {
            std::vector<std::optional<nlohmann::json>> values;
            std::size_t completed = 0;
        };
        auto latest = std::make_shared<Latest>();
        latest->values.resize(signals.size());
        // With no signals it completes at once instead of waiting for a first value that never
        // comes.
        if (signals.empty()) {
            s->sendCompleted();
            return;
        }
        for (std::size_t i = 0; i < signals.size(); ++i) {
            auto inner = signals[i].subscribe(
                [s, latest, i](const nlohmann::json& v) {
                    latest->values[i] = v;
                    nlohmann::json all = nlohmann::json::array();
                    for (const auto& each : latest->values) {
                        // Nothing goes out until every slot holds a value: with two signals, A
                        // sends 1 (nothing), B sends 2 gives [1,2], then A sends 3 gives [3,2].
                        if (!each) return;
                        all.push_back(*each);
                    }
                    s->sendNext(all);
                },
                [s](const Error& e) { s->sendError(e); },
                [s, latest] {
                    // A signal that completes without ever sending still counts, and the
                    // combination completes when every one has.
                    if (++latest->completed == latest->values.size()) s->sendCompleted();
                });
            s->addCleanup([inner] { inner->dispose(); });
        }
    });
}

struct ReplaySubject::State {
    struct Event {
        enum class Kind { Next, Error, Completed } kind;
        nlohmann::json value;
        Error error;
    };
    std::vector<Event> events;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    bool finished = false;

    void deliver(const Event& e, const std::shared_ptr<Subscriber>& s) {
        switch (e.kind) {
            case Event::Kind::Next: s->sendNext(e.value); break;
            case Event::Kind::Error: s->sendError(e.error); break;
            case Event::Kind::Completed: s->sendCompleted(); break;
        }
    }
    void send(Event e) {
        if (finished) return;
        // An error or completion finishes the subject, and sends after that are ignored.
        if (e.kind != Event::Kind::Next) finished = true;
        events.push_back(e);
        auto subs = subscribers;
        // Delivery walks a copy, and on a terminal event the subject first lets go of its
        // subscribers, so clean-ups that edit the list do not disturb the walk.
        if (finished) subscribers.clear();
        for (auto& s : subs) deliver(e, s);
    }
};

ReplaySubject::ReplaySubject() : state_(std::make_shared<State>()) {}

void ReplaySubject::sendNext(const nlohmann::json& value) {
    state_->send({State::Event::Kind::Next, value, {}});
}

void ReplaySubject::sendError(const Error& error) {
    state_->send({State::Event::Kind::Error, nullptr, error});
}

void ReplaySubject::sendCompleted() {
    state_->send({State::Event::Kind::Completed, nullptr, {}});
}

Signal ReplaySubject::signal() const {
    auto state = state_;
    return Signal::create([state](const std::shared_ptr<Subscriber>& s) {
        // Replay walks a copy of the events and stops as soon as the subscriber has ended.
        auto events = state->events;
        for (const auto& e : events) {
            if (s->isFinished()) return;
            state->deliver(e, s);
        }
        // A live subject holds its subscribers until it ends or they are disposed.
        if (!state->finished && !s->isFinished()) {
            state->subscribers.push_back(s);
            std::weak_ptr<State> weakState = state;
            // Removal matches by raw pointer so the clean-up does not hold the subscriber, and it
            // locks the state weakly so a destroyed subject is skipped.
            Subscriber* raw = s.get();
            s->addCleanup([weakState, raw] {
                auto st = weakState.lock();
                if (!st) return;
                std::erase_if(st->subscribers, [raw](const auto& each) { return each.get() == raw; });
            });
        }
    });
}

}  // namespace reactive
