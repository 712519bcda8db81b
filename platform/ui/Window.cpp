/*
 * Implements the window as a view that starts hidden, registers itself with the shared
 * application, and keeps its root controller's view as its first subview. The root controller's
 * appearance callbacks follow the window's visibility. Touches are driven in window coordinates:
 * touchDown hit-tests, arms at most one long-press timer and forwards the down. touchUp then ends
 * that long press, sends a touch-up-outside, or runs tap recognisers and handleTap up the
 * superview chain. Both share touching_, touchView_, longPressTimer_ and longPressActive_, so each
 * touchUp belongs to the touchDown before it.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- Window ------------------------------------------------------------------------

std::shared_ptr<Window> Window::create(const Rect& frame) { return std::make_shared<Window>(frame); }

std::shared_ptr<Window> Window::create() {
    const auto& p = mainScreenProfile();
    return create({0, 0, p.width, p.height});
}

Window::Window(const Rect& frame) : View(frame) {
    // Hidden through View's own setter, so no notification or appearance calls happen at
    // construction; makeKeyAndVisible shows it.
    View::setHidden(true);
    Application::shared().registerWindow(this);
}

Window::~Window() {
    // The pending long-press callback captures this, so its timer is cancelled before the window
    // goes away.
    if (longPressTimer_) foundation::cancelTimer(longPressTimer_);
    Application::shared().unregisterWindow(this);
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    // Setting the current controller again, or null over null, does nothing.
    if (vc == root_) return;
    auto old = root_;
    if (old) {
        bool shown = old->isVisible();
        // Only a root that was shown gets the begin/end disappearance pair around its removal.
        if (shown) old->beginAppearanceTransition(false, false);
        // What the old root presented goes with it.
        for (auto p = old->presentedViewController(); p; p = p->presentedViewController()) {
            if (p->isViewLoaded()) p->view()->removeFromSuperview();
        }
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    root_ = std::move(vc);
    if (!root_) return;
    auto v = root_->view();
    v->setFrame(bounds());
    // Index 0 keeps the root's view beneath any other subviews of the window.
    insertSubview(v, 0);
    // While hidden, appearance waits for setHidden(false), which calls rootAppear.
    if (isVisible()) rootAppear(false);
}

void Window::rootAppear(bool animated) {
    if (!root_) return;
    // A strong copy keeps the controller alive if a callback replaces root_ mid-transition.
    auto keep = root_;
    keep->beginAppearanceTransition(true, animated);
    // Laying out between begin and end means the view is laid out when endAppearanceTransition
    // runs.
    layoutIfNeeded();
    keep->endAppearanceTransition();
}

void Window::setHidden(bool h) {
    // Repeats are ignored, so the notification and appearance calls happen once per change.
    if (h == isHidden()) return;
    View::setHidden(h);
    if (h) foundation::NotificationCenter::defaultCenter().post(kWindowDidBecomeHiddenNotification);
    if (!root_) return;
    if (!h) {
        rootAppear(false);
    } else if (root_->isVisible()) {
        auto keep = root_;
        keep->beginAppearanceTransition(false, false);
        keep->endAppearanceTransition();
    }
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindowRaw() == this; }

EdgeInsets Window::windowSafeAreaInsets() const {
    // The override wins; otherwise top and bottom come from the main screen profile and the sides
    // are zero.
    if (safeOverride_) return *safeOverride_;
    const auto& p = mainScreenProfile();
    return {p.safeTop, 0, p.safeBottom, 0};
}

namespace {

// Walks from v up through superviews, including top, and stops there. A button in a container in
// the window gives [button, container, window].
std::vector<View*> chainFrom(View* v, const View* top) {
    std::vector<View*> chain;
    for (View* w = v; w; w = w->superview()) {
        chain.push_back(w);
        if (w == top) break;
    }
    return chain;
}

}  // namespace

View* Window::touchDown(Point p) {
    // A new touch drops any long press pending or begun from the previous one.
    if (longPressTimer_) foundation::cancelTimer(longPressTimer_);
    longPressTimer_ = 0;
    longPressActive_.reset();
    View* hit = hitTest(p);
    touching_ = hit != nullptr;
    touchPoint_ = p;
    if (!hit) {
        touchView_.reset();
        return nullptr;
    }
    touchView_ = hit->weak_from_this();
    auto chain = chainFrom(hit, this);
    for (View* v : chain) {
        for (auto& g : v->gestureRecognizers()) {
            auto* lp = dynamic_cast<LongPressGestureRecognizer*>(g.get());
            if (!lp || !lp->isEnabled()) continue;
            std::weak_ptr<GestureRecognizer> weakG = g;
            std::weak_ptr<View> weakSelf = weak_from_this();
            // weakSelf guards the captured this; touching_ keeps a long press from beginning after
            // release.
            longPressTimer_ = foundation::after(lp->minimumPressDuration(), [this, weakG, weakSelf, p] {
                auto self = weakSelf.lock();
                auto gr = weakG.lock();
                longPressTimer_ = 0;
                if (!self || !gr || !touching_) return;
                longPressActive_ = gr;
                gr->fire(GestureRecognizer::State::Began, p);
            });
            // Only the first enabled long-press recogniser, nearest the hit view, is armed.
            goto armed;
        }
    }
armed:
    // A non-control hit view gets the down in its own coordinates; then the nearest control in the
    // chain, possibly the hit view itself, gets it once.
    if (!dynamic_cast<Control*>(hit)) hit->handleTouchDown(hit->convertPointFromView(p, nullptr));
    for (View* v : chain) {
        if (dynamic_cast<Control*>(v)) {
            v->handleTouchDown(v->convertPointFromView(p, nullptr));
            break;
        }
    }
    return hit;
}

void Window::touchUp() { touchUp(touchPoint_); }

void Window::touchUp(Point p) {
    bool wasTouching = touching_;
    touching_ = false;
    if (longPressTimer_) {
        foundation::cancelTimer(longPressTimer_);
        longPressTimer_ = 0;
    }
    // Once a long press began, release ends it and unhighlights a control; no tap follows.
    if (auto lp = longPressActive_.lock()) {
        longPressActive_.reset();
        lp->fire(GestureRecognizer::State::Ended, p);
        if (auto v = touchView_.lock()) {
            if (auto* c = dynamic_cast<Control*>(v.get())) c->setHighlighted(false);
        }
        return;
    }
    auto hitShared = touchView_.lock();
    touchView_.reset();
    // Nothing happens when touchDown hit nothing or the view has since been destroyed.
    if (!wasTouching || !hitShared) return;
    View* hit = hitShared.get();
    auto keepSelf = weak_from_this().lock();
    Point local = hit->convertPointFromView(p, nullptr);
    // A view moved out of this window since touchDown gets nothing.
    if (!hit->isDescendantOf(this)) return;
    // Released outside the view: only a control hears of it, as TouchUpOutside.
    if (!hit->pointInside(local)) {
        if (auto* c = dynamic_cast<Control*>(hit)) {
            c->setHighlighted(false);
            c->sendActionsForControlEvents(ControlEventTouchUpOutside);
        }
        return;
    }
    double now = foundation::MainLoop::shared().now();
    auto chain = chainFrom(hit, this);
    std::vector<std::shared_ptr<View>> keep;
    // Strong references keep every view in the chain alive while handlers run.
    for (View* v : chain) keep.push_back(v->shared_from_this());
    for (View* v : chain) {
        bool handled = false;
        // A copy, so a handler may change the recogniser list.
        auto gestures = v->gestureRecognizers();
        for (auto& g : gestures) {
            auto* tap = dynamic_cast<TapGestureRecognizer*>(g.get());
            if (!tap || !tap->isEnabled()) continue;
            // Taps within 0.35 s of the previous one count up. With taps_ 2, the first sets seen_
            // to 1 and is absorbed; a second in time reaches 2, resets and fires.
            if (tap->taps_ > 1) {
                if (tap->lastTap_ >= 0 && now - tap->lastTap_ <= 0.35) {
                    ++tap->seen_;
                } else {
                    tap->seen_ = 1;
                }
                tap->lastTap_ = now;
                if (tap->seen_ < tap->taps_) {
                    handled = true;
                    continue;
                }
                tap->seen_ = 0;
                tap->lastTap_ = -1;
            }
            tap->fire(GestureRecognizer::State::Ended, p);
            handled = true;
            break;
        }
        // A view that handled the touch, even by absorbing a tap, stops the walk up the chain.
        if (handled) return;
        if (v->handleTap(v->convertPointFromView(p, nullptr))) return;
    }
}

View* Window::tap(Point p) {
    View* hit = touchDown(p);
    touchUp(p);
    return hit;
}

void Window::transitionToSize(Size size) {
    // The root hears of the size before the frame changes.
    if (auto root = root_) root->viewWillTransitionToSize(size, ViewControllerTransitionCoordinator{});
    setFrame({frame().x(), frame().y(), size.width, size.height});
    // Every controller's view takes the new size, also a presenter's view kept off the
    // window behind a full-screen page: it comes back at the size it has.
    for (auto vc = root_; vc; vc = vc->presentedViewController()) {
        if (!vc->isViewLoaded()) continue;
        // The root fills the new bounds; presented controllers take their presentation frame
        // within it.
        vc->view()->setFrame(vc == root_ ? bounds() : vc->presentationFrame(bounds()));
    }
}

}  // namespace ui
