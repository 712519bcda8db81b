#pragma once

#include <memory>

#include "platform/kits/reactive/Command.h"
#include "platform/kits/reactive/Property.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

// Signals made from controls, and a button that runs a command.
namespace reactive {

// The field's text now, then its text after every editing event.
Signal textSignal(const std::shared_ptr<ui::TextField>& field);

// A null value for every one of the control events.
Signal controlEventSignal(const std::shared_ptr<ui::Control>& control, unsigned events);

// Each touch-up-inside of the button executes the command with a null input; the button
// is enabled exactly while the command is not executing.
void bindCommand(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<Command>& command);

}  // namespace reactive
