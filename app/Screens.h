#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

// The screens the application delegate installs as the window's root, made in one place
// so the delegate does not depend on how each area builds its screens.
namespace app {

// The home container (one per process; the delegate keeps it).
std::shared_ptr<ui::ViewController> makeHomeViewController();
// The login screen (one per process; the delegate keeps it).
std::shared_ptr<ui::ViewController> makeLoginViewController();
// Whether the controller is the login screen (the login navigation hides its bar for it).
bool isLoginScreen(const ui::ViewController& vc);
// The login screen's pending error text, shown when the launch ad has finished.
void setLoginMessage(ui::ViewController& login, const std::optional<std::string>& message);
std::optional<std::string> loginMessage(const ui::ViewController& login);

}  // namespace app
