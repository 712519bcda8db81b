/*
 * Tests the reactive kit: commands that run one execution at a time, signals that deliver on the
 * main thread, combined and property-backed signals, control bindings, and lifetime-bound
 * subscriptions. Log records each event as a tagged string, together with whether it arrived on
 * the main thread. ManualCommand keeps each execution's subscriber so that a test can send values
 * or end that execution by hand. Owner wraps an optional string in an Observable that is told
 * about every set. The tests drive these helpers and compare the full lists of events.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/reactive/Bindings.h"

using nlohmann::json;
using reactive::Command;
using reactive::Error;
using reactive::Signal;

namespace {

// What one subscription heard, in order ("v:<value>", "e:<code>:<msg>", "c").
struct Log {
    std::vector<std::string> events;
    // This runs parallel to events: entry i says whether event i was recorded on the main thread.
    std::vector<bool> onMain;
    void listen(const Signal& s) {
        s.subscribe(
            [this](const json& v) { add("v:" + v.dump()); },
            [this](const Error& e) { add("e:" + std::to_string(e.code) + ":" + e.message().value_or("-")); },
            [this] { add("c"); });
    }
    void add(std::string e) {
        events.push_back(std::move(e));
        onMain.push_back(foundation::isMainThread());
    }
};

// A command whose executions the test ends by hand.
struct ManualCommand {
    std::vector<std::shared_ptr<reactive::Subscriber>> runs;
    std::vector<json> inputs;
    // The body records its input and returns a signal that never ends on its own; the stored
    // subscriber is the only way to finish that execution.
    std::shared_ptr<Command> command = Command::create([this](const json& input) {
        inputs.push_back(input);
        return Signal::create([this](const std::shared_ptr<reactive::Subscriber>& s) { runs.push_back(s); });
    });
};

struct Owner : std::enable_shared_from_this<Owner> {
    std::optional<std::string> text;
    // The observable reads text through this callback, so set must assign the new value before
    // calling didChange for observers to see it.
    foundation::Observable<std::optional<std::string>> observable{[this] { return text; }};
    foundation::Observable<std::optional<std::string>>& textObservable() { return observable; }
    void set(std::optional<std::string> t) {
        text = std::move(t);
        observable.didChange();
    }
};

}  // namespace

TEST(ReactiveCommandTest, OneExecutionAtATimeAndLateSubscribersHearTheWholeExecution) {
    ManualCommand m;
    std::vector<bool> executing;
    // The leading false in the expected list is the value reported when observing starts, before
    // any execute.
    auto token = m.command->executingObservable().observe([&](const bool& e) { executing.push_back(e); });

    Signal first = m.command->execute(1);
    Log second;
    second.listen(m.command->execute(2));  // refused while the first runs
    // The refused execution does not toggle executing either, which is why the expected list has
    // only one true.
    ASSERT_EQ(m.runs.size(), 1u) << "the refused execution must not reach the body";
    EXPECT_EQ(second.events, (std::vector<std::string>{"e:1:-"}));

    m.runs[0]->sendNext("a");
    m.runs[0]->sendError(Error::withMessage(300, "账号或密码错误"));
    Log late;
    // Subscribing after the execution has ended still replays its value and its error, so the
    // execution's events are kept.
    late.listen(first);
    EXPECT_EQ(late.events, (std::vector<std::string>{"v:\"a\"", "e:300:账号或密码错误"}));
    EXPECT_EQ(executing, (std::vector<bool>{false, true, false}));

    Log third;
    third.listen(m.command->execute(3));
    ASSERT_EQ(m.runs.size(), 2u);
    m.runs[1]->sendCompleted();
    EXPECT_EQ(third.events, (std::vector<std::string>{"c"}));
    // Input 2 was refused before the body ran, so only 1 and 3 are recorded.
    EXPECT_EQ(m.inputs, (std::vector<json>{1, 3}));
    EXPECT_FALSE(m.command->isExecuting());
}

TEST(ReactiveCommandTest, AHandlerOfTheEndCanExecuteAgain) {
    ManualCommand m;
    int ran = 0;
    m.command->execute().subscribeCompleted([&] {
        ++ran;
        // This nested execute starts a second run only if the command already counts as idle when
        // the completion is delivered.
        m.command->execute();
    });
    m.runs[0]->sendCompleted();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(m.runs.size(), 2u) << "the command must no longer count as executing when its end is told";
}

TEST(ReactiveSignalTest, EventsSentFromAnotherThreadArriveOnTheMainThreadInOrder) {
    Log log;
    log.listen(Signal::create([](const std::shared_ptr<reactive::Subscriber>& s) {
        // The thread is joined inside the subscribe block, so every send has finished before
        // listen returns; the events must still be queued rather than delivered.
        std::thread([s] {
            s->sendNext(1);
            s->sendNext(2);
            s->sendCompleted();
            s->sendNext(3);  // after the end: dropped
        }).join();
    }));
    EXPECT_TRUE(log.events.empty());
    foundation::MainLoop::shared().runUntil([&] { return log.events.size() == 3; }, 5);
    // After the wait, runPending drains anything still queued, so a "v:3" sent after completion
    // would show up if it were not dropped.
    foundation::MainLoop::shared().runPending();
    EXPECT_EQ(log.events, (std::vector<std::string>{"v:1", "v:2", "c"}));
    EXPECT_EQ(log.onMain, (std::vector<bool>{true, true, true}));
}

TEST(ReactiveSignalTest, CombineLatestWaitsForEverySourceThenFollowsEachChange) {
    auto a = std::make_shared<Owner>();
    auto b = std::make_shared<Owner>();
    reactive::ReplaySubject later;
    Log log;
    log.listen(Signal::combineLatest({reactive::propertySignal(a, &Owner::textObservable),
                                      reactive::propertySignal(b, &Owner::textObservable), later.signal()})
                   .map([](const json& all) { return all[0].is_string() && all[1].is_string() && all[2] == 1; }));
    a->set("x");
    EXPECT_TRUE(log.events.empty()) << "one source has sent nothing yet";
    later.sendNext(1);
    b->set("y");
    a->set(std::nullopt);
    // Both property signals send their current null on subscription, and setting "x" still waits
    // for the subject; after later sends 1, the values are "x", null, 1, giving false; b = "y"
    // gives true; a = null gives false.
    EXPECT_EQ(log.events, (std::vector<std::string>{"v:false", "v:true", "v:false"}));
}

TEST(ReactiveSignalTest, PropertySignalStartsWithTheCurrentValueAndEndsWithItsOwner) {
    auto owner = std::make_shared<Owner>();
    owner->set("now");
    Signal signal = reactive::propertySignal(owner, &Owner::textObservable);
    Log log;
    log.listen(signal);
    auto stop = signal.subscribeNext([](const json&) {});
    owner->set("again");
    owner->set("again");  // an unchanged write is told too
    // Disposing this extra subscription must not end the Log's subscription, which still hears
    // both later writes.
    stop->dispose();
    owner.reset();
    Log afterOwner;
    // With its owner destroyed, the signal gives a new subscriber only completion, with no value.
    afterOwner.listen(signal);
    EXPECT_EQ(log.events, (std::vector<std::string>{"v:\"now\"", "v:\"again\"", "v:\"again\""}));
    EXPECT_EQ(afterOwner.events, (std::vector<std::string>{"c"}));
}

TEST(ReactiveBindingsTest, TextSignalControlEventsAndACommandButton) {
    auto field = std::make_shared<ui::TextField>();
    field->setText("ab");
    Log text;
    auto textSub = reactive::textSignal(field).subscribeNext([&](const json& v) { text.add(v.get<std::string>()); });
    field->insertText("c");
    field->setText("zz");  // set in code: no editing event
    // Deleting from "zz" is an editing event and reports "z"; the later insert comes after
    // disposal and is not heard.
    field->deleteBackward();
    textSub->dispose();
    field->insertText("q");
    // Beginning to edit is an editing event too: "abc" is told twice.
    EXPECT_EQ(text.events, (std::vector<std::string>{"ab", "ab", "abc", "z"}));
    EXPECT_EQ(field->targetCount(ui::ControlEventAllEvents), 0u) << "disposal must remove the target";

    ManualCommand m;
    auto button = ui::Button::create();
    reactive::bindCommand(button, m.command);
    int taps = 0;
    reactive::controlEventSignal(button, ui::ControlEventTouchUpInside).subscribeNext([&](const json&) { ++taps; });
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(button->isEnabled());
    // This second tap comes while the button is disabled and starts no second run, yet the plain
    // control-event subscriber still counts it.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(m.runs.size(), 1u);
    m.runs[0]->sendCompleted();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(taps, 2);
}

TEST(ReactiveSignalTest, TakeUntilCompletesWhenTheLifetimeEndsAndLetsGoOfTheSource) {
    auto source = std::make_shared<Owner>();  // outlives the subscriber's owner, like a singleton
    auto lifetime = std::make_unique<reactive::Lifetime>();
    Signal signal = reactive::propertySignal(source, &Owner::textObservable).takeUntil(*lifetime);
    Log log;
    log.listen(signal);
    source->set("a");
    lifetime.reset();
    source->set("b");
    Log late;
    late.listen(signal);
    // propertySignal first sends the current null; ending the lifetime completes the signal, so
    // "b" is never heard.
    EXPECT_EQ(log.events, (std::vector<std::string>{"v:null", "v:\"a\"", "c"}));
    EXPECT_EQ(late.events, (std::vector<std::string>{"c"}));
    // Zero observers shows that takeUntil let go of the source when the lifetime ended, even
    // though the source is still alive.
    EXPECT_EQ(source->observable.observerCount(), 0u);
}
