/*
 * Provides the fixture the service tests share: a fresh home view controller as root of a key
 * window sized for one screen width, and a manual main-loop clock that only settle moves. access()
 * gives a HomeAccess whose page calls go into pageCalls and whose top controller is the last one
 * presented over home. TearDown releases home and window, resets the loop, and puts back the real
 * clock and the 375 profile.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "portal/HomeAccess.h"

namespace servicestest {

// A home container on a key window of one screen width, on the manual clock, with the
// page calls it receives recorded.
class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock turns manual before anything is built, so timers set during a test fire only
        // as settle advances it.
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        useWidth(375);
    }
    void TearDown() override {
        home.reset();
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        foundation::MainLoop::shared().useRealClock();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
    }
    // Sets the global screen profile, then builds a new home and window on it. An access taken
    // earlier keeps its copy of the old home pointer.
    void useWidth(double w) {
        ui::mainScreenProfile() = ui::ScreenProfile::forWidth(w);
        home = std::make_shared<ui::ViewController>();
        window = ui::Window::create();
        window->setRootViewController(home);
        window->makeKeyAndVisible();
    }
    // Advances the manual clock by the given seconds, one second by default.
    void settle(double seconds = 1) { foundation::MainLoop::shared().advance(seconds); }

    portal::HomeAccess access() {
        portal::HomeAccess a;
        a.home = home;
        // Each call is stored as (name, data) in arrival order; tests clear the vector when they
        // need a fresh count.
        a.callPage = [this](const std::string& name, const nlohmann::json& data) { pageCalls.emplace_back(name, data); };
        // Follows presentedViewController links from home to the last one, which is the controller
        // a new presentation should come from.
        a.topViewController = [this]() -> std::shared_ptr<ui::ViewController> {
            std::shared_ptr<ui::ViewController> top = home;
            while (top && top->presentedViewController()) top = top->presentedViewController();
            return top;
        };
        return a;
    }

    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::Window> window;
    std::vector<std::pair<std::string, nlohmann::json>> pageCalls;
};

}  // namespace servicestest
