#include "app/ScreenRecorder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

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
#include "platform/web/WebView.h"

namespace app {

namespace {

// How often the recorder looks, in seconds of the main loop's clock.
constexpr double kInterval = 0.2;
// When a start-up is being measured it looks more often.
constexpr double kQuickInterval = 0.01;

std::string fileSafe(const std::string& s) {
    std::string out;
    for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return out.empty() ? std::string("screen") : out;
}

// The highest number of the pictures an earlier run left in the folder ("07-Name.png"), so
// a second run into it goes on after them instead of mixing with them.
int lastNumberIn(const std::string& dir) {
    int last = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::size_t digits = 0;
        while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
        if (digits == 0 || digits > 6 || digits >= name.size() || name[digits] != '-') continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        last = std::max(last, std::stoi(name.substr(0, digits)));
    }
    return last;
}

}  // namespace

ScreenRecorder::ScreenRecorder(std::string dir, std::string quitOn, double frameScale)
    : dir_(std::move(dir)), quitOn_(std::move(quitOn)), frameScale_(frameScale) {
    if (!dir_.empty()) {
        foundation::makeDirs(dir_);
        number_ = lastNumberIn(dir_);
    }
    timer_ = foundation::every(quitOn_.empty() ? kInterval : kQuickInterval, [this] { check(); });
}

ScreenRecorder::~ScreenRecorder() { foundation::cancelTimer(timer_); }

namespace {

// What a view laid straight on a window is, by what it holds: the guide is a plain view,
// a toast a bare label, the loading overlay a plain view around a spinner.
std::string overlayName(const ui::View& v) {
    for (const auto& inner : v.subviews()) {
        if (inner->className() == "UserGuideAuthorizationTipView") return "GuideWithTip";
    }
    const std::string name = v.className();
    if (name == "Label") return "Toast";
    if (name != "View") return name;
    for (const auto& inner : v.subviews()) {
        for (const auto& deeper : inner->subviews()) {
            if (deeper->className() == "ActivityIndicatorView") return "Loading";
        }
    }
    return "Guide";
}

}  // namespace

std::string ScreenRecorder::currentScreen() {
    std::string out;
    auto add = [&out](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty()) out += "+";
        out += part;
    };
    for (const auto& w : ui::Application::shared().windows()) {
        if (w->isHidden()) continue;
        // The views of the screens the window shows: its root and those presented over it.
        std::vector<const ui::View*> screens;
        if (auto root = w->rootViewController()) {
            auto shown = root;
            screens.push_back(root->view().get());
            for (;;) {
                // A navigation presents over its top screen, so what it presents comes first.
                if (auto presented = shown->presentedViewController()) {
                    shown = presented;
                    screens.push_back(shown->view().get());
                } else if (auto* nav = dynamic_cast<ui::NavigationController*>(shown.get());
                           nav && nav->topViewController()) {
                    shown = nav->topViewController();
                } else {
                    break;
                }
            }
            add(shown->className());
        } else if (w->windowLevel() == ui::kWindowLevelStatusBar + 1) {
            // The launch window: the launch picture, and the ad once it is laid on it.
            add(w->subviews().size() > 1 ? "LaunchAd" : "LaunchImage");
            continue;
        }
        // Views laid over the screens (the guide, its tip, alerts, HUDs, panels).
        for (const auto& sub : w->subviews()) {
            if (std::find(screens.begin(), screens.end(), sub.get()) != screens.end()) continue;
            if (sub->isHidden()) continue;
            add(overlayName(*sub));
        }
    }
    return out;
}

namespace {

// The screen as the windows stand now: turned with them when a page turns the application.
ui::Size shownScreenSize() {
    const auto& screen = ui::mainScreenProfile();
    if (auto key = ui::Application::shared().keyWindow()) {
        const auto b = key->bounds();
        if (b.width() > 0 && b.height() > 0) return {b.width(), b.height()};
    }
    return {screen.width, screen.height};
}

}  // namespace

bool ScreenRecorder::renderScreen(const std::string& path) {
    return ui::renderScreenToPNG(path, shownScreenSize(), ui::mainScreenProfile().scale);
}

std::vector<std::shared_ptr<web::WebView>> ScreenRecorder::shownWebViews() {
    std::vector<std::shared_ptr<web::WebView>> out;
    std::vector<std::shared_ptr<ui::View>> stack;
    for (const auto& w : ui::Application::shared().windows()) {
        if (!w->isHidden()) stack.push_back(w);
    }
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        if (v->isHidden()) continue;
        if (auto web = std::dynamic_pointer_cast<web::WebView>(v)) out.push_back(web);
        for (const auto& sub : v->subviews()) stack.push_back(sub);
    }
    return out;
}

void ScreenRecorder::check() {
    if (snapshotting_) return;
    const std::string now = currentScreen();
    if (now.empty()) return;
    // A page that finished loading is shown anew under the same screen: its picture is
    // taken again, so a blank page and a full one are told apart.
    auto webViews = shownWebViews();
    std::string pages;
    bool loading = false;
    for (const auto& web : webViews) {
        loading = loading || web->isLoading() || web->isCopyingCookies();
        pages += "|" + web->url();
    }
    const std::string key = now + (loading ? std::string() : pages);
    if (key == last_ || (now == lastScreen_ && loading)) return;
    last_ = key;
    lastScreen_ = now;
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
        if (quitting) foundation::MainLoop::shared().quit();
        return;
    }
    if (webViews.empty()) return write(now, quitting);
    // The pages are drawn from their snapshots: take a fresh one of each, then write.
    snapshotting_ = true;
    auto left = std::make_shared<std::size_t>(webViews.size());
    for (const auto& web : webViews) {
        web->takeSnapshot([this, alive = std::weak_ptr<bool>(alive_), left, now, quitting](auto) {
            if (!alive.lock() || --*left > 0) return;
            snapshotting_ = false;
            write(now, quitting);
        });
    }
}

void ScreenRecorder::write(const std::string& name, bool quitting) {
    char prefix[16];
    ++written_;
    std::snprintf(prefix, sizeof prefix, "%02d-", ++number_);
    const std::string path = dir_ + "/" + prefix + fileSafe(name) + ".png";
    if (renderScreen(path)) {
        foundation::logf("screen: %s", path.c_str());
    } else {
        foundation::logf("screen not written: %s", path.c_str());
    }
    if (quitting) foundation::MainLoop::shared().quit();
}

}  // namespace app
