#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class ViewController;

constexpr double kWindowLevelNormal = 0;
constexpr double kWindowLevelStatusBar = 1000;
constexpr double kWindowLevelAlert = 2000;

// Posted on the default notification centre, without object, when a window is hidden.
inline constexpr const char* kWindowDidBecomeHiddenNotification = "WindowDidBecomeHiddenNotification";

// A window: the root of a view tree, listed by the application. Create with
// Window::create (it registers itself); the application does not keep it alive.
class Window : public View {
public:
    static std::shared_ptr<Window> create(const Rect& frame);
    // A window over the main screen's bounds.
    static std::shared_ptr<Window> create();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::string className() const override { return "Window"; }

    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { level_ = l; }
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    // Installs the controller's view as the window's first subview; when the window is
    // visible the old root disappears and the new one appears.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // A window is visible while it is not hidden.
    bool isVisible() const { return !isHidden(); }
    EdgeInsets windowSafeAreaInsets() const;
    // The screen turns: the root controller (and through it every controller shown)
    // hears of the new size first, then the window takes it.
    void transitionToSize(Size size);
    void setSafeAreaInsetsOverride(std::optional<EdgeInsets> e) { safeOverride_ = e; }

    // Touches, in window coordinates. A tap is touchDown then touchUp at the point.
    // The touch goes to the hit-tested view: its (or its ancestors') gesture
    // recognisers, then controls and views that handle taps. Returns the view hit.
    View* tap(Point p);
    View* touchDown(Point p);
    void touchUp(Point p);
    void touchUp();
    bool isTouching() const { return touching_; }
    // Whether a long-press recogniser has begun on the touch in progress.
    bool isLongPressing() const { return !longPressActive_.expired(); }

    // Used by the view code.
    bool layoutScheduled_ = false;

    void setHidden(bool h) override;

private:
    void rootAppear(bool animated);
    double level_ = kWindowLevelNormal;
    std::shared_ptr<ViewController> root_;
    std::optional<EdgeInsets> safeOverride_;
    bool touching_ = false;
    Point touchPoint_{};
    std::weak_ptr<View> touchView_;
    std::uint64_t longPressTimer_ = 0;
    std::weak_ptr<GestureRecognizer> longPressActive_;
};

}  // namespace ui
