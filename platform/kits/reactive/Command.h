#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/foundation/Observable.h"
#include "platform/kits/reactive/Signal.h"

namespace reactive {

// An action that runs one execution at a time. execute() subscribes to the body's
// signal at once and answers a signal of that execution which replays what it sent to
// anyone who subscribes later. An execution asked for while one runs fails at once with
// the command's own error (domain kErrorDomain, code kErrorNotEnabled, no "msg"), sends
// nothing and never reaches the body. Main thread only.
class Command : public std::enable_shared_from_this<Command> {
public:
    using Body = std::function<Signal(const nlohmann::json& input)>;

    static constexpr const char* kErrorDomain = "reactive.command";
    static constexpr int kErrorNotEnabled = 1;

    static std::shared_ptr<Command> create(Body body);
    explicit Command(Body body);

    Signal execute(const nlohmann::json& input = nullptr);

    // True from execute() until the execution's error or completion; it turns false
    // before that event reaches the execution's subscribers.
    bool isExecuting() const { return executing_; }
    // Observation of isExecuting (current value first, then every change).
    foundation::Observable<bool>& executingObservable() { return executingObservable_; }
    // Values of isExecuting as a signal (current first).
    Signal executing();

private:
    void setExecuting(bool e);
    Body body_;
    bool executing_ = false;
    foundation::Observable<bool> executingObservable_;
};

}  // namespace reactive
