#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace reactive {

// What a failed signal carries: a domain, a code, a user-info dictionary and the error's
// own description. Errors made for the screens hold their text under "msg".
struct Error {
    std::string domain;
    int code = 0;
    nlohmann::json userInfo = nlohmann::json::object();
    std::string description;

    // Empty domain, the code, user info {"msg": text}.
    static Error withMessage(int code, const std::string& text);
    // The text under "msg" when the user info holds one.
    std::optional<std::string> message() const;
};

// Ends a subscription (or anything else) once; later calls do nothing.
class Disposable {
public:
    explicit Disposable(std::function<void()> action = {}) : action_(std::move(action)) {}
    void dispose();
    bool isDisposed() const { return disposed_; }

private:
    std::function<void()> action_;
    bool disposed_ = false;
};

// The receiving end of one subscription. After an error or a completion nothing more is
// delivered and the subscription's clean-up runs. Events sent from another thread are
// handed to the main loop, so values, errors and completions always arrive on the main
// thread (in the order they were sent from that thread).
class Subscriber : public std::enable_shared_from_this<Subscriber> {
public:
    using Next = std::function<void(const nlohmann::json&)>;
    using Failed = std::function<void(const Error&)>;
    using Completed = std::function<void()>;

    Subscriber(Next next, Failed failed, Completed completed);

    void sendNext(const nlohmann::json& value);
    void sendError(const Error& error);
    void sendCompleted();

    // Runs when the subscription ends (terminal event or disposal); at once when it has.
    void addCleanup(std::function<void()> cleanup);
    void dispose();
    bool isFinished() const { return finished_; }

private:
    void finish();
    Next next_;
    Failed failed_;
    Completed completed_;
    std::vector<std::function<void()>> cleanups_;
    bool finished_ = false;
};

// Ends subscriptions when it goes: an owner keeps one so that signals reaching objects
// that outlive it (singletons) stop delivering when the owner is gone.
class Lifetime {
public:
    Lifetime();
    ~Lifetime();
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    struct State;
    std::weak_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// A stream of values that ends in one error or one completion. A signal made with
// create() runs its subscribe function once per subscription ("cold").
class Signal {
public:
    using DidSubscribe = std::function<void(const std::shared_ptr<Subscriber>&)>;

    // A signal that never sends anything.
    Signal();
    static Signal create(DidSubscribe didSubscribe);
    static Signal value(const nlohmann::json& v);  // one value, then completion
    static Signal empty();                         // completion at once
    static Signal error(const Error& e);           // the error at once

    // Keep the result to end the subscription early; dropping it does not end it.
    std::shared_ptr<Disposable> subscribe(Subscriber::Next next, Subscriber::Failed failed = {},
                                          Subscriber::Completed completed = {}) const;
    std::shared_ptr<Disposable> subscribeNext(Subscriber::Next next) const { return subscribe(std::move(next)); }
    std::shared_ptr<Disposable> subscribeError(Subscriber::Failed failed) const {
        return subscribe({}, std::move(failed));
    }
    std::shared_ptr<Disposable> subscribeCompleted(Subscriber::Completed completed) const {
        return subscribe({}, {}, std::move(completed));
    }

    Signal map(std::function<nlohmann::json(const nlohmann::json&)> fn) const;
    // The same events, but completes (and lets go of the source) when the lifetime ends;
    // subscribing after that completes at once.
    Signal takeUntil(const Lifetime& lifetime) const;

    // Once every signal has sent a value: an array of the latest value of each, again
    // after every later value. Fails with the first error; completes when all have.
    static Signal combineLatest(std::vector<Signal> signals);

private:
    DidSubscribe didSubscribe_;
};

// A signal fed by hand that hands every event sent so far to each new subscriber, then
// the later ones. Main thread only.
class ReplaySubject {
public:
    ReplaySubject();
    void sendNext(const nlohmann::json& value);
    void sendError(const Error& error);
    void sendCompleted();
    Signal signal() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace reactive
