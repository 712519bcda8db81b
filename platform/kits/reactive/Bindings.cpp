/*
 * Turns controls into cold signals. Each subscription adds a target for the asked events and
 * removes it in the subscriber's clean-up. The control is held only weakly, so a subscription
 * never keeps it alive. bindCommand instead ties the command's lifetime to the button.
 */
#include "platform/kits/reactive/Bindings.h"

namespace reactive {

namespace {

// Every editing event, so the text is reported at begin, on each change, at end and at
// end-on-exit.
constexpr unsigned kAllEditingEvents = ui::ControlEventEditingDidBegin | ui::ControlEventEditingChanged |
                                       ui::ControlEventEditingDidEnd | ui::ControlEventEditingDidEndOnExit;

}  // namespace

Signal textSignal(const std::shared_ptr<ui::TextField>& field) {
    std::weak_ptr<ui::TextField> weak = field;
    return Signal::create([weak](const std::shared_ptr<Subscriber>& s) {
        auto f = weak.lock();
        // A field that is already gone completes the subscription at once without any value.
        if (!f) {
            s->sendCompleted();
            return;
        }
        // The current text goes out before the target is added, so the first value is the text at
        // subscribe time.
        s->sendNext(f->text());
        // The target holds the subscriber strongly; the control keeps it until the clean-up
        // removes the target.
        int id = f->addTarget([s](ui::Control& c) { s->sendNext(static_cast<ui::TextField&>(c).text()); },
                              kAllEditingEvents);
        // The clean-up locks weakly, so ending a subscription after the field is destroyed does
        // nothing.
        s->addCleanup([weak, id] {
            if (auto f = weak.lock()) f->removeTarget(id);
        });
    });
}

Signal controlEventSignal(const std::shared_ptr<ui::Control>& control, unsigned events) {
    std::weak_ptr<ui::Control> weak = control;
    return Signal::create([weak, events](const std::shared_ptr<Subscriber>& s) {
        auto c = weak.lock();
        if (!c) {
            s->sendCompleted();
            return;
        }
        int id = c->addTarget([s](ui::Control&) { s->sendNext(nullptr); }, events);
        s->addCleanup([weak, id] {
            if (auto c = weak.lock()) c->removeTarget(id);
        });
    });
}

void bindCommand(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<Command>& command) {
    std::weak_ptr<ui::Button> weakButton = button;
    // The observation is shared so the target closure below keeps it alive; its first call with
    // the current value sets the button's state right away.
    auto enabled = std::make_shared<foundation::Observation>(command->executingObservable().observe(
        [weakButton](const bool& executing) {
            if (auto b = weakButton.lock()) b->setEnabled(!executing);
        }));
    // The button holds the command and the enabling observation for as long as it lives.
    button->addTarget([command, enabled](ui::Control&) { command->execute(nullptr); }, ui::ControlEventTouchUpInside);
}

}  // namespace reactive
