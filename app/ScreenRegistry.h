#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace app {

// Screens that can be opened on their own, by class name, for a look at each one
// (`--screen NAME`), also the ones no road through the application reaches.
std::vector<std::string> screenNames();
// A new screen of that name, or null for a name not listed.
std::shared_ptr<ui::ViewController> makeScreen(const std::string& name);

// The application delegate that shows one screen as the key window's root, inside a
// navigation controller, instead of the application's launch.
class SingleScreenDelegate : public ui::ApplicationDelegate {
public:
    explicit SingleScreenDelegate(std::shared_ptr<ui::ViewController> screen) : screen_(std::move(screen)) {}
    bool didFinishLaunchingWithOptions(const ui::LaunchOptions&) override;
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Window*) override;

private:
    std::shared_ptr<ui::ViewController> screen_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace app
