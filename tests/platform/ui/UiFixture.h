#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// A key window on a chosen screen profile, with the main loop on the manual clock.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::MainLoop::shared().useManualClock();
        ui::Application::shared().reset();
        useProfile(ui::ScreenProfile::width375());
    }
    void TearDown() override {
        // Views that keep their own superview alive (a sheet still showing and its
        // picker) are let go with the test once the tree is taken apart.
        if (window) detachTree(*window);
        window.reset();
        ui::Application::shared().reset();
        foundation::MainLoop::shared().reset();
        ui::mainScreenProfile() = ui::ScreenProfile::width375();
    }
    void useProfile(const ui::ScreenProfile& p) {
        ui::mainScreenProfile() = p;
        window = ui::Window::create();
        window->makeKeyAndVisible();
    }
    void advance(double s) { foundation::MainLoop::shared().advance(s); }
    static void detachTree(ui::View& v) {
        const auto subviews = v.subviews();
        for (const auto& s : subviews) {
            detachTree(*s);
            s->removeFromSuperview();
        }
    }

    std::shared_ptr<ui::Window> window;
};

inline void expectRect(const ui::Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x(), x, 1e-6);
    EXPECT_NEAR(r.y(), y, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}
