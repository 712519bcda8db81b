/*
 * Implements bar button items, the navigation item's right-hand items and the view controller
 * lifecycle: lazy view loading, parent/child containment, appearance transitions and modal
 * presentation on the window. Appearance runs as a begin/end pair; each call moves a small state
 * machine and then recurses into the children, parents first. Presentation and dismissal both work
 * from the root of the containment chain, where the presented_/presenting_ links live. They add or
 * restore views and start the appearance callbacks at once, then finish after the shared
 * transition duration, or synchronously when the call is not animated or the duration is zero.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

namespace {
// Shared by present and dismiss; a value of zero makes animated transitions finish inside the call
// that started them.
double gTransitionDuration = 0.3;
}

double ViewController::transitionDuration() { return gTransitionDuration; }
// Negative input clamps to zero, so setTransitionDuration(-1) behaves like 0.
void ViewController::setTransitionDuration(double s) { gTransitionDuration = s < 0 ? 0 : s; }

// ---- BarButtonItem -----------------------------------------------------------------

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, BarButtonItemStyle style,
                                                        Action action) {
    auto i = std::make_shared<BarButtonItem>();
    i->title_ = title;
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                        Action action) {
    auto i = std::make_shared<BarButtonItem>();
    i->image_ = std::move(image);
    i->style_ = style;
    i->action_ = std::move(action);
    return i;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto i = std::make_shared<BarButtonItem>();
    i->customView_ = std::move(view);
    return i;
}

// Keeps at most one entry per state: setting a state that already has one replaces it in place,
// otherwise the entry is appended.
void BarButtonItem::setTitleTextAttributes(const TextAttributes& a, unsigned state) {
    for (auto& [s, attrs] : attributes_) {
        if (s == state) {
            attrs = a;
            return;
        }
    }
    attributes_.push_back({state, a});
}

// Matches the exact state only; a state without its own entry gets nullopt, with no fallback to
// another state's attributes.
std::optional<TextAttributes> BarButtonItem::titleTextAttributes(unsigned state) const {
    for (auto& [s, attrs] : attributes_) {
        if (s == state) return attrs;
    }
    return std::nullopt;
}

void BarButtonItem::trigger() {
    if (!enabled_ || !action_) return;
    // Holds the item alive and runs a copy of the action, so the action may drop the last outside
    // reference or replace action_ while it is running.
    auto keep = shared_from_this();
    auto a = action_;
    a(*this);
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    rights_ = std::move(items);
    // right_ mirrors the first item and is null for an empty list.
    right_ = rights_.empty() ? nullptr : rights_.front();
    changed();
}

// ---- ViewController ----------------------------------------------------------------

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Clears the back links in children and in the presented controller so none of them points at
    // this controller once it is gone; the view's link is cleared only if it still names this
    // controller.
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
    if (view_ && View::Internal::controller(*view_) == this) View::Internal::setController(*view_, nullptr);
}

std::string ViewController::className() const { return demangledClassName(typeid(*this)); }

std::shared_ptr<View> ViewController::view() {
    // loading_ guards re-entry: a view() call made from inside loadView returns the current view_
    // (possibly null) instead of loading again. If loadView leaves view_ null, a plain view the
    // size of the main screen is made. viewDidLoad runs after the link is set and loading_ is
    // cleared.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) {
            const auto& p = mainScreenProfile();
            view_ = std::make_shared<View>(Rect{0, 0, p.width, p.height});
        }
        View::Internal::setController(*view_, this);
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
    // Unlinks the old view only when it still points back at this controller, so a view since
    // taken by another controller keeps its link.
    if (view_ && View::Internal::controller(*view_) == this) View::Internal::setController(*view_, nullptr);
    view_ = std::move(v);
    if (view_) View::Internal::setController(*view_, this);
}

void ViewController::loadView() {
    const auto& p = mainScreenProfile();
    setView(std::make_shared<View>(Rect{0, 0, p.width, p.height}));
}

void ViewController::setTitle(const std::string& t) {
    title_ = t;
    if (navigationItem_.onChange) navigationItem_.onChange();
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // Ignores null, this controller itself and an existing child; a child of another parent is
    // first removed from that parent.
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    if (!parent_) return;
    // The parent's children_ may hold the last owning reference, so this controller is kept alive
    // until the erase is done.
    auto keep = shared_from_this();
    auto& siblings = parent_->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; }),
                   siblings.end());
    parent_ = nullptr;
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a NavigationController looks for an enclosing one, not
    // itself.
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* t = dynamic_cast<TabBarController*>(p)) return t;
    }
    return nullptr;
}

ViewController* ViewController::presentingViewController() const {
    // Presentation links sit on the root of the containment chain, so every contained child
    // reports the root's presenter.
    const ViewController* root = this;
    while (root->parent_) root = root->parent_;
    return root->presenting_;
}

std::vector<ViewController*> ViewController::appearanceChildren() const {
    // A snapshot of the children is taken before the recursion, so callbacks that change children_
    // do not disturb the loop.
    std::vector<ViewController*> out;
    for (auto& c : children_) out.push_back(c.get());
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // The lock yields null for a controller not held by a shared_ptr; otherwise it keeps this
    // controller alive through the callbacks. A repeated request in the same direction returns
    // before reaching the children. view() is called so the view is loaded before viewWillAppear.
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    // Acts only while a transition is in progress; in a settled state it returns without visiting
    // the children.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (ViewController* c : appearanceChildren()) c->endAppearanceTransition();
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    Application::shared().setStatusBarStyle(preferredStatusBarStyle());
    Application::shared().setStatusBarHidden(prefersStatusBarHidden());
}

Rect ViewController::presentationFrame(const Rect& wb) const {
    switch (modalStyle_) {
        case ModalPresentationStyle::PageSheet:
        case ModalPresentationStyle::FormSheet: {
            // Sheet styles start 10 below the safe top: with safeTop 44 and window bounds 390x844,
            // the frame is {0, 54, 390, 790}.
            double top = mainScreenProfile().safeTop + 10;
            return {0, top, wb.width(), wb.height() - top};
        }
        default: return wb;
    }
}

namespace {

// The client's screens are drawn for the whole screen, status bar included: the default
// style shows them full screen, as the phone did before it had sheets.
bool coversPresenter(ModalPresentationStyle s) {
    // Every other style leaves the presenter's view in the window and skips the presenter's own
    // appearance callbacks.
    return s == ModalPresentationStyle::FullScreen || s == ModalPresentationStyle::Automatic;
}

}  // namespace

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    // Presentation always happens from the containment root, whichever child asked.
    ViewController* presenter = this;
    while (presenter->parent_) presenter = presenter->parent_;
    // Refuses the presenter itself, a contained controller, or one already presented somewhere.
    if (!vc || vc.get() == presenter || vc->parent_ || vc->presenting_) {
        foundation::log("Attempt to present a view controller that is already presented or contained");
        return;
    }
    if (presenter->presented_) {
        foundation::log("Attempt to present " + vc->className() + " on " + presenter->className() +
                        " which is already presenting " + presenter->presented_->className());
        return;
    }
    Window* window = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!window) {
        foundation::log("Attempt to present " + vc->className() + " on " + presenter->className() +
                        " whose view is not in the window hierarchy");
        return;
    }
    // Presenter and window are kept alive until the deferred finish runs.
    auto keepPresenter = presenter->shared_from_this();
    auto keepWindow = std::static_pointer_cast<Window>(window->shared_from_this());
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->beingPresented_ = true;
    bool covers = coversPresenter(vc->modalPresentationStyle());
    auto v = vc->view();
    v->setFrame(vc->presentationFrame(window->bounds()));
    window->addSubview(v);
    // The presenter's disappearance begins before the presented controller's appearance.
    if (covers) presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    window->layoutIfNeeded();
    // The presenter's view leaves the window only when the presented screen covers it, is still
    // the one presented, and is not already being dismissed. presenterViewRemoved_ tells dismissal
    // to put that view back.
    auto finish = [vc, keepPresenter, covers, completion = std::move(completion)] {
        vc->beingPresented_ = false;
        vc->endAppearanceTransition();
        // A screen that leaves as soon as it is in view has already put the presenter back.
        if (covers && keepPresenter->presented_ == vc && !vc->beingDismissed_) {
            if (keepPresenter->view_) keepPresenter->view_->removeFromSuperview();
            keepPresenter->presenterViewRemoved_ = true;
            keepPresenter->endAppearanceTransition();
        }
        if (completion) completion();
    };
    // foundation::after defers finish by the duration; otherwise it runs before this call returns.
    if (animated && gTransitionDuration > 0) {
        foundation::after(gTransitionDuration, finish);
    } else {
        finish();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    ViewController* root = this;
    while (root->parent_) root = root->parent_;
    // Works whether called on the presenter or on the presented side: the root is the presenter if
    // it presents, else it is whatever presents the root.
    ViewController* presenter = root->presented_ ? root : root->presenting_;
    if (!presenter || !presenter->presented_) return;
    auto keepPresenter = presenter->shared_from_this();
    std::vector<std::shared_ptr<ViewController>> stack;
    // Collects the whole presented chain: if A presents B and B presents C, the stack is [B, C]
    // and both are dismissed together.
    for (auto p = presenter->presented_; p; p = p->presented_) stack.push_back(p);
    // A second dismissal while one is pending does nothing.
    if (stack.front()->beingDismissed_) return;
    for (auto& s : stack) s->beingDismissed_ = true;
    bool covers = coversPresenter(stack.front()->modalPresentationStyle());
    Window* window = stack.front()->view_ ? stack.front()->view_->window() : nullptr;
    if (!window && presenter->view_) window = presenter->view_->window();
    // Disappearance begins with the innermost controller first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    // The presenter's view goes back below the first presented view, so it stays covered until
    // that view leaves. A window's root controller gets the full window bounds.
    if (covers && presenter->presenterViewRemoved_ && presenter->view_ && window) {
        presenter->presenterViewRemoved_ = false;
        auto pv = presenter->view_;
        if (stack.front()->view_ && stack.front()->view_->superview() == window) {
            window->insertSubviewBelow(pv, stack.front()->view_.get());
        } else {
            window->addSubview(pv);
        }
        if (window->rootViewController().get() == presenter) pv->setFrame(window->bounds());
    }
    if (covers) presenter->beginAppearanceTransition(true, animated);
    if (window) window->layoutIfNeeded();
    // Removes every view in the stack and clears the links before any end callbacks run. The
    // presenter's appearance ends before the stack's disappearance, which again ends innermost
    // first.
    auto finish = [stack, keepPresenter, covers, completion = std::move(completion)] {
        for (auto& s : stack) {
            if (s->view_) s->view_->removeFromSuperview();
        }
        for (auto& s : stack) {
            if (s->presenting_) s->presenting_->presented_.reset();
            s->presenting_ = nullptr;
            s->beingDismissed_ = false;
        }
        if (covers) keepPresenter->endAppearanceTransition();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) (*it)->endAppearanceTransition();
        if (completion) completion();
    };
    if (animated && gTransitionDuration > 0) {
        foundation::after(gTransitionDuration, finish);
    } else {
        finish();
    }
}

void ViewController::viewWillTransitionToSize(Size size, const ViewControllerTransitionCoordinator& coordinator) {
    // Copies: a controller may change the hierarchy while it hears of the turn.
    auto children = children_;
    // Children hear of the new size first, then the presented controller.
    for (auto& c : children) c->viewWillTransitionToSize(size, coordinator);
    if (auto presented = presented_) presented->viewWillTransitionToSize(size, coordinator);
}

}  // namespace ui
