/*
 * Implements a stack-based navigation container and its top bar. NavigationController keeps its
 * screens as child view controllers, the last one being the top. push, pop and setViewControllers
 * change that list and then call transition, which puts the new top's view into a content
 * container and reloads the bar. Removing old views and ending appearance callbacks is deferred to
 * pendingFinish_, which runs after transitionDuration() or at once. Every stack change first calls
 * finishTransition, so a pending transition completes before the stack moves again. NavigationBar
 * rebuilds its title, back button and items from the top screen's navigation item, laying them out
 * in a 44-point row below the safe area.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/detail/Internal.h"

namespace ui {

// ---- NavigationBar -----------------------------------------------------------------

NavigationBar::NavigationBar() {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    backButton_ = std::make_shared<Button>(ButtonType::System);
    backButton_->setHidden(true);
    addSubview(backButton_);
    backButton_->addTarget(
        [this](Control&) {
            // owner_ is cleared by the controller's destructor, so a tap after that does nothing.
            if (owner_) owner_->popViewController(true);
        },
        ControlEventTouchUpInside);
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item, bool) {
    if (!item) return nullptr;
    // A custom view is used as is, without a fixed size.
    if (item->customView()) {
        item->setShownView(item->customView());
        return item->customView();
    }
    auto b = std::make_shared<Button>(ButtonType::System);
    auto attrs = item->titleTextAttributes(ControlStateNormal);
    // Done items default to bold. A font in the normal-state attributes overrides either choice.
    Font font = item->style() == BarButtonItemStyle::Done ? Font::boldSystemFont(17) : Font::systemFont(17);
    if (attrs && attrs->font) font = *attrs->font;
    b->titleLabel()->setFont(font);
    if (!item->title().empty()) b->setTitle(item->title(), ControlStateNormal);
    if (item->image()) b->setImage(item->image(), ControlStateNormal);
    // Title colour falls back from the normal-state attributes to the item's tint, then to the
    // bar's tint.
    Color tint = item->tintColor().value_or(tintColor());
    b->setTitleColor(attrs && attrs->foregroundColor ? *attrs->foregroundColor : tint, ControlStateNormal);
    if (auto h = item->titleTextAttributes(ControlStateHighlighted); h && h->foregroundColor) {
        b->setTitleColor(*h->foregroundColor, ControlStateHighlighted);
    }
    b->setEnabled(item->isEnabled());
    // The button holds the item weakly, so it does not keep the item alive. A tap after the item
    // is gone is ignored.
    std::weak_ptr<BarButtonItem> weak = item;
    b->addTarget(
        [weak](Control&) {
            if (auto i = weak.lock()) i->trigger();
        },
        ControlEventTouchUpInside);
    Size s = b->intrinsicContentSize();
    // Buttons are at least 44 points wide and always 44 tall.
    b->setFrame({0, 0, std::max(s.width, 44.0), 44});
    item->setShownView(b);
    return b;
}

void NavigationBar::reload() {
    // The back button is a permanent subview, so it is only hidden here, never removed.
    if (leftView_ && leftView_ != backButton_) leftView_->removeFromSuperview();
    if (rightView_) rightView_->removeFromSuperview();
    for (auto& v : extraRight_) v->removeFromSuperview();
    extraRight_.clear();
    if (titleView_) titleView_->removeFromSuperview();
    leftView_.reset();
    rightView_.reset();
    titleView_.reset();
    backButton_->setHidden(true);

    std::optional<Color> bg = barTint_;
    TextAttributes titleAttrs = titleAttributes_;
    if (standard_) {
        // A standard appearance overrides the bar tint, and its title attributes are merged over
        // the bar's own.
        if (standard_->backgroundColor) bg = standard_->backgroundColor;
        titleAttrs.merge(standard_->titleTextAttributes);
    }
    setBackgroundColor(bg.value_or(translucent_ ? Color::grey(0.97, 1) : Color::white()));
    titleLabel_->setFont(titleAttrs.font.value_or(Font::boldSystemFont(17)));
    titleLabel_->setTextColor(titleAttrs.foregroundColor.value_or(Color::black()));

    if (!owner_) return;
    const auto& stack = owner_->viewControllers();
    if (stack.empty()) {
        titleLabel_->setText("");
        return;
    }
    ViewController* top = stack.back().get();
    NavigationItem& item = top->navigationItem();
    if (item.titleView()) {
        titleView_ = item.titleView();
        // The width is read once per title view. layoutSubviews may later narrow the frame, and
        // rereading the width would keep the narrowed value.
        if (sizedTitleView_.lock() != titleView_) {
            sizedTitleView_ = titleView_;
            titleViewWidth_ = titleView_->frame().width();
        }
        addSubview(titleView_);
        titleLabel_->setHidden(true);
    } else {
        titleLabel_->setHidden(false);
        // The navigation item's title is used when set; otherwise the controller's title is shown.
        titleLabel_->setText(item.title().empty() ? top->title() : item.title());
    }
    if (item.leftBarButtonItem()) {
        leftView_ = viewForItem(item.leftBarButtonItem(), true);
        addSubview(leftView_);
    } else if (stack.size() > 1 && !item.hidesBackButton()) {
        ViewController* prev = stack[stack.size() - 2].get();
        std::string back = "返回";
        if (prev->navigationItem().backBarButtonItem()) back = prev->navigationItem().backBarButtonItem()->title();
        backButton_->setTitle("‹ " + back, ControlStateNormal);
        Size s = backButton_->intrinsicContentSize();
        backButton_->setFrame({0, 0, std::max(44.0, s.width), 44});
        backButton_->setHidden(false);
        leftView_ = backButton_;
    }
    std::vector<std::shared_ptr<BarButtonItem>> rights = item.rightBarButtonItems();
    // A single rightBarButtonItem is used only when the list is empty. The first view sits at the
    // right edge, and later ones are placed to its left.
    if (rights.empty() && item.rightBarButtonItem()) rights.push_back(item.rightBarButtonItem());
    for (std::size_t i = 0; i < rights.size(); ++i) {
        auto v = viewForItem(rights[i], false);
        if (!v) continue;
        addSubview(v);
        if (i == 0) {
            rightView_ = v;
        } else {
            extraRight_.push_back(v);
        }
    }
    // Laid out at once so the new views get frames without waiting for a layout pass.
    layoutSubviews();
}

void NavigationBar::layoutSubviews() {
    // Frames are set without animation so items do not slide when reloaded inside an animation
    // block.
    View::performWithoutAnimation([&] {
        Rect b = bounds();
        double top = contentTop_;
        double h = 44;
        double left = 8, right = b.width() - 8;
        if (leftView_) {
            Rect f = leftView_->frame();
            leftView_->setFrame({left, top + (h - f.height()) / 2, f.width(), f.height()});
            left += f.width() + 8;
        }
        auto placeRight = [&](const std::shared_ptr<View>& v) {
            Rect f = v->frame();
            right -= f.width();
            v->setFrame({right, top + (h - f.height()) / 2, f.width(), f.height()});
            right -= 8;
        };
        if (rightView_) placeRight(rightView_);
        for (auto& v : extraRight_) placeRight(v);
        // Room is twice the smaller distance from the centre to either side, which keeps the title
        // centred. Example: width 375, a 60-wide left view and a 44-wide right item give left 76
        // and right 315, so room = 2 * min(111.5, 127.5) = 223.
        double room = std::max(0.0, 2 * std::min(b.width() / 2 - left, right - b.width() / 2));
        if (titleView_) {
            Rect f = titleView_->frame();
            double w = std::min(titleViewWidth_, room);
            titleView_->setFrame({b.width() / 2 - w / 2, top + (h - f.height()) / 2, w, f.height()});
        } else {
            Size s = titleLabel_->intrinsicContentSize();
            double w = std::min(s.width, room);
            titleLabel_->setFrame({b.width() / 2 - w / 2, top + (h - s.height) / 2, w, s.height});
        }
    });
}

// ---- NavigationController ----------------------------------------------------------

NavigationController::NavigationController() {
    bar_ = std::make_shared<NavigationBar>();
    // Set before any reload so the bar can read the stack and route the back button.
    bar_->owner_ = this;
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : NavigationController() {
    if (root) addChildViewController(std::move(root));
    // The bar shows the root's title even before the view loads.
    bar_->reload();
}

// The bar may outlive us (held by a caller or a view tree): it must not reach back.
NavigationController::~NavigationController() {
    if (transitionTimer_) foundation::cancelTimer(transitionTimer_);
    bar_->owner_ = nullptr;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() { return bar_; }

void NavigationController::loadView() {
    const auto& p = mainScreenProfile();
    auto v = std::make_shared<View>(Rect{0, 0, p.width, p.height});
    container_ = std::make_shared<View>(v->bounds());
    v->addSubview(container_);
    // The bar is added after the container so it draws above the content.
    v->addSubview(bar_);
    setView(v);
    if (auto top = topViewController()) {
        if (willShowViewController) willShowViewController(*this, *top, false);
        container_->addSubview(top->view());
        std::weak_ptr<NavigationBar> weakBar = bar_;
        // The weak capture keeps the navigation item from keeping the bar alive.
        top->navigationItem().onChange = [weakBar] {
            if (auto b = weakBar.lock()) b->reload();
        };
    }
    bar_->reload();
    layoutContent();
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    const auto& c = childViewControllers();
    return c.empty() ? nullptr : c.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (presentedViewController()) return presentedViewController();
    return topViewController();
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    View::performWithoutAnimation([&] {
        Rect b = view()->bounds();
        // Before the view is in a window its safe area is unknown, so the screen profile's top
        // inset is used instead.
        double safeTop = view()->window() ? view()->safeAreaInsets().top : mainScreenProfile().safeTop;
        bar_->contentTop_ = safeTop;
        bar_->setFrame({0, 0, b.width(), safeTop + 44});
        bar_->setHidden(barHidden_);
        container_->setFrame(b);
        // With a hidden or translucent bar, content starts at 0 and runs under the bar; otherwise
        // it starts below the bar.
        double top = (barHidden_ || bar_->isTranslucent()) ? 0 : safeTop + 44;
        for (auto& vc : childViewControllers()) {
            // Only children whose views sit in the container get frames.
            if (vc->isViewLoaded() && vc->view()->superview() == container_.get()) {
                vc->view()->setFrame({0, top, b.width(), b.height() - top});
            }
        }
        bar_->layoutSubviews();
    });
}

void NavigationController::viewDidLayoutSubviews() { layoutContent(); }

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (isViewLoaded()) {
        layoutContent();
        // Layout is redone at once and also marked for the next pass.
        view()->setNeedsLayout();
    }
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (!top) return {};
    // Only the top screen receives forwarded appearance calls.
    return {top.get()};
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    auto top = topViewController();
    return top ? top->preferredStatusBarStyle() : StatusBarStyle::Default;
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : OrientationMaskPortrait;
}

void NavigationController::finishTransition() {
    if (transitionTimer_) {
        foundation::cancelTimer(transitionTimer_);
        transitionTimer_ = 0;
    }
    if (pendingFinish_) {
        // The callback is moved out and cleared before the call, so a nested finishTransition
        // cannot run it twice.
        auto f = std::move(pendingFinish_);
        pendingFinish_ = nullptr;
        f();
    }
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      std::vector<std::shared_ptr<ViewController>> removed, bool animated) {
    // willShowViewController fires even when the view is not loaded.
    if (to && from != to && willShowViewController) willShowViewController(*this, *to, animated);
    if (!isViewLoaded()) {
        bar_->reload();
        return;
    }
    // Appearance callbacks are sent only when the controller is visible; otherwise views are
    // swapped without them.
    bool shown = isVisible();
    if (to) {
        // The bar listens before the view loads: a screen sets its title and items there.
        std::weak_ptr<NavigationBar> weakBar = bar_;
        to->navigationItem().onChange = [weakBar] {
            if (auto b = weakBar.lock()) b->reload();
        };
        container_->addSubview(to->view());
    }
    bar_->reload();
    layoutContent();
    // When the top did not change, only the bar and frames are refreshed; no appearance calls or
    // removals follow.
    if (from == to) return;
    if (shown) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
        // Laid out before the animation so the new view starts with its frames.
        if (view()->window()) view()->layoutIfNeeded();
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    std::weak_ptr<NavigationController> weak = self;
    // Holds strong references to from, to and removed so their views survive until the end. The
    // controller is held weakly, so a transition ending after it is gone does nothing.
    pendingFinish_ = [weak, from, to, removed, shown] {
        auto nav = weak.lock();
        if (!nav) return;
        // The outgoing view leaves the container unless it has become the top again by the time
        // this runs.
        if (from && from->isViewLoaded() && from != nav->topViewController()) from->view()->removeFromSuperview();
        for (auto& r : removed) {
            if (r->isViewLoaded() && r->view()->superview() == nav->container_.get()) r->view()->removeFromSuperview();
        }
        if (shown) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
    };
    // The timer is used only for animated, visible transitions with a positive duration; every
    // other case finishes synchronously.
    if (animated && shown && transitionDuration() > 0) {
        transitionTimer_ = foundation::after(transitionDuration(), [weak] {
            if (auto nav = weak.lock()) {
                // Cleared first so finishTransition does not cancel the timer that is already
                // firing.
                nav->transitionTimer_ = 0;
                nav->finishTransition();
            }
        });
    } else {
        finishTransition();
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    const auto& stack = childViewControllers();
    // A controller already in the stack is ignored, as is null.
    if (std::find(stack.begin(), stack.end(), vc) != stack.end()) return;
    // Any pending transition completes first, so its removals and appearance calls are not lost.
    finishTransition();
    auto from = topViewController();
    addChildViewController(vc);
    transition(from, vc, {}, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped; a stack of one or none returns nullptr.
    if (childViewControllers().size() <= 1) return nullptr;
    finishTransition();
    auto from = topViewController();
    from->removeFromParentViewController();
    transition(from, topViewController(), {from}, animated);
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                       bool animated) {
    const auto& stack = childViewControllers();
    auto it = std::find_if(stack.begin(), stack.end(), [&](auto& c) { return c.get() == target; });
    if (it == stack.end()) return {};
    finishTransition();
    // Everything above the target is popped. If the target is already on top nothing is popped,
    // though a pending transition has still been finished.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    if (popped.empty()) return {};
    auto from = topViewController();
    for (auto& p : popped) p->removeFromParentViewController();
    transition(from, topViewController(), popped, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (childViewControllers().empty()) return {};
    // An empty stack returns empty without finishing a pending transition.
    return popToViewController(childViewControllers().front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    finishTransition();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    // removed holds the children absent from the new list. Their views are taken out when the
    // transition finishes.
    for (auto& c : childViewControllers()) {
        if (std::find(vcs.begin(), vcs.end(), c) == vcs.end()) removed.push_back(c);
    }
    for (auto& r : removed) r->removeFromParentViewController();
    // Keep the order given.
    auto current = childViewControllers();
    // Detaching every child and re-adding from vcs also brings in controllers that were not
    // children before.
    for (auto& c : current) c->removeFromParentViewController();
    for (auto& v : vcs) addChildViewController(v);
    if (isViewLoaded()) {
        for (auto& c : childViewControllers()) {
            // Views of screens that stay but are no longer on top leave the container now. from is
            // left for the transition to remove after it ends.
            if (c != topViewController() && c != from && c->isViewLoaded() &&
                c->view()->superview() == container_.get()) {
                c->view()->removeFromSuperview();
            }
        }
    }
    transition(from, topViewController(), removed, animated);
}

}  // namespace ui
