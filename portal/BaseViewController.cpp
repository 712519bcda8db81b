/*
 * Builds the shared screen setup: viewDidLoad paints the background, whitens the navigation title
 * and adds a left back button that calls back(), except when the controller is the front of its
 * navigation stack and nothing presents it. setButtonWithImgName styles a button through
 * resetButton and places it as a bar item. back either pops or dismisses, depending on how deep
 * the stack is. The retry view is created on first use in showErrorView and kept in errorView_
 * across shows; its refresh button goes through errorViewButtonDidPress, which by default just
 * hides it.
 */
#include "portal/BaseViewController.h"

#include "common/ui/UIViewExtend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
const ui::ClassName kClassName("BaseViewController");
}

namespace portal {

void BaseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb255(240, 247, 253));
    confitNavTitle();
    auto* nav = navigationController();
    // A controller counts as the stack's root only when a navigation controller exists, its stack
    // is non-empty and its first element is this object; a controller pushed second, as in stack
    // [A, this], gets a back item.
    bool firstOfStack = nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() == this;
    // The back item is skipped only for a root that nothing presents; a presented root still gets
    // one, and with a one-controller stack back() then dismisses it.
    if (!(firstOfStack && !presentingViewController())) setupBackItem();
}

void BaseViewController::confitNavTitle() {
    auto* nav = navigationController();
    // Without a navigation controller there is no bar to style, so nothing changes.
    if (!nav) return;
    auto& bar = nav->navigationBar();
    // The current attributes are copied and only the foreground colour is replaced, so other title
    // settings already on the bar stay.
    ui::TextAttributes attributes = bar->titleTextAttributes();
    attributes.foregroundColor = ui::Color::white();
    bar->setTitleTextAttributes(attributes);
}

void BaseViewController::setupBackItem() {
    // The action holds a weak reference so the button does not keep the controller alive; once the
    // controller is gone, a tap does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    setButtonWithImgName("set_btn_return", "", std::nullopt,
                         [weak] {
                             // The cast is sound because the weak reference came from this object,
                             // which is a BaseViewController or a subclass; back is virtual, so an
                             // override runs.
                             if (auto self = std::static_pointer_cast<BaseViewController>(weak.lock())) self->back();
                         },
                         true);
}

void BaseViewController::back() {
    auto* nav = navigationController();
    // With no navigation controller, or a stack of zero or one controllers, there is nothing to
    // pop to, so the controller dismisses itself.
    if (!nav || nav->viewControllers().size() < 2) {
        dismissViewController(true);
    } else {
        nav->popViewController(false);
    }
}

std::shared_ptr<ui::Button> BaseViewController::setButtonWithImgName(const std::string& imgName,
                                                                     const std::string& overlayImgName,
                                                                     const std::optional<std::string>& title,
                                                                     std::function<void()> action, bool isLeft) {
    auto button = resetButton(ui::Button::create(), imgName, "", overlayImgName, title);
    // The insets shift the content 20 points toward the near screen edge: leftward for a left
    // item, rightward for a right item.
    button->setContentEdgeInsets(isLeft ? ui::EdgeInsets{0, -20, 0, 20} : ui::EdgeInsets{0, 20, 0, -20});
    // The action is copied into the target, and an empty std::function is checked before it is
    // called.
    button->addTarget([action](ui::Control&) {
        if (action) action();
    }, ui::ControlEventTouchUpInside);
    auto item = ui::BarButtonItem::withCustomView(button);
    if (isLeft) {
        navigationItem().setLeftBarButtonItem(item);
    } else {
        navigationItem().setRightBarButtonItem(item);
    }
    return button;
}

std::shared_ptr<ui::Button> BaseViewController::resetButton(const std::shared_ptr<ui::Button>& button,
                                                            const std::string& img, const std::string& highlightImg,
                                                            const std::string& overlayImgName,
                                                            const std::optional<std::string>& title) {
    (void)overlayImgName;
    // The 40 by 40 frame sizes the custom view that the bar item shows.
    button->setFrame(ui::Rect(0, 0, 40, 40));
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(ui::Color::gray(), ui::ControlStateHighlighted);
    button->setImage(ui::Image::named(img), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFont(16));
    // setButtonWithImgName passes an empty highlighted name, so this branch runs only for direct
    // callers; a name with no matching image leaves the highlighted state as it was.
    if (!highlightImg.empty()) {
        if (auto highlighted = ui::Image::named(highlightImg)) button->setImage(highlighted, ui::ControlStateHighlighted);
    }
    return button;
}

void BaseViewController::showErrorView() {
    // The view is loaded and wired only once, so later shows skip the nib and the refresh button
    // never gets a second handler.
    if (!errorView_) {
        errorView_ = loadFromNIB<ErrorView>();
        const auto& screen = ui::mainScreenProfile();
        // Keeps the nib's origin and stretches the size to the main screen's width and height.
        errorView_->setFrame(ui::Rect(errorView_->frame().x(), errorView_->frame().y(), screen.width, screen.height));
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        if (auto button = errorView_->refreshBtn()) {
            button->addTarget([weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<BaseViewController>(weak.lock())) self->errorViewButtonDidPress();
            }, ui::ControlEventTouchUpInside);
        }
    }
    // The view is added again on each show, which brings it back after hideErrorView has removed
    // it.
    view()->addSubview(errorView_);
    errorView_->setAlpha(1);
    auto shown = errorView_;
    ui::View::animate(0.1, [shown] { shown->setAlpha(1); });
}

void BaseViewController::hideErrorView() {
    // The view is only detached, not released, so the next showErrorView reuses it.
    if (errorView_) errorView_->removeFromSuperview();
}

// This default only hides the view; because the method is virtual, a subclass's override runs in
// its place.
void BaseViewController::errorViewButtonDidPress() { hideErrorView(); }

}  // namespace portal
