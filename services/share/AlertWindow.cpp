/*
 * Drives the shared overlay window. A show clears any earlier content, parks the window just off
 * screen, attaches the new view or root controller, makes the window key and slides it to full
 * screen. A hide slides it back off and then clears it. visible_ becomes true only when the show
 * completes, and generation_ lets a late animation completion see that a newer show or hide has
 * begun.
 */
#include "services/share/AlertWindow.h"

#include "platform/ui/Application.h"

namespace {
ui::Rect screenBounds() {
    const auto& s = ui::mainScreenProfile();
    return {{0, 0}, {s.width, s.height}};
}
}  // namespace

const std::shared_ptr<AlertWindow>& AlertWindow::sharedInstance() {
    // Created on first use and kept for the life of the process.
    static const std::shared_ptr<AlertWindow> window = std::make_shared<AlertWindow>();
    return window;
}

AlertWindow::AlertWindow() : ui::Window(screenBounds()) {
    setWindowLevel(ui::kWindowLevelAlert);
    setBackgroundColor(ui::Color::clear());
    setHidden(true);
}

void AlertWindow::showWithView(std::shared_ptr<ui::View> view, bool animated) {
    showCommonHandleWithContent(Content(std::move(view)), animated);
}

void AlertWindow::showWithViewController(std::shared_ptr<ui::ViewController> vc, bool animated) {
    showCommonHandleWithContent(Content(std::move(vc)), animated);
}

void AlertWindow::showCommonHandleWithContent(const Content& content, bool animated) {
    hideCommonHandle();
    if (!isHidden() || visible_) return;
    setHidden(false);
    resetFrameForWindowHide();
    // Empty content, or a null pointer inside it, still shows the window with nothing in it.
    if (auto view = std::get_if<std::shared_ptr<ui::View>>(&content); view && *view)
        addSubview(*view);
    else if (auto vc = std::get_if<std::shared_ptr<ui::ViewController>>(&content); vc && *vc)
        setRootViewController(*vc);
    makeKeyWindow();
    const auto target = screenBounds();
    if (animated) {
        std::weak_ptr<AlertWindow> weak = std::static_pointer_cast<AlertWindow>(shared_from_this());
        const auto generation = generation_;
        ui::View::animate(0.05, [this, target] { setFrame(target); }, [weak, generation](bool) {
            if (auto w = weak.lock(); w && w->generation_ == generation) w->visible_ = true;
        });
    } else {
        setFrame(target);
        visible_ = true;
    }
}

void AlertWindow::hideAnimated(bool animated) {
    // A hide that comes while the show animation is still running returns here, because visible_
    // is not yet set.
    if (isHidden() || !visible_) return;
    if (animated) {
        std::weak_ptr<AlertWindow> weak = std::static_pointer_cast<AlertWindow>(shared_from_this());
        const auto generation = ++generation_;
        // Content shown while this hide slides out is newer: the hide no longer touches it.
        ui::View::animate(0.05, [this] { resetFrameForWindowHide(); }, [weak, generation](bool) {
            if (auto w = weak.lock(); w && w->generation_ == generation) w->hideCommonHandle();
        });
    } else {
        resetFrameForWindowHide();
        hideCommonHandle();
    }
}

void AlertWindow::hideCommonHandle() {
    ++generation_;
    setHidden(true);
    if (rootViewController()) {
        setRootViewController(nullptr);
    } else {
        // The list is copied before the loop, which then removes each subview from the window.
        auto subviews = this->subviews();
        for (auto& v : subviews) v->removeFromSuperview();
    }
    auto windows = ui::Application::shared().windows();
    // Key status goes to the application's first window, which need not be the one that had it
    // before.
    if (!windows.empty()) windows.front()->makeKeyWindow();
    visible_ = false;
}

void AlertWindow::resetFrameForWindowHide() {
    const auto b = screenBounds();
    const double W = b.size.width, H = b.size.height;
    // The status bar here is always portrait unless the landscape page turned it.
    const auto& requests = ui::Application::shared().orientationRequests();
    // Off screen means past the right edge when the last orientation request is landscape right,
    // and below the bottom otherwise. On a 375x667 screen that puts the origin at (375, 0) or (0,
    // 667).
    const bool landscapeRight = !requests.empty() && requests.back() == ui::OrientationMaskLandscapeRight;
    if (landscapeRight)
        setFrame({{W, 0}, {W, H}});
    else
        setFrame({{0, H}, {W, H}});
}
