#include "app/ScreenRecorder.h"

#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Render.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace app {

namespace {

// How often the recorder looks, in seconds of the main loop's clock.
constexpr double kInterval = 0.2;
// When a start-up is being measured it looks more often.
constexpr double kQuickInterval = 0.01;

std::string nameOf(const ui::View& v) {
    std::string name = v.className();
    return name == "View" ? std::string() : name;
}

std::string fileSafe(const std::string& s) {
    std::string out;
    for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return out.empty() ? std::string("screen") : out;
}

}  // namespace

ScreenRecorder::ScreenRecorder(std::string dir, std::string quitOn, double frameScale)
    : dir_(std::move(dir)), quitOn_(std::move(quitOn)), frameScale_(frameScale) {
    if (!dir_.empty()) foundation::makeDirs(dir_);
    timer_ = foundation::every(quitOn_.empty() ? kInterval : kQuickInterval, [this] { check(); });
}

ScreenRecorder::~ScreenRecorder() { foundation::cancelTimer(timer_); }

std::string ScreenRecorder::currentScreen() {
    std::string out;
    auto add = [&out](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty()) out += "+";
        out += part;
    };
    for (const auto& w : ui::Application::shared().windows()) {
        if (w->isHidden()) continue;
        if (auto root = w->rootViewController()) {
            auto shown = root;
            for (;;) {
                if (auto* nav = dynamic_cast<ui::NavigationController*>(shown.get()); nav && nav->topViewController()) {
                    shown = nav->topViewController();
                } else if (shown->presentedViewController()) {
                    shown = shown->presentedViewController();
                } else {
                    break;
                }
            }
            add(shown->className());
        } else if (w->windowLevel() > ui::kWindowLevelNormal) {
            add(w->subviews().size() > 1 ? "LaunchAd" : "LaunchImage");
            continue;
        }
        // Views laid over the root (the guide, its tip, alerts, HUDs).
        for (const auto& sub : w->subviews()) {
            if (w->rootViewController() && sub == w->rootViewController()->view()) continue;
            bool named = false;
            for (const auto& inner : sub->subviews()) {
                if (inner->className() == "UserGuideAuthorizationTipView") {
                    add("GuideWithTip");
                    named = true;
                }
            }
            if (!named) add(sub->className() == "View" ? "Guide" : nameOf(*sub));
        }
    }
    return out;
}

bool ScreenRecorder::renderScreen(const std::string& path) {
    const auto& screen = ui::mainScreenProfile();
    return ui::renderScreenToPNG(path, ui::Size{screen.width, screen.height}, screen.scale);
}

void ScreenRecorder::check() {
    const std::string now = currentScreen();
    if (now.empty() || now == last_) return;
    last_ = now;
    const bool quitting = !quitOn_.empty() && now.find(quitOn_) != std::string::npos;
    // Without a folder the drawing only stands for the awaited screen's first frame; the
    // screens before it are not drawn, as nothing keeps them.
    if (dir_.empty() && !quitting) return;
    if (dir_.empty()) {
        const auto& screen = ui::mainScreenProfile();
        // At the window's own scale: a frame at the screen's scale would be four times the pixels.
        const double scale = frameScale_ > 0 ? frameScale_ : screen.scale;
        graphics::Image::create(ui::Size{screen.width, screen.height}, scale, true, [](graphics::Canvas& canvas) {
            for (const auto& w : ui::Application::shared().windows()) {
                if (!w->isHidden()) ui::drawViewTree(canvas, *w);
            }
        });
    } else {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d-", ++written_);
        const std::string path = dir_ + "/" + prefix + fileSafe(now) + ".png";
        if (renderScreen(path)) {
            foundation::logf("screen: %s", path.c_str());
        } else {
            foundation::logf("screen not written: %s", path.c_str());
        }
    }
    if (quitting) foundation::MainLoop::shared().quit();
}

}  // namespace app
