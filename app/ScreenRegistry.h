#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "portal/LandscapeHost.h"

namespace app {

// Screens that can be opened on their own, by class name, for a look at each one
// (`--screen NAME`), also the ones no road through the application reaches.
std::vector<std::string> screenNames();
bool hasScreen(const std::string& name);

// The application delegate that opens the named screen: the home container stands only
// behind a session, so it comes through the application's own start (a token re-login with
// the stored token, or the login screen when there is none); every other screen through
// a SingleScreenDelegate.
std::shared_ptr<ui::ApplicationDelegate> screenDelegate(const std::string& name);

// The application delegate that opens one screen the way the application shows it: in
// the navigation its caller puts it in, with the arguments its caller gives, presented
// from a bare screen where the caller presents it (so it can be left), over the window
// where it lies over the window. Serves the landscape flag as the application does.
class SingleScreenDelegate : public ui::ApplicationDelegate, public portal::LandscapeHost {
public:
    explicit SingleScreenDelegate(std::string name) : name_(std::move(name)) {}
    bool didFinishLaunchingWithOptions(const ui::LaunchOptions&) override;
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(ui::Window*) override;
    void setLandscapeScreen(bool landscapeScreen) override { landscape_ = landscapeScreen; }
    bool isLandscape() const override { return landscape_; }

    const std::shared_ptr<ui::Window>& window() const { return window_; }

private:
    std::string name_;
    std::shared_ptr<ui::Window> window_;
    bool landscape_ = false;
};

}  // namespace app
