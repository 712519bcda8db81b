/*
 * Runs a command's body signal and mirrors it into a replay subject, so late subscribers to an
 * execution still see its events. executing_ is set when a run starts and cleared through
 * setExecuting, which also notifies the observable, before the terminal event is forwarded.
 */
#include "platform/kits/reactive/Command.h"

#include "platform/kits/reactive/Property.h"

namespace reactive {

std::shared_ptr<Command> Command::create(Body body) {
    return std::make_shared<Command>(std::move(body));
}

// The observable reads executing_ through a lambda on this, so it always reports the current flag.
Command::Command(Body body) : body_(std::move(body)), executingObservable_([this] { return executing_; }) {}

void Command::setExecuting(bool e) {
    executing_ = e;
    executingObservable_.didChange();
}

Signal Command::execute(const nlohmann::json& input) {
    // A busy command answers an error signal without touching executing_ or calling the body.
    if (executing_) {
        Error busy;
        busy.domain = kErrorDomain;
        busy.code = kErrorNotEnabled;
        busy.description = "The command is busy and cannot be executed";
        return Signal::error(busy);
    }
    setExecuting(true);
    ReplaySubject subject;
    auto self = shared_from_this();  // an execution keeps its command alive until it ends
    // With no body the empty signal completes during subscribe on the main thread, so executing
    // turns true and then false before execute returns.
    Signal body = body_ ? body_(input) : Signal::empty();
    body.subscribe([subject](const nlohmann::json& v) mutable { subject.sendNext(v); },
                   [subject, self](const Error& e) mutable {
                       self->setExecuting(false);
                       subject.sendError(e);
                   },
                   [subject, self]() mutable {
                       self->setExecuting(false);
                       subject.sendCompleted();
                   });
    return subject.signal();
}

Signal Command::executing() {
    return propertySignal(shared_from_this(), &Command::executingObservable);
}

}  // namespace reactive
